#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace velmo {

// The words of the settings window: each group's one-line summary and the
// labels and captions of its choices. Plain functions of what they are given.
namespace SettingsTexts {

// The signed-in e-mail as stored; "Not signed in" without a session.
QString accountSummary(const std::optional<QString> &sessionEmail);
// The Messages database first, then Contacts, else both sources and the cadence.
QString scanningSummary(bool fullDiskAccessMissing, bool contactsAuthorized, ScanCadence cadence);
// A filter engine's name: "On-device model", "Cloud AI", "Smart Filter".
QString engineName(AIFilterTier tier);
QString filteringSummary(const VelmoSettings &settings);
QString reviewSummary(const VelmoSettings &settings);
QString tasksSummary(const VelmoSettings &settings);
// The user's short time of day, hours and minutes only ("h:mm AP" when no
// locale of the user's is set).
QString shortTimeFormat();
// The delivery time today in the clock's zone, as a short time, and whether
// Velmo Plus is on.
QString morningSummary(const VelmoSettings &settings, const QDateTime &now, const QTimeZone &zone);
QString awaySummary(bool isOn, const std::optional<QDateTime> &endsAt, const QTimeZone &zone);
// "0.1.0 (7)": the version and the build number, each "—" when empty.
QString versionText(QStringView version, QStringView buildNumber);
QString versionText();
QString aboutSummary(const QString &versionText);
QString aboutSummary();

QString cadenceLabel(ScanCadence cadence);
QString cadenceCaption(ScanCadence cadence);
QString lookbackLabel(qint64 days);
QString swipeActionName(SwipeAction action);
QString routingModeLabel(RoutingMode mode);
QString routingModeCaption(RoutingMode mode);
QString autoDismissLabel(qint64 days);

} // namespace SettingsTexts

} // namespace velmo
