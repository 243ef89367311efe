/*
 * Keeps one shared record of why cloud filtering fell back to keyword rules, and whether the user
 * dismissed its banner. Both are stored as two text values in the defaults store. The setter,
 * clearer, dismisser and reader each hold one mutex while reading and writing those values.
 * Whenever something changes, they emit a signal on a notifier that lives on the application
 * thread. A dismissal hides only the exact reason it was made for, so a new reason brings the
 * banner back. bannerText and proxyResetTimeText turn a reason into the words the banner shows.
 */
#include "ai/filter_fallback_reason.h"

#include "foundation/time/clock.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>

namespace velmo {

namespace {

// Keeps each read-modify-write of the two keys whole when the scanner and the
// home screen change them at the same moment.
QMutex &stateMutex()
{
    // A function-local static is built once, safely across threads, on first use.
    static QMutex mutex;
    return mutex;
}

DefaultsStore &defaults()
{
    return DefaultsStore::standard();
}

std::optional<QString> storedString(const char *key)
{
    const QString name = QLatin1String(key);
    // A value of any other kind, such as one written by another type, reads as nothing stored.
    if (defaults().kind(name) != DefaultsStore::Kind::Text)
        return std::nullopt;
    return defaults().value(name).toString();
}

std::optional<FilterFallbackReason> storedReason()
{
    const std::optional<QString> text = storedString(degradedReasonKey);
    // Stored text that names no known reason reads as no reason.
    return text ? fromStoredText<FilterFallbackReason>(*text) : std::nullopt;
}

QString zoneName(const QTimeZone &zone, const QDateTime &moment)
{
    const QString abbreviation = zone.abbreviation(moment);
    // Zones without an abbreviation at that moment show their id instead.
    return abbreviation.isEmpty() ? QString::fromLatin1(zone.id()) : abbreviation;
}

void announce()
{
    // Callers emit only after the lock is released. QMutex is not recursive, so a directly
    // connected slot that calls visibleDegradedReason would otherwise block on the same mutex.
    emit DegradedFilterNotifier::shared().degradedFilterStateChanged();
}

} // namespace

QString bannerText(FilterFallbackReason reason)
{
    switch (reason) {
    case FilterFallbackReason::noApiKey:
        return QStringLiteral("Cloud AI isn't active — running the keyword rules. Add your API key in Settings.");
    case FilterFallbackReason::invalidKey:
        return QStringLiteral("Cloud AI key isn't working — running the keyword rules. Check your key in Settings.");
    case FilterFallbackReason::dailyBudget: {
        const Clock &clock = Clock::current();
        return QStringLiteral("Daily AI limit reached — running the keyword rules until midnight ")
            + zoneName(clock.timeZone(), clock.now()) + QLatin1Char('.');
    }
    case FilterFallbackReason::proxyDailyBudget: {
        const Clock &clock = Clock::current();
        return QStringLiteral("Daily cloud limit reached — Velmo is still scanning, but filtering by the keyword rules "
                              "until ")
            + proxyResetTimeText(clock.now(), clock.timeZone()) + QStringLiteral(", when the daily allowance resets.");
    }
    case FilterFallbackReason::providerError:
        return QStringLiteral("Cloud AI was briefly unavailable — this scan filtered by the keyword rules. "
                              "Normal cloud filtering resumes on the next successful scan.");
    case FilterFallbackReason::authExpired:
        return QStringLiteral(
            "You're signed out — sign in to resume cloud filtering. The keyword rules are still filtering.");
    }
    return {};
}

QString proxyResetTimeText(const QDateTime &date, const QTimeZone &zone)
{
    // The next day's midnight is strictly later even when date is a midnight.
    const QDateTime midnight(date.toUTC().date().addDays(1), QTime(0, 0), QTimeZone::utc());
    const QDateTime local = midnight.toTimeZone(zone);
    return QLocale::c().toString(local.time(), QStringLiteral("h AP")) + QLatin1Char(' ') + zoneName(zone, midnight);
}

void setDegradedReason(FilterFallbackReason reason)
{
    {
        QMutexLocker lock(&stateMutex());
        // Setting the reason that is already stored changes nothing and sends no signal, so an
        // earlier dismissal still holds.
        if (storedReason() == reason)
            return;
        defaults().setValue(QLatin1String(degradedReasonKey), storedText(reason));
        // A new reason drops the old dismissal, so its banner shows again.
        defaults().remove(QLatin1String(degradedDismissedKey));
    }
    announce();
}

void clearDegradedReason()
{
    {
        QMutexLocker lock(&stateMutex());
        if (!storedReason())
            return;
        defaults().remove(QLatin1String(degradedReasonKey));
        defaults().remove(QLatin1String(degradedDismissedKey));
    }
    announce();
}

std::optional<FilterFallbackReason> visibleDegradedReason()
{
    QMutexLocker lock(&stateMutex());
    const std::optional<FilterFallbackReason> reason = storedReason();
    // The dismissal is matched by stored text, so it hides only the reason it was made for.
    if (reason && storedString(degradedDismissedKey) == storedText(*reason))
        return std::nullopt;
    return reason;
}

void dismissDegradedReason()
{
    {
        QMutexLocker lock(&stateMutex());
        const std::optional<FilterFallbackReason> reason = storedReason();
        if (!reason)
            return;
        // The current reason's text is stored as the dismissal, and visibleDegradedReason compares
        // against it.
        defaults().setValue(QLatin1String(degradedDismissedKey), storedText(*reason));
    }
    announce();
}

DegradedFilterNotifier::DegradedFilterNotifier()
{
    // Queued connections need a living thread; the first caller may be a
    // worker that ends before the process does.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

DegradedFilterNotifier &DegradedFilterNotifier::shared()
{
    // The notifier is created on first use and never deleted, so it lasts until the process exits.
    static DegradedFilterNotifier *notifier = new DegradedFilterNotifier;
    return *notifier;
}

} // namespace velmo
