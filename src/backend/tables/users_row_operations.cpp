// The signed-in user's "users" row: liveness, capabilities, pause and away
// state going out; the phone's requests, kill switch and push address coming
// in.

#include "backend/backend_error.h"
#include "backend/error_reporter.h"
#include "backend/rest/rest_client.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/away_request.h"
#include "backend/wire/profile_row.h"
#include "backend/wire/push_address.h"
#include "backend/wire/users/affected.h"
#include "backend/wire/users/away_kill_patch.h"
#include "backend/wire/users/away_kill_row.h"
#include "backend/wire/users/away_request_clear_patch.h"
#include "backend/wire/users/away_state_patch.h"
#include "backend/wire/users/capabilities_patch.h"
#include "backend/wire/users/filter_config_patch.h"
#include "backend/wire/users/heartbeat_full.h"
#include "backend/wire/users/heartbeat_min.h"
#include "backend/wire/users/ios_last_open_row.h"
#include "backend/wire/users/push_token_row.h"
#include "backend/wire/users/scan_pause_full.h"
#include "backend/wire/users/scan_pause_min.h"
#include "backend/wire/users/scan_paused_row.h"
#include "backend/wire/users/scan_request_row.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "records/date_coding.h"
#include "records/uuid_text.h"

namespace velmo {

namespace {

// Reads and writes columns of the signed-in user's row in the users table through m_rest. Pause,
// scan-request, last-open, kill-switch and away-request columns come in; heartbeat, pause,
// capabilities, filter and away state go out. rowOf and columnsOf filter on the user's id,
// usersUpdate wraps a payload into an update of that one row, and firstRow takes the first row of
// an answer. Most calls end quietly when no user is signed in, but fetchPushToken and
// upsertProfileRow make no signed-in check. Reads mostly turn any failure into the same answer as
// an empty row, while writes log, report or retry, and a few let the error reach the caller.
const QString users = QStringLiteral("users");

RestQuery rowOf(const QUuid &user)
{
    RestQuery query;
    query.eq(QStringLiteral("id"), uuidText(user));
    return query;
}

// limit(1) caps the answer at one row, so firstRow sees at most that row; an unknown id gives an
// empty answer.
RestQuery columnsOf(const QUuid &user, const QString &columns)
{
    RestQuery query;
    query.select(columns).eq(QStringLiteral("id"), uuidText(user)).limit(1);
    return query;
}

// returnRows asks for the updated rows back. publishCapabilities counts them to tell whether the
// filter matched; the other writers ignore them.
template<JsonRecord T>
RestClient::Update usersUpdate(const QUuid &user, const T &payload)
{
    RestClient::Update update;
    update.table = users;
    update.values = RestRows::body(payload, QStringLiteral("users row"));
    update.filters = rowOf(user);
    update.returnRows = true;
    return update;
}

// The first row of a single-row read; none for an empty answer.
template<JsonRecord T>
std::optional<T> firstRow(const QByteArray &body)
{
    // Every row is decoded, so a malformed row fails the whole read even though only the first is
    // kept.
    QList<T> rows = RestRows::decode<T>(body);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.first());
}

QString nowText()
{
    // Taken from Clock::current() and cut to whole seconds, so every time this file writes has no
    // fractional part.
    return wholeSecondsTimestampText(Clock::current().now());
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QCoro::Task<bool> SupabaseService::fetchScanPaused()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return false;
    try {
        QCoro::Task<QByteArray> request = m_rest->select(users, columnsOf(*user, QStringLiteral("scan_paused")));
        const std::optional<ScanPausedRow> row = firstRow<ScanPausedRow>(co_await request);
        // Signed out, no row, a null column and any failure, the quit included, all read as not
        // paused.
        co_return row && row->scan_paused.value_or(false);
    } catch (const std::exception &) {
    }
    co_return false;
}

QCoro::Task<std::optional<QDateTime>> SupabaseService::fetchScanRequestedAt()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return std::nullopt;
    try {
        QCoro::Task<QByteArray> request =
            m_rest->select(users, columnsOf(*user, QStringLiteral("scan_requested_at")));
        const std::optional<ScanRequestRow> row = firstRow<ScanRequestRow>(co_await request);
        // A missing row or a failed read gives none, the same as signed out, so callers cannot
        // tell these cases apart.
        if (row)
            co_return row->scan_requested_at;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QDateTime>> SupabaseService::fetchIOSLastOpen()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return std::nullopt;
    try {
        QCoro::Task<QByteArray> request = m_rest->select(users, columnsOf(*user, QStringLiteral("ios_last_open")));
        // Same shape as fetchScanRequestedAt: failures are swallowed and read as no time.
        const std::optional<IOSLastOpenRow> row = firstRow<IOSLastOpenRow>(co_await request);
        if (row)
            co_return row->ios_last_open;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<> SupabaseService::sendHeartbeat(std::optional<bool> fdaGranted)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    // Both attempts carry the same time.
    const QString lastSeen = nowText();
    try {
        // The full heartbeat also carries fda_granted. If it fails for a reason other than the
        // quit, the second try writes last_seen alone so liveness still lands.
        QCoro::Task<QByteArray> request = m_rest->update(usersUpdate(*user, HeartbeatFull{lastSeen, fdaGranted}));
        co_await request;
        co_return;
    } catch (const std::exception &error) {
        // Ended by the quit, the write did not fail and no other can start.
        if (isQuitCancellation(error))
            co_return;
        debugLog(QStringLiteral("⚠️ heartbeat degraded to last_seen only — fda_granted NOT published: ")
                 + RestRows::description(error));
    }
    try {
        QCoro::Task<QByteArray> request = m_rest->update(usersUpdate(*user, HeartbeatMin{lastSeen}));
        co_await request;
    } catch (const std::exception &error) {
        // When the last-seen-only write also fails, it goes to reportWriteFailure rather than just
        // the log, since neither attempt recorded liveness.
        reportWriteFailure(QStringLiteral("heartbeat(min)"), error);
    }
}

QCoro::Task<> SupabaseService::setScanPaused(bool paused)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    try {
        // Pausing stamps scan_paused_at with the current time; resuming leaves it unset in the
        // payload.
        ScanPauseFull payload{paused, std::nullopt};
        if (paused)
            payload.scan_paused_at = nowText();
        QCoro::Task<QByteArray> request = m_rest->update(usersUpdate(*user, payload));
        co_await request;
        co_return;
    } catch (const std::exception &error) {
        // Retried below with the pause flag alone, unless the quit ended it.
        if (isQuitCancellation(error))
            co_return;
    }
    try {
        // The fallback carries only the pause flag, so the pause time is lost but the flag still
        // reaches the row.
        QCoro::Task<QByteArray> request = m_rest->update(usersUpdate(*user, ScanPauseMin{paused}));
        co_await request;
    } catch (const std::exception &error) {
        reportWriteFailure(QStringLiteral("setScanPaused"), error);
    }
}

QCoro::Task<> SupabaseService::publishCapabilities(bool appleIntelligenceAvailable,
                                                   std::optional<bool> cloudAIConfigured)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    qsizetype matched = 0;
    try {
        RestClient::Update update =
            usersUpdate(*user, CapabilitiesPatch{appleIntelligenceAvailable, cloudAIConfigured});
        // Selecting only id keeps the returned rows small; their count is the number of rows the
        // update matched.
        update.filters.select(QStringLiteral("id"));
        QCoro::Task<QByteArray> request = m_rest->update(update);
        // Any failure, the quit included, goes to reportWriteFailure and skips the zero-match
        // check.
        matched = RestRows::decode<Affected>(co_await request).size();
    } catch (const std::exception &error) {
        reportWriteFailure(QStringLiteral("capabilities"), error);
        co_return;
    }
    // Zero rows means the id filter matched nothing, not that the request failed. It is logged and
    // reported as a warning with the user id instead of the success line.
    if (matched == 0) {
        const QString id = uuidText(*user);
        debugLog(QStringLiteral("⚠️ capabilities UPDATE MATCHED 0 ROWS — apple_intelligence_available is ")
                 + QStringLiteral("NOT set for ") + id
                 + QStringLiteral(". The users row is missing or the session is for ")
                 + QStringLiteral("another account; iOS will keep falling back to the PHONE's capability."));
        ErrorReporter::shared().report(ErrorReporter::Subsystem::sync,
                                       QStringLiteral("capabilities_update_matched_zero_rows"),
                                       ErrorReporter::Severity::warning, {{QStringLiteral("user_id"), id}});
        co_return;
    }
    QString line = QStringLiteral("Capabilities published: apple_intelligence_available=")
        + boolText(appleIntelligenceAvailable);
    // cloud_ai_configured is named only when known: true and none give "Capabilities published:
    // apple_intelligence_available=true."
    if (cloudAIConfigured)
        line += QStringLiteral(", cloud_ai_configured=") + boolText(*cloudAIConfigured);
    debugLog(line + QLatin1Char('.'));
}

