/*
 * Builds the three notices sent to the companion phone and routes each through send, which checks
 * the user's setting, looks up the push address, chooses sound and priority, and hands the push to
 * APNsSender::sendPush. Every failure, whether the notice is switched off, the lookup throws,
 * there is no token, or APNs refuses, ends in none. A delivered push returns the clock time read
 * after APNs answered.
 */
#include "mac/push/phone_push_notices.h"

#include "foundation/time/clock.h"
#include "mac/push/apns_sender.h"

namespace velmo {

namespace {

// kind drives the settings check and the delivery options; title, body and url go to sendPush
// unchanged.
struct Notice
{
    PushNoticeKind kind;
    QString title;
    QString body;
    QString url;
};

QString plural(int count, const QString &word)
{
    // plural(1, "item") gives "1 item" and plural(3, "new item") gives "3 new items"; 0 also takes
    // the plural, as in "0 items".
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

bool switchedOn(PushNoticeKind kind, const VelmoSettings &settings)
{
    switch (kind) {
    case PushNoticeKind::newItems: return settings.newItemsNotificationEnabled;
    case PushNoticeKind::dailyVelmoReady: return settings.morningVelmoNotificationEnabled;
    // Scan-paused notices have no setting and are always sent.
    case PushNoticeKind::scanPaused: return true;
    }
    // Reached only for a value outside the three enumerators.
    return true;
}

QCoro::Task<std::optional<QDateTime>> send(Notice notice, QUuid userId, PushAddressLookup lookup)
{
    // Settings are loaded again on every notice, so a changed switch applies from the next one.
    const VelmoSettings settings = VelmoSettings::load();
    if (!switchedOn(notice.kind, settings))
        co_return std::nullopt;

    std::optional<PushAddress> address;
    try {
        // Both creating the lookup task and awaiting it sit inside the try, so a throw from either
        // ends the notice.
        auto pendingLookup = lookup(userId);
        address = co_await pendingLookup;
    } catch (...) {
        // A failed lookup ends the notice quietly.
        co_return std::nullopt;
    }
    // A missing address or an empty device token sends nothing.
    if (!address || address->deviceToken.isEmpty())
        co_return std::nullopt;

    // The clock is read once here to choose the options and again after delivery for the returned
    // time.
    const PushDeliveryOptions options = pushDeliveryOptions(notice.kind, settings, Clock::current().now());
    auto pendingPush = APNsSender::sendPush(notice.title, notice.body, notice.url, address->deviceToken,
                                            address->environment, options.sound, options.priority,
                                            options.interruptionLevel);
    // sendPush reports every failure as false, so no try is needed around it.
    const bool delivered = co_await pendingPush;
    if (!delivered)
        co_return std::nullopt;
    co_return Clock::current().now();
}

} // namespace

PushDeliveryOptions pushDeliveryOptions(PushNoticeKind kind, const VelmoSettings &settings, const QDateTime &now)
{
    // New-item notices are passive whatever the quiet-hours setting says.
    if (kind == PushNoticeKind::newItems)
        return PushDeliveryOptions::passive();
    if (!settings.quietHoursEnabled)
        return PushDeliveryOptions::loud();
    // The hour is taken in the clock's time zone: 21:59 (hour 21) is loud, 22:00 and 05:59 are
    // passive, and 06:00 is loud again.
    const int hour = now.toTimeZone(Clock::current().timeZone()).time().hour();
    return hour >= 6 && hour <= 21 ? PushDeliveryOptions::loud() : PushDeliveryOptions::passive();
}

QCoro::Task<std::optional<QDateTime>> notifyPhoneNewItems(int count, QUuid userId, PushAddressLookup lookup)
{
    // A zero or negative count returns at once, before settings or the lookup are touched.
    if (count < 1)
        co_return std::nullopt;
    // A count of 2 gives the title "Velmoed 2 new items".
    Notice notice{PushNoticeKind::newItems, QStringLiteral("Velmoed ") + plural(count, QStringLiteral("new item")),
                  QStringLiteral("Tap to review."), QStringLiteral("velmo://review")};
    auto pending = send(std::move(notice), userId, std::move(lookup));
    co_return co_await pending;
}

QCoro::Task<std::optional<QDateTime>> notifyPhoneScanPaused(int count, QUuid userId, PushAddressLookup lookup)
{
    // The count is not checked here, so 0 reads "0 items waiting. Tap to resume."
    Notice notice{PushNoticeKind::scanPaused, QStringLiteral("Velmo paused scanning"),
                  plural(count, QStringLiteral("item")) + QStringLiteral(" waiting. Tap to resume."),
                  QStringLiteral("velmo://review")};
    auto pending = send(std::move(notice), userId, std::move(lookup));
    co_return co_await pending;
}

QCoro::Task<std::optional<QDateTime>> notifyPhoneDailyVelmoReady(QUuid userId, PushAddressLookup lookup)
{
    Notice notice{PushNoticeKind::dailyVelmoReady, QStringLiteral("Your morning velmo is ready ☀️"),
                  QStringLiteral("Tap to read today's velmo."), QStringLiteral("velmo://velmo")};
    auto pending = send(std::move(notice), userId, std::move(lookup));
    co_return co_await pending;
}

} // namespace velmo
