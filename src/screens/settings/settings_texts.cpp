/*
 * Turns settings values, readiness flags and clock readings into the fixed English strings the
 * settings groups show as one-line summaries, choice labels and captions. The summaries build on
 * the per-choice labels: scanningSummary lowercases cadenceLabel, reviewSummary embeds
 * swipeActionName, and filteringSummary uses engineName. Most functions depend only on their
 * arguments; the argument-less versionText and aboutSummary read the build's version, time and
 * date formatting read the default QLocale, and one routing caption reads the calendar folder's
 * path.
 */
#include "screens/settings/settings_texts.h"

#include "foundation/build/app_version.h"
#include "foundation/build/build_settings.h"
#include "platform/access_steps.h"
#include "platform/calendar/ical_calendar_store.h"

#include <QLocale>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace velmo::SettingsTexts {

QString accountSummary(const std::optional<QString> &sessionEmail)
{
    // An engaged optional is returned as it is, even when the stored e-mail is empty.
    return sessionEmail ? *sessionEmail : u"Not signed in"_s;
}

QString scanningSummary(bool fullDiskAccessMissing, bool contactsAuthorized, ScanCadence cadence)
{
    // The checks run in order: a missing Messages database read hides any Contacts problem, so
    // with both missing only the first line shows.
    if (fullDiskAccessMissing)
        return u"Velmo can't read the Messages database"_s;
    if (!contactsAuthorized)
        return u"Contacts access off — senders show as numbers"_s;
    // With both accesses in place, an hourly cadence gives "Messages + Contacts · hourly".
    return u"Messages + Contacts · "_s + cadenceLabel(cadence).toLower();
}

// Every tier other than appleIntelligence takes its displayName unchanged.
QString engineName(AIFilterTier tier)
{
    // The stored tier keeps its name; on screen it is the kind of model.
    return tier == AIFilterTier::appleIntelligence ? u"On-device model"_s : displayName(tier);
}

QString filteringSummary(const VelmoSettings &settings)
{
    // Smart Filter is shown without a sensitivity; any other tier reads as its engine name, " · ",
    // then the lowercased sensitivity name.
    if (settings.filterTier == AIFilterTier::smartFilter)
        return u"Smart Filter"_s;
    return engineName(settings.filterTier) + u" · "_s + displayName(settings.filterSensitivity).toLower();
}

QString reviewSummary(const VelmoSettings &settings)
{
    const qint64 days = settings.autoDismissDays;
    // Zero means never; any count but 1 takes the plural, so 1 gives "auto-dismiss after 1 day"
    // and 3 gives "auto-dismiss after 3 days".
    const QString dismissal = days == 0
        ? u"never auto-dismisses"_s
        : u"auto-dismiss after %1 day%2"_s.arg(days).arg(days == 1 ? QString() : u"s"_s);
    return u"Right: "_s + swipeActionName(settings.swipeRight) + u" · "_s + dismissal;
}

QString tasksSummary(const VelmoSettings &settings)
{
    // Sources join in the fixed order Reminders, Velmo, Calendar, so Reminders and Calendar give
    // "Reminders + Calendar".
    QStringList shown;
    if (settings.showAppleReminders)
        shown.append(u"Reminders"_s);
    if (settings.showVelmoCalendar)
        shown.append(u"Velmo"_s);
    if (settings.showAppleCalendar)
        shown.append(u"Calendar"_s);
    return shown.isEmpty() ? u"Nothing shown in Tasks"_s : shown.join(u" + "_s);
}

QString shortTimeFormat()
{
    // The C locale's short time carries seconds; without a locale of the
    // user's the 12-hour form stands in.
    const QLocale locale;
    return locale.language() == QLocale::C ? u"h:mm AP"_s : locale.timeFormat(QLocale::ShortFormat);
}

QString morningSummary(const VelmoSettings &settings, const QDateTime &now, const QTimeZone &zone)
{
    // The day is now's date as seen in the given zone, so near midnight it can differ from now's
    // own date.
    const QDate today = now.toTimeZone(zone).date();
    // QTime treats an hour outside 0–23 or a minute outside 0–59 as invalid, which the check below
    // catches.
    const QTime at(int(settings.velmoHour), int(settings.velmoMinute));
    // An hour or minute out of range, or a time the zone skips, gives now.
    QDateTime delivery(today, at, zone);
    if (!at.isValid() || !delivery.isValid())
        delivery = now.toTimeZone(zone);
    // Uses the same pattern as shortTimeFormat, so 7:30 with a 12-hour pattern and Plus on reads
    // "7:30 AM · Velmo Plus on".
    const QString time = QLocale().toString(delivery.time(), shortTimeFormat());
    return time + u" · Velmo Plus "_s + (settings.premiumPreviewEnabled ? u"on"_s : u"off"_s);
}

