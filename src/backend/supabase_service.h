#pragma once

#include "backend/backend_configuration.h"
#include "backend/wire/away_reply_status_patch.h"
#include "backend/wire/users_profile_row.h"
#include "records/calendar/velmo_event.h"
#include "records/digest/daily_velmo.h"
#include "records/logs/error_log_insert.h"
#include "records/logs/scan_log_insert.h"
#include "records/logs/scan_usage_insert.h"
#include "records/review/pending_item.h"
#include "records/review/pending_item_insert.h"
#include "records/tasks/commitment.h"
#include "records/tasks/velmo_task.h"
#include "records/tasks/waiting_on.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace velmo {

class AuthClient;
class AuthEventFeed;
class BackendHttpClient;
class ClockTimer;
class RestClient;

// The program's one gateway to the hosted backend: the authentication flows
// and the session, and (through rest()) the tables. Lives on the main thread
// for the whole run: its calls use it after they suspend, so it must outlive
// every call. A request the program's quit ended (isQuitCancellation) is
// neither retried nor reported: the calls that throw pass it on.
class SupabaseService final : public QObject
{
    Q_OBJECT
public:
    // How long sign-out waits for the server before it gives up on it.
    static constexpr std::chrono::seconds signOutRaceLimit{4};

    explicit SupabaseService(const BackendConfiguration &configuration = BackendConfiguration::fromBuildSettings(),
                             QObject *parent = nullptr);
    ~SupabaseService() override;

    // The most recently constructed service that still exists (not owned).
    static SupabaseService *current();

    static QUrl backendBaseURL();
    static QUrl authCallbackURL();  // "velmo://login-callback"
    static QUrl passwordResetURL(); // "velmo://reset-password"

    AuthClient &auth() const { return *m_auth; }
    RestClient &rest() const { return *m_rest; }
    const BackendConfiguration &configuration() const { return m_configuration; }

    // The locally held session's facts; no request, no refresh. A session
    // without a token (the offline demonstration) has no access token.
    std::optional<QUuid> currentUserID() const;
    std::optional<QString> currentUserEmail() const;
    std::optional<QString> currentAccessToken() const;

    // The offline demonstration session (backend/offline/offline_demo.h):
    // whether it is held, and its tables' copy replaced by these rows (the
    // digest as the day's stored one). Without the session, nothing happens.
    bool holdsOfflineSession() const;
    void replaceOfflineCopy(const QList<PendingItem> &items, const QList<VelmoTask> &tasks,
                            const QList<VelmoEvent> &events, const std::optional<DailyVelmo> &digest);
    // A metadata value of the current user when it is a non-empty text.
    std::optional<QString> userMetadataString(const QString &key) const;

    // A user id as filters and payloads carry it: 36 characters, upper case.
    static QString userIdText(const QUuid &id);

    QCoro::Task<QUuid> signIn(QString email, QString password);
    // None: signed in at once; true: the address already has an account;
    // false: a confirmation e-mail was sent.
    QCoro::Task<std::optional<bool>> signUp(QString email, QString password, QString firstName, QString zipCode);
    QCoro::Task<> sendMagicLink(QString email);
    QCoro::Task<> resendConfirmation(QString email);
    QCoro::Task<QUuid> handleAuthCallback(QUrl url);
    QCoro::Task<> sendPasswordReset(QString email);
    QCoro::Task<> updatePassword(QString newPassword);
    // Never throws; returns within about signOutRaceLimit, holding no session.
    QCoro::Task<> signOut();
    QCoro::Task<> saveProfile(QString firstName, QString zipCode);
    // Never throws; does nothing for the offline demonstration session.
    QCoro::Task<> ensureUsersRow();

    // The users-row payloads, keys in their fixed order.
    static QByteArray ensureRowPayload(const QUuid &userId, const std::optional<QString> &email);
    static QByteArray profileRowPayload(const QUuid &userId, const std::optional<QString> &email,
                                        const std::optional<QString> &firstName,
                                        const std::optional<QString> &zipCode);