QCoro::Task<> SupabaseService::publishFilterConfig(QString filterTier, QString filterSensitivity)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    try {
        QCoro::Task<QByteArray> request =
            m_rest->update(usersUpdate(*user, FilterConfigPatch{filterTier, filterSensitivity}));
        co_await request;
    } catch (const std::exception &error) {
        // A quit-ended write ends silently; any other failure is logged and reported as a warning,
        // with no retry.
        if (isQuitCancellation(error))
            co_return;
        const QString description = RestRows::description(error);
        debugLog(QStringLiteral("⚠️ filter config publish FAILED — tier/sensitivity/chief-of-staff are NOT ")
                 + QStringLiteral("up to date on the server: ") + description);
        ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, QStringLiteral("filter_config_publish_failed"),
                                       ErrorReporter::Severity::warning, {{QStringLiteral("error"), description}});
    }
}

QCoro::Task<std::optional<SupabaseService::AwayRequest>> SupabaseService::fetchAwayRequests()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return std::nullopt;
    try {
        QCoro::Task<QByteArray> request = m_rest->select(
            users, columnsOf(*user, QStringLiteral("away_msg_request,away_ends_request,away_enable_request")));
        const std::optional<AwayRequest> row = firstRow<AwayRequest>(co_await request);
        // A row whose three request columns are all absent counts as no request, the same as no
        // row or a failed read.
        if (row && !row->isEmpty())
            co_return row;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<> SupabaseService::clearAwayRequests()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    try {
        // Built by hand rather than through usersUpdate, using AwayRequestClearPatch's own toJson.
        RestClient::Update update;
        update.table = users;
        update.values = RestRows::body(AwayRequestClearPatch{}.toJson());
        update.filters = rowOf(*user);
        update.returnRows = true;
        QCoro::Task<QByteArray> request = m_rest->update(update);
        co_await request;
    } catch (const std::exception &error) {
        // Only logged: the request columns stay set, so the next fetchAwayRequests returns the
        // same request again.
        debugLog(QStringLiteral("⚠️ away request clear FAILED — it will re-apply: ") + RestRows::description(error));
    }
}

