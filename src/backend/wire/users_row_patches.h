#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmo {

// The payloads the users-row operations send and the single-column rows they
// read (the whole-row records are profile_row.h, away_request.h and
// push_address.h). Every optional field is left out of a payload when absent;
// only the away-request clear writes null. Reads take a missing or null member
// as absent, and a member of the wrong JSON type fails the whole read.

struct HeartbeatFull
{
    QString last_seen{};
    std::optional<bool> fda_granted{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("last_seen", s.last_seen);
        f("fda_granted", s.fda_granted);
    }
};

struct HeartbeatMin
{
    QString last_seen{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("last_seen", s.last_seen);
    }
};

struct ScanPauseFull
{
    bool scan_paused = false;
    // Given only when pausing, so resuming keeps the stored pause time.
    std::optional<QString> scan_paused_at{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_paused", s.scan_paused);
        f("scan_paused_at", s.scan_paused_at);
    }
};

struct ScanPauseMin
{
    bool scan_paused = false;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_paused", s.scan_paused);
    }
};

struct CapabilitiesPatch
{
    bool apple_intelligence_available = false;
    std::optional<bool> cloud_ai_configured{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("apple_intelligence_available", s.apple_intelligence_available);
        f("cloud_ai_configured", s.cloud_ai_configured);
    }
};

// One row matched by the capabilities update.
struct Affected
{
    QString id{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
    }
};

struct FilterConfigPatch
{
    QString ai_filter_tier{};
    QString filter_sensitivity{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("ai_filter_tier", s.ai_filter_tier);
        f("filter_sensitivity", s.filter_sensitivity);
    }
};

// Unlike every other payload, absent values are written as null: the clear
// gives none, so all four columns become null.
struct AwayRequestClearPatch
{
    std::optional<QString> away_msg_request{};
    std::optional<QString> away_ends_request{};
    std::optional<bool> away_enable_request{};
    std::optional<QString> away_request_at{};

    QJsonObject toJson() const;
};

struct AwayStatePatch
{
    // "on" or "off".
    QString away_mode_state{};
    QString away_state_at{};
    // Absent keeps the stored message.
    std::optional<QString> away_message{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_mode_state", s.away_mode_state);
        f("away_state_at", s.away_state_at);
        f("away_message", s.away_message);
    }
};

struct AwayKillPatch
{
    bool away_kill = false;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_kill", s.away_kill);
    }
};

// The single-column reads; each takes the first row.
struct ScanPausedRow
{
    std::optional<bool> scan_paused{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_paused", s.scan_paused);
    }
};

struct ScanRequestRow
{
    std::optional<QDateTime> scan_requested_at{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("scan_requested_at", s.scan_requested_at);
    }
};

struct IOSLastOpenRow
{
    std::optional<QDateTime> ios_last_open{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("ios_last_open", s.ios_last_open);
    }
};

struct AwayKillRow
{
    std::optional<bool> away_kill{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("away_kill", s.away_kill);
    }
};

struct PushTokenRow
{
    std::optional<QString> apns_token{};
    std::optional<QString> apns_environment{};

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("apns_token", s.apns_token);
        f("apns_environment", s.apns_environment);
    }
};

} // namespace velmo