    // The user texts of failed operations.
    static QString signInErrorMessage(const std::exception &error);
    static QString friendlyErrorMessage(const std::exception &error);

    // The first 8 characters of the access token's "session_id" claim.
    static std::optional<QString> sessionTag(const QString &accessToken);

    // The review queue (pending_items) and review_outcomes. The reads and
    // writes without a user filter leave the scoping to the backend's row
    // rules.
    struct ItemUpdate; // backend/wire/item_update.h
    static constexpr auto pendingItemsSinceLabel = "pending_items(since)";
    // Pending items; a reply without a count throws, never answers 0.
    QCoro::Task<qint64> pendingCount();
    // Pending items, newest first.
    QCoro::Task<QList<PendingItem>> fetchPendingItems(qint64 limit);
    // Items of any status, newest first.
    QCoro::Task<QList<PendingItem>> fetchRecentPendingItems(qint64 limit);
    // Every item created since, newest first; throws RestPaging::CeilingExceeded
    // beyond 50,000 rows.
    QCoro::Task<QList<PendingItem>> fetchPendingItemsSince(QDateTime since);
    // The two source-id reads come in pages, whole or not at all; beyond
    // 50,000 rows they throw RestPaging::CeilingExceeded.
    static constexpr auto knownSourceIdsLabel = "pending_items(known ids)";
    static constexpr auto resolvedSourceIdsLabel = "pending_items(resolved ids)";
    QCoro::Task<QSet<QString>> fetchKnownSourceIDs(QString sourceType, QDateTime since);
    // Source ids of items already routed, dismissed or marked done.
    QCoro::Task<QSet<QString>> fetchResolvedSourceIDs(QString sourceType, QDateTime since);
    // Rows whose user, source type and source id are stored already are
    // skipped; a failure is retried once without the context columns.
    QCoro::Task<> insertPendingItems(QList<PendingItemInsert> rows);
    QCoro::Task<> updatePendingItem(QUuid id, ItemUpdate update);
    // Never throws.
    QCoro::Task<> recordReviewOutcome(std::optional<QUuid> itemId, QString verdict, QStringList editedFields);
    // Never throws: any failure answers none.
    QCoro::Task<std::optional<QDateTime>> fetchLastReviewOutcomeAt();

    // The rows of a finished scan, the ledgers and the sender bars.
    // Never throws; a failure is retried once without the newer columns.
    QCoro::Task<> insertScanUsage(ScanUsageInsert row);
    // A failure is retried once without "messages_reviewed"; the retry's
    // error is thrown.
    QCoro::Task<> insertScanLog(ScanLogInsert row);
    // Never throw.
    QCoro::Task<> upsertCommitments(QList<Commitment> commitments);
    QCoro::Task<> upsertWaitingOn(QList<WaitingOn> entries);
    // Sender to bar, the larger bar for a repeated sender; empty when signed
    // out or the program's quit ended the read, none when the read failed.
    // Never throws.
    QCoro::Task<std::optional<QHash<QString, double>>> fetchSenderBars();

    // The stored digests (daily_velmos), one per user and day. Reads throw
    // when a row does not decode.
    static constexpr auto pushSentLabel = "daily_velmos push_sent_at";
    // The day's digest generated last; none when the day has none.
    QCoro::Task<std::optional<DailyVelmo>> fetchLatestDailyVelmo(QString dayKey);
    // Newest day first.
    QCoro::Task<QList<DailyVelmo>> fetchRecentDailyVelmos(qint64 limit);
    // Replaces a stored digest of the same user and day.
    QCoro::Task<> upsertDailyVelmo(DailyVelmoInsert row);
    // Never throws: a failure is logged and reported.
    QCoro::Task<> markDailyVelmoPushSent(QString dayKey, QDateTime sentAt);