QCoro::Task<> SupabaseService::publishAwayState(bool isOn, std::optional<QString> message)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    try {
        // The state goes out as the text "on" or "off" with the current time; the message is
        // optional.
        const AwayStatePatch payload{isOn ? QStringLiteral("on") : QStringLiteral("off"), nowText(), message};
        QCoro::Task<QByteArray> request = m_rest->update(usersUpdate(*user, payload));
        co_await request;
    } catch (const std::exception &error) {
        if (isQuitCancellation(error))
            co_return;
        const QString description = RestRows::description(error);
        debugLog(QStringLiteral("⚠️ away state publish FAILED (phone cannot see away mode): ") + description);
        // Reported at error severity, above the filter config's warning.
        ErrorReporter::shared().report(ErrorReporter::Subsystem::sync, QStringLiteral("away_state_publish_failed"),
                                       ErrorReporter::Severity::error, {{QStringLiteral("error"), description}});
    }
}

QCoro::Task<bool> SupabaseService::fetchAwayKill()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return false;
    try {
        QCoro::Task<QByteArray> request = m_rest->select(users, columnsOf(*user, QStringLiteral("away_kill")));
        const std::optional<AwayKillRow> row = firstRow<AwayKillRow>(co_await request);
        // Read like fetchScanPaused: any miss or failure gives false, so the kill switch reads as
        // off.
        co_return row && row->away_kill.value_or(false);
    } catch (const std::exception &) {
    }
    co_return false;
}