QString awaySummary(bool isOn, const std::optional<QDateTime> &endsAt, const QTimeZone &zone)
{
    if (!isOn)
        return u"Off"_s;
    if (!endsAt)
        return u"On"_s;
    // Only the end's date in the given zone shows, not its time, so an end shortly after midnight
    // UTC can read as the previous day in a zone west of UTC.
    const QDate day = endsAt->toTimeZone(zone).date();
    return u"On until "_s + QLocale().toString(day, u"MMM d, yyyy"_s);
}

QString versionText(QStringView version, QStringView buildNumber)
{
    // An empty field shows as an em dash, so version 1.2 with an empty build number gives "1.2
    // (—)".
    const auto orDash = [](QStringView text) { return text.isEmpty() ? u"—"_s : text.toString(); };
    return orDash(version) + u" ("_s + orDash(buildNumber) + u")"_s;
}

QString versionText()
{
    return versionText(projectVersion(), buildNumber());
}

QString aboutSummary(const QString &versionText)
{
    return u"Version "_s + versionText + u" · privacy, terms, your data"_s;
}

QString aboutSummary()
{
    return aboutSummary(versionText());
}

// Each switch below names every enumerator; a value outside them falls through to an empty string.
QString cadenceLabel(ScanCadence cadence)
{
    switch (cadence) {
    case ScanCadence::every15Min:
        return u"Every 15 minutes"_s;
    case ScanCadence::hourly:
        return u"Hourly"_s;
    case ScanCadence::thrice:
        return u"3× daily"_s;
    }
    return {};
}

QString cadenceCaption(ScanCadence cadence)
{
    switch (cadence) {
    case ScanCadence::every15Min:
        return u"Your computer scans every 15 minutes."_s;
    case ScanCadence::hourly:
        return u"Your computer scans once an hour."_s;
    case ScanCadence::thrice:
        return u"Your computer scans at 4:45 AM, 1:00 PM, and 8:00 PM."_s;
    }
    return {};
}

// Only 1, 2 and 7 days have labels; any other count gives an empty string.
QString lookbackLabel(qint64 days)
{
    switch (days) {
    case 1:
        return u"Last 24 hours"_s;
    case 2:
        return u"Last 48 hours"_s;
    case 7:
        return u"Last 7 days"_s;
    }
    return {};
}

QString swipeActionName(SwipeAction action)
{
    switch (action) {
    case SwipeAction::reminders:
        return u"Add to Reminders"_s;
    case SwipeAction::calendar:
        return u"Add to Calendar"_s;
    case SwipeAction::work:
        return u"Mark Work"_s;
    case SwipeAction::personal:
        return u"Mark Personal"_s;
    case SwipeAction::dismiss:
        return u"Dismiss"_s;
    case SwipeAction::delete_:
        return u"Delete"_s;
    }
    return {};
}

QString routingModeLabel(RoutingMode mode)
{
    switch (mode) {
    case RoutingMode::appleApps:
        return u"Route to your reminder lists and calendars"_s;
    case RoutingMode::velmo:
        return u"Route to Velmo"_s;
    case RoutingMode::ask:
        return u"Ask me each time"_s;
    }
    return {};
}

QString routingModeCaption(RoutingMode mode)
{
    switch (mode) {
    case RoutingMode::appleApps:
        // The lists and calendars are the folders other programs share.
        return u"Adds to your reminder lists and calendars in "_s
            + AccessSteps::displayPath(IcalCalendarStore::defaultRoot()) + u"."_s;
    case RoutingMode::velmo:
        return u"Keeps them in Velmo's own focused Tasks & Calendar — signal only."_s;
    case RoutingMode::ask:
        return u"Choose your reminder lists and calendars or Velmo for each item."_s;
    }
    return {};
}

// The same plural rule as reviewSummary: 0 gives "Never", 1 gives "1 day", 14 gives "14 days".
QString autoDismissLabel(qint64 days)
{
    if (days == 0)
        return u"Never"_s;
    return u"%1 day%2"_s.arg(days).arg(days == 1 ? QString() : u"s"_s);
}

} // namespace velmo::SettingsTexts