    // The user's own tasks (velmo_tasks) and events (velmo_events).
    struct TaskSortIndex
    {
        QUuid id;
        // None clears the stored position.
        std::optional<qint64> sortIndex;
    };
    static constexpr qint64 taskListLimit = 300;
    static constexpr qint64 completedTaskLimit = 100;
    static constexpr qint64 eventListLimit = 300;
    QCoro::Task<> insertTask(VelmoTaskInsert row);
    // Newest created first, at most taskListLimit.
    QCoro::Task<QList<VelmoTask>> fetchOpenTasks(bool includeCompleted);
    // Completed at or after since, newest completion first.
    QCoro::Task<QList<VelmoTask>> fetchCompletedTasks(QDateTime since);
    QCoro::Task<> completeTask(QUuid id);
    // Reopens the task and clears its completion time.
    QCoro::Task<> uncompleteTask(QUuid id);
    QCoro::Task<> deleteTask(QUuid id);
    // A missing or empty time keeps the stored time of day.
    QCoro::Task<> rescheduleTask(QUuid id, QString day, std::optional<QString> timeOfDay);
    // One update after another; the first failure is logged and ends the
    // run. Never throws.
    QCoro::Task<> saveTaskSortIndexes(QList<TaskSortIndex> indexes);
    QCoro::Task<> setTaskPriority(QUuid id, QString priority);
    QCoro::Task<> insertEvent(VelmoEventInsert row);
    // Earliest start first, undated ones last, at most eventListLimit.
    QCoro::Task<QList<VelmoEvent>> fetchEvents();

    // Account-wide operations.
    // Logs one line per main table that lacks a column the program relies
    // on. Never throws.
    QCoro::Task<> checkSchemaDrift();
    // Deletes the user's rows table by table and stops at the first failure.
    // Signed out it throws the authentication-required error.
    QCoro::Task<> deleteAllUserData();
    // The rows, then the backend user, then the local session; each step only
    // after the one before succeeded.
    QCoro::Task<> deleteAccount();
    // The stored data as one pretty-printed JSON document, every item, task,
    // event and digest of the user read page by page; beyond 50,000 rows of
    // one table it throws RestPaging::CeilingExceeded. Signed out it throws
    // the authentication-required error.
    static constexpr auto exportedItemsLabel = "pending_items(export)";
    static constexpr auto exportedTasksLabel = "velmo_tasks(export)";
    static constexpr auto exportedEventsLabel = "velmo_events(export)";
    static constexpr auto exportedVelmosLabel = "daily_velmos(export)";
    QCoro::Task<QByteArray> exportUserData();

    // error_logs, the error reporter's table (tables/error_log_operations.cpp).
    struct ErrorLogsOutcome
    {
        enum class Kind { delivered, noSignedInUser, failed };
        Kind kind = Kind::delivered;
        // The error's description when the insert failed.
        QString failure{};
    };
    // Stamps every row with the signed-in user and inserts them in one
    // request. Never throws.
    QCoro::Task<ErrorLogsOutcome> insertErrorLogs(QList<ErrorLogInsert> rows);

    // The signed-in user's "users" row, shared with the phone
    // (tables/users_row_operations.cpp). Signed out, every operation but
    // fetchPushToken sends nothing. Writes never throw unless they say so.
    struct ProfileRow;  // backend/wire/profile_row.h
    struct AwayRequest; // backend/wire/away_request.h
    struct PushAddress; // backend/wire/push_address.h
    // Failed reads answer false or none, silently.
    QCoro::Task<bool> fetchScanPaused();
    QCoro::Task<std::optional<QDateTime>> fetchScanRequestedAt();
    QCoro::Task<std::optional<QDateTime>> fetchIOSLastOpen();
    // A refused full write is retried once with "last_seen" alone.
    QCoro::Task<> sendHeartbeat(std::optional<bool> fdaGranted);
    // A refused write is retried once with "scan_paused" alone.
    QCoro::Task<> setScanPaused(bool paused);
    QCoro::Task<> publishCapabilities(bool appleIntelligenceAvailable, std::optional<bool> cloudAIConfigured);
    // Never throws: a failure is logged and reported.
    QCoro::Task<> publishFilterConfig(QString filterTier, QString filterSensitivity);
    // None when the row holds no request.
    QCoro::Task<std::optional<AwayRequest>> fetchAwayRequests();
    QCoro::Task<> clearAwayRequests();
    QCoro::Task<> publishAwayState(bool isOn, std::optional<QString> message);
    QCoro::Task<bool> fetchAwayKill();
    // Throws.
    QCoro::Task<> setAwayKill(bool value);
    // The row's ZIP code, else the one in the session's user metadata.
    QCoro::Task<std::optional<QString>> fetchZipCode();
    // Throws.
    QCoro::Task<std::optional<ProfileRow>> fetchProfile();
    // The phone's push address for any user id; none without a token. Throws.
    QCoro::Task<std::optional<PushAddress>> fetchPushToken(QUuid userId);
    // Merges into the row of the same id. Throws.
    QCoro::Task<> upsertProfileRow(UsersProfileRow row);

