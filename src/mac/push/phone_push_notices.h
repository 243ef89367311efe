#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

// Where the companion phone receives pushes, as its users row records it.
struct PushAddress
{
    QString deviceToken;
    std::optional<QString> environment; // "sandbox", "production", or as stored
};

// Looks up the signed-in user's push address in the backend; nothing when
// there is none. May throw when the lookup fails.
using PushAddressLookup = std::function<QCoro::Task<std::optional<PushAddress>>(QUuid userId)>;

enum class PushNoticeKind { newItems, scanPaused, dailyVelmoReady };

// How loudly a notice arrives on the phone.
struct PushDeliveryOptions
{
    bool sound = false;
    int priority = 5;                     // apns-priority
    std::optional<QString> interruptionLevel;

    static PushDeliveryOptions loud() { return {true, 10, std::nullopt}; }
    static PushDeliveryOptions passive() { return {false, 5, QStringLiteral("passive")}; }
    bool operator==(const PushDeliveryOptions &) const = default;
};

// New items are always passive; the other notices are passive from 22:00 to
// 05:59 local time while quiet hours are on.
PushDeliveryOptions pushDeliveryOptions(PushNoticeKind kind, const VelmoSettings &settings, const QDateTime &now);

// The notices to the phone. Each answers the time APNs accepted the push, or
// none; none of them throws or retries.
QCoro::Task<std::optional<QDateTime>> notifyPhoneNewItems(int count, QUuid userId, PushAddressLookup lookup);
QCoro::Task<std::optional<QDateTime>> notifyPhoneScanPaused(int count, QUuid userId, PushAddressLookup lookup);
QCoro::Task<std::optional<QDateTime>> notifyPhoneDailyVelmoReady(QUuid userId, PushAddressLookup lookup);

} // namespace velmo