QCoro::Task<> SupabaseService::setAwayKill(bool value)
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return;
    // No try here: any failure, the quit included, reaches the caller.
    QCoro::Task<QByteArray> request = m_rest->update(usersUpdate(*user, AwayKillPatch{value}));
    co_await request;
}

QCoro::Task<std::optional<QString>> SupabaseService::fetchZipCode()
{
    try {
        // fetchProfile gives none when signed out, so that case also falls through to the session
        // metadata.
        QCoro::Task<std::optional<ProfileRow>> read = fetchProfile();
        const std::optional<ProfileRow> row = co_await read;
        // An empty zip counts as missing, so the metadata is tried for it too.
        if (row && row->zip_code && !row->zip_code->isEmpty())
            co_return row->zip_code;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("zip: profile read failed (") + RestRows::description(error)
                 + QStringLiteral(") — using this ") + QStringLiteral("session's cached metadata, which may be stale"));
    }
    // Reached on no row, an absent or empty zip, or a failed read.
    co_return userMetadataString(QStringLiteral("zip_code"));
}

QCoro::Task<std::optional<SupabaseService::ProfileRow>> SupabaseService::fetchProfile()
{
    const std::optional<QUuid> user = currentUserID();
    if (!user)
        co_return std::nullopt;
    // All columns are read; failures reach the caller, which in fetchZipCode catches them.
    QCoro::Task<QByteArray> request = m_rest->select(users, columnsOf(*user, QStringLiteral("*")));
    co_return firstRow<ProfileRow>(co_await request);
}

QCoro::Task<std::optional<SupabaseService::PushAddress>> SupabaseService::fetchPushToken(QUuid userId)
{
    // Queries whatever id it is given, with no signed-in check and no limit(1); firstRow keeps the
    // first row.
    RestQuery query;
    query.select(QStringLiteral("apns_token,apns_environment")).eq(QStringLiteral("id"), uuidText(userId));
    QCoro::Task<QByteArray> request = m_rest->select(users, query);
    const std::optional<PushTokenRow> row = firstRow<PushTokenRow>(co_await request);
    // An absent or empty token gives no address; the environment passes through even when absent.
    if (!row || !row->apns_token || row->apns_token->isEmpty())
        co_return std::nullopt;
    co_return PushAddress{*row->apns_token, row->apns_environment};
}

QCoro::Task<> SupabaseService::upsertProfileRow(UsersProfileRow row)
{
    RestClient::Upsert upsert;
    upsert.table = users;
    upsert.rows = RestRows::body(row.toJson());
    // Conflicting on id with ignoreDuplicates false, an existing row for the user is overwritten
    // by the given columns and a missing one is created; errors reach the caller.
    upsert.onConflict = QStringLiteral("id");
    upsert.ignoreDuplicates = false;
    QCoro::Task<QByteArray> request = m_rest->upsert(upsert);
    co_await request;
}

} // namespace velmo