    // Away mode's tables: away_replies, away_candidates, away_send_requests
    // (tables/away_table_operations.cpp). Only fetchPendingSendRequests looks at the
    // signed-in user; the others work on the ids they are given.
    struct AwayReplyRow;     // backend/wire/away_reply_row.h
    struct AwayCandidateRow; // backend/wire/away_candidate_row.h
    struct SendRequestRow;   // backend/wire/send_request_row.h
    static constexpr auto replyWorthyLabel = "away_candidates(reply_worthy)";
    static constexpr auto awayWindowLabel = "away_replies(window)";
    static constexpr auto awaySinceLabel = "away_replies(since)";
    // Newest trigger first, in pages; throws RestPaging::CeilingExceeded at
    // 50,000. Throws.
    QCoro::Task<QList<AwayReplyRow>> fetchAwayReplies(QUuid userId, QString windowId);
    // Every row but the skipped ones triggered at or after since, oldest
    // first, in pages as fetchAwayReplies. Throws.
    QCoro::Task<QList<AwayReplyRow>> fetchAwayRepliesSince(QUuid userId, QDateTime since);
    QCoro::Task<> insertAwayReply(AwayReplyRow row);
    // Brings the rows of one sender in one window whose status is fromStatus
    // (never skipped ones) to their outcome. Throws.
    QCoro::Task<> updateAwayReplyStatus(QUuid userId, QString windowId, QString contactKey, QString fromStatus,
                                        AwayReplyStatusPatch patch);
    // Replaces the stored row of the same user and message. Throws.
    QCoro::Task<> upsertAwayCandidates(QList<AwayCandidateRow> rows);
    // Oldest first, in pages; throws RestPaging::CeilingExceeded at 50,000.
    QCoro::Task<QList<AwayCandidateRow>> fetchReplyWorthyCandidates(QUuid userId, QDateTime since);
    // Never throws.
    QCoro::Task<> pruneAwayCandidates(QUuid userId, QDateTime olderThan);
    // Oldest request first; empty when signed out or failed. Never throws.
    QCoro::Task<QList<SendRequestRow>> fetchPendingSendRequests();
    // Moves a pending request to "sending"; true only for the caller that
    // moved it, so a request is sent at most once. False also when the
    // write fails (logged and reported; the request stays pending).
    QCoro::Task<bool> claimManualAwaySend(QString id);
    // Never throws: a failure is logged and reported.
    QCoro::Task<> resolveManualAwaySend(QString id, QString status, std::optional<QString> detail);

    // Session diagnostics (auth/auth_diagnostics.cpp).
    enum class AuthEventKind { passwordRecovery, signedIn, signedOut, other };
    static constexpr std::chrono::seconds authExpiryProbeInterval{60};
    static constexpr qint64 authExpiryProbeThresholdSeconds = 300;
    // Logs the session's time to expiry when it is 300 s or less, now and
    // then every interval, for as long as the service lives.
    void startAuthExpiryProbe(std::chrono::milliseconds interval = authExpiryProbeInterval);
    // A new feed of the client's auth events; destroying it ends the feed.
    std::unique_ptr<AuthEventFeed> authEvents();

private:
    BackendConfiguration m_configuration;
    BackendHttpClient *m_http;
    AuthClient *m_auth;
    std::unique_ptr<RestClient> m_rest;
    ClockTimer *m_expiryProbe = nullptr;
};

} // namespace velmo
