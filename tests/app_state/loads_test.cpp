/*
 * Tests how AppState fills itself from the fake backend. It covers reloadAll's retries while the
 * queue read fails, the ordering of the loaded queue and the dismissal of stale or junk rows, and
 * reads that fail or time out without clearing what is shown. It also covers the one-at-a-time
 * guard on generation, the signed-out path, loading today's digest, lifting the inactivity pause,
 * and publishing the filter configuration. Each test installs rows through m_store, steers
 * individual requests with m_intercept, and asserts on state, the backend rows and the new log
 * lines.
 */
#include "state_backend_case.h"

#include "foundation/time/clock.h"
#include "foundation/settings/velmo_settings.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// Filling the state from the backend: the reload's retries, the queue's
// order and clean-up, failed reads, and lifting the inactivity pause.
class LoadsTest : public StateBackendCase
{
    Q_OBJECT

private:
    // Builds a pending_items row in the backend's JSON form with a fresh id, typed as a task, with
    // the given confidence score and creation time.
    static QJsonObject itemRow(const QUuid &user, const QDateTime &created, const QJsonValue &score,
                               const QString &text = u"Can you send the slides for Thursday?"_s)
    {
        return QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {u"user_id"_s, user.toString(QUuid::WithoutBraces)},
                           {u"source_type"_s, u"imessage"_s},
                           {u"raw_content"_s, text},
                           {u"action_type"_s, u"task"_s},
                           {u"confidence_score"_s, score},
                           {u"status"_s, u"pending"_s},
                           {u"created_at"_s, FakeTableStore::backendTimestamp(created)}};
    }

    // Untyped and not actionable: the keyword rules take it for junk.
    static QJsonObject junkRow(const QUuid &user, const QDateTime &created)
    {
        // Scored high on purpose, to show that junk is judged without regard to confidence.
        QJsonObject row = itemRow(user, created, 0.95, u"haha nice"_s);
        row.remove(u"action_type"_s);
        return row;
    }

    static QUuid idOf(const QJsonObject &row) { return QUuid::fromString(row.value(u"id"_s).toString()); }

    // The ids of the loaded queue in display order.
    QList<QUuid> queueIds() const
    {
        QList<QUuid> ids;
        for (const PendingItem &item : m_state->pendingItems())
            ids.append(item.id);
        return ids;
    }

    // A reload with no digest shown and nobody to generate one for: the
    // generation request shows only as its refusal in the log.
    void prepareReload()
    {
        // Signs in so the backend holds a session, then clears AppState's session, so digest
        // generation is refused while the backend reads still succeed.
        signIn();
        m_state->setSession(std::nullopt);
        m_store->addRows(u"pending_items"_s, {itemRow(m_user, clock().now().addSecs(-3600), 0.9)});
    }

private slots:
    void reloadRetriesWhileTheQueueFails_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<bool>("failedAtEnd");
        QTest::newRow("answers at once") << 0 << 0 << false;
        QTest::newRow("answers on the third attempt") << 2 << 2 << false;
        // Three failures use up all three attempts, with the two pauses between them, and the
        // queue then stays failed.
        QTest::newRow("never answers") << 3 << 2 << true;
    }

    void reloadRetriesWhileTheQueueFails()
    {
        QFETCH(int, failures);
        QFETCH(int, pauses);
        QFETCH(bool, failedAtEnd);
        prepareReload();
        int queueReads = 0;
        int countReads = 0;
        int digestReads = 0;
        // Count reads, whether a HEAD request or one with a Prefer count header, always pass
        // through. Only full GETs of pending_items fail, and only for the first `failures` reads.
        // Digest reads are counted for every attempt.
        m_intercept = [&](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"daily_velmos"_s))
                ++digestReads;
            if (!request.path.endsWith(u"pending_items"_s))
                return std::nullopt;
            if (request.method == "HEAD" || request.header("Prefer").contains("count")) {
                ++countReads;
                return std::nullopt;
            }
            if (request.method == "GET" && ++queueReads <= failures)
                return ScriptedResponse::json(QByteArray(R"({"message":"busy"})"), 500);
            return std::nullopt;
        };
        QSignalSpy reloading(m_state.get(), &AppState::isReloadingDataChanged);

        // runOverPauses drives the reload and reports how many pauses it waited through. There is
        // one fewer pause than there are attempts, and none after the last.
        QCOMPARE(runOverPauses(m_state->reloadAll(), std::chrono::seconds(3)), pauses);

        // Attempts are capped at three. Zero failures give 1, two give 3, and three also give 3.
        const int attempts = std::min(failures + 1, 3);
        QCOMPARE(queueReads, attempts);
        QCOMPARE(digestReads, attempts);
        QVERIFY(countReads >= attempts);
        QCOMPARE(m_state->pendingItemsLoadFailed(), failedAtEnd);
        QCOMPARE(m_state->isReloadingData(), false);
        // Two changes: reloading turns on, then off.
        QCOMPARE(reloading.count(), 2);
        QCOMPARE(m_state->pendingItems().size(), failedAtEnd ? 0 : 1);
        // No digest today: one generation, asked for after the first attempt.
        QCOMPARE(newLog().count(u"⚠️ generateVelmoNow refused: no signed-in session"_s), 1);
        // The count comes from the separate count read, which never fails, so it is 1 even when
        // the queue read failed.
        QCOMPARE(m_state->pendingCount(), 1);
        // The profile publication runs beside the reload, unawaited.
        QTRY_VERIFY(!newLog().filter(u"cloud key present"_s).isEmpty());
    }

    void queueIsOrderedAndCleanedOnEveryLoad()
    {
        signIn();
        const QDateTime today = clock().now();
        // These creation times put now at 12:00.
        const QJsonObject early = itemRow(m_user, today.addSecs(-3 * 3600), 0.8);    // 09:00
        const QJsonObject late = itemRow(m_user, today.addSecs(-2 * 3600), 0.8);     // 10:00
        const QJsonObject unscored = itemRow(m_user, today.addSecs(-60), QJsonValue::Null);
        const QJsonObject stale = itemRow(m_user, today.addDays(-30), 0.99);
        const QJsonObject junk = junkRow(m_user, today.addSecs(-120));
        // The rows are stored out of order. Both rows scored 0.8 tie, and the later one comes
        // first. The unscored row comes last even though it is the newest, and the stale and junk
        // rows are left out.
        m_store->addRows(u"pending_items"_s, {early, stale, late, junk, unscored});
        const QString junkFilter = u"id=eq."_s + idOf(junk).toString(QUuid::WithoutBraces);
        // Only the PATCH that dismisses the junk row fails, and its id is matched in any letter
        // case.
        m_intercept = [junkFilter](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "PATCH" && request.query.toString(QUrl::FullyDecoded).contains(junkFilter, Qt::CaseInsensitive))
                return ScriptedResponse::json(QByteArray(R"({"message":"nope"})"), 500);
            return std::nullopt;
        };

        QCoro::waitFor(m_state->loadPendingItems());

        QCOMPARE(queueIds(), (QList<QUuid>{idOf(late), idOf(early), idOf(unscored)}));
        QCOMPARE(m_state->pendingItemsLoadFailed(), false);
        const QStringList log = newLog();
        QVERIFY(log.contains(u"Mac launch cleanup: dismissed 2 stale/junk item(s)"_s));
        QCOMPARE(log.filter(u"DB update pending_items FAILED: "_s).size(), 1);
        // The stale row is dismissed on the backend; the junk row, whose patch
        // failed, stays pending there and is picked again by the next load.
        for (const QJsonObject &row : m_store->rows(u"pending_items"_s)) {
            const QUuid id = idOf(row);
            const QString status = row.value(u"status"_s).toString();
            QCOMPARE(status, id == idOf(stale) ? u"dismissed"_s : u"pending"_s);
            if (id == idOf(stale))
                QVERIFY(!row.value(u"actioned_at"_s).toString().isEmpty());
        }
        // Four backend rows are still pending: the five minus the dismissed stale row. The junk
        // row still counts because its dismissal never reached the backend.
        QCOMPARE(m_state->pendingCount(), 4);
    }

    void noAgeLimitStillDismissesJunk()
    {
        signIn();
        VelmoSettings settings;
        // With the age rule off, the 40-day-old row stays and only the junk row is removed.
        settings.autoDismissDays = 0;
        VelmoSettings::save(settings);
        const QJsonObject old = itemRow(m_user, clock().now().addDays(-40), 0.5);
        const QJsonObject junk = junkRow(m_user, clock().now());
        m_store->addRows(u"pending_items"_s, {old, junk});

        QCoro::waitFor(m_state->loadPendingItems());

        QCOMPARE(queueIds(), QList<QUuid>{idOf(old)});
    }

    void failedReadsKeepWhatIsShown_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Three kinds of bad read: an error status, a body that is not JSON, and JSON that is not
        // an array of rows.
        QTest::newRow("server error") << QByteArray(R"({"message":"down"})") << 500;
        QTest::newRow("not JSON") << QByteArray("<html>oops") << 200;
        QTest::newRow("not rows") << QByteArray(R"({"rows":[]})") << 200;
    }

    void failedReadsKeepWhatIsShown()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        signIn();
        PendingItem shown;
        shown.id = QUuid::createUuid();
        m_state->setPendingItems({shown});
        m_state->setPendingCount(7);
        VelmoContent digest;
        digest.greeting = u"Morning"_s;
        m_state->setCurrentVelmo(digest);
        // Every request gets the same bad reply, so all three loads fail.
        m_intercept = [body, status](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            return ScriptedResponse::text(body, status);
        };

        QCoro::waitFor(m_state->loadPendingItems());
        QCoro::waitFor(m_state->refreshPendingCount());
        QCoro::waitFor(m_state->loadLatestDigest());

        QCOMPARE(m_state->pendingItemsLoadFailed(), true);
        QCOMPARE(m_state->pendingItems(), QList<PendingItem>{shown});
        QCOMPARE(m_state->pendingCount(), 7);
        QCOMPARE(m_state->currentVelmo(), std::optional<VelmoContent>(digest));
        // Only the queue load logs this warning once. The count and digest failures leave their
        // values unchanged without adding a line of it.
        QCOMPARE(newLog().filter(u"⚠️ Pending items load failed: "_s).size(), 1);
    }

    void aQueueReadThatTimesOutCountsAsFailed()
    {
        signIn();
        m_intercept = [](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            // A silent response never sends data, so the read can only end by timing out.
            if (request.method == "GET" && request.path.endsWith(u"pending_items"_s))
                return ScriptedResponse::silent();
            return std::nullopt;
        };

        // The silent read is abandoned after 10 s without data.
        QCOMPARE(runOverPauses(m_state->loadPendingItems(), std::chrono::seconds(10)), 1);

        QCOMPARE(m_state->pendingItemsLoadFailed(), true);
        QCOMPARE(newLog().filter(u"⚠️ Pending items load failed: "_s).size(), 1);
    }

    void oneGenerationAtATime()
    {
        signIn();
        // Marks a generation as already running, so the call returns without changing the flag or
        // the digest.
        m_state->setVelmoBusy(true);
        QCoro::waitFor(m_state->generateVelmoNow());

        QCOMPARE(newLog(), QStringList{u"generateVelmoNow skipped: a generation is already running"_s});
        QCOMPARE(m_state->velmoBusy(), true);
        QCOMPARE(m_state->currentVelmo(), std::nullopt);
    }

    // Signed out, the loads send no requests. Only the count is reset, while the shown items and
    // the failure flag stay as they were.
    void signedOutZeroesOnlyTheCount()
    {
        PendingItem shown;
        shown.id = QUuid::createUuid();
        m_state->setPendingItems({shown});
        m_state->setPendingCount(3);
        m_state->setPendingItemsLoadFailed(true);

        QCoro::waitFor(m_state->loadPendingItems());
        QCoro::waitFor(m_state->refreshPendingCount());
        QCoro::waitFor(m_state->loadLatestDigest());

        QCOMPARE(m_state->pendingCount(), 0);
        QCOMPARE(m_state->pendingItems().size(), 1);
        QCOMPARE(m_state->pendingItemsLoadFailed(), true);
        QVERIFY(m_auth->http().requests().isEmpty());
    }

    void loadsTodaysDigest()
    {
        signIn();
        // The row's date is the clock's formatted date, so the load finds it as today's digest.
        QJsonObject row{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                        {u"date"_s, clock().now().toString(u"yyyy-MM-dd"_s)},
                        {u"content_json"_s, QJsonObject{{u"date"_s, u"2026-01-15"_s},
                                                         {u"greeting"_s, u"Good morning"_s},
                                                         {u"onYourPlate"_s, QJsonArray()},
                                                         {u"news"_s, QJsonArray()}}},
                        {u"generated_at"_s, FakeTableStore::backendTimestamp(clock().now())}};
        m_store->addRows(u"daily_velmos"_s, {row});

        QCoro::waitFor(m_state->loadLatestDigest());

        QVERIFY(m_state->currentVelmo());
        QCOMPARE(m_state->currentVelmo()->greeting, std::optional<QString>(u"Good morning"_s));
    }

    void liftingThePause()
    {
        // The backend user row says paused, but AppState does not. The first resume therefore does
        // nothing: no log row and no log line.
        signIn(QJsonObject{{u"scan_paused"_s, true}});
        QCoro::waitFor(m_state->resumeScanningIfPaused(u"mac_open"_s));
        QVERIFY(m_store->requests(u"error_logs"_s).isEmpty());
        QVERIFY(newLog().isEmpty());

        m_state->setScanPaused(true);
        // Once AppState itself is paused, resuming clears the backend flag and records one
        // info-level scan_resumed row, with the given reason in its context.
        QCoro::waitFor(m_state->resumeScanningIfPaused(u"mac_open"_s));

        QCOMPARE(m_state->scanPaused(), false);
        QCOMPARE(m_store->rows(u"users"_s).first().value(u"scan_paused"_s), QJsonValue(false));
        const QList<QJsonObject> logs = m_store->rows(u"error_logs"_s);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().value(u"message"_s).toString(), u"scan_resumed"_s);
        QCOMPARE(logs.first().value(u"severity"_s).toString(), u"info"_s);
        QCOMPARE(logs.first().value(u"context"_s).toObject().value(u"reason"_s).toString(), u"mac_open"_s);
        QVERIFY(newLog().contains(u"Inactivity pause RESUMED (mac_open)."_s));
    }

    void publishesFilterConfigAndCapabilities()
    {
        signIn();
        VelmoSettings settings;
        settings.filterTier = AIFilterTier::smartFilter;
        settings.filterSensitivity = FilterSensitivity::permissive;
        settings.provider = AIProvider::openai;
        VelmoSettings::save(settings);
        // Putting a key in the keychain for the chosen provider is what makes cloud_ai_configured
        // true.
        KeychainStore::set("sk-test", keychainAccount(AIProvider::openai));

        QCoro::waitFor(m_state->publishFilterConfig());

        const QJsonObject row = m_store->rows(u"users"_s).first();
        QCOMPARE(row.value(u"ai_filter_tier"_s).toString(), u"smart_filter"_s);
        QCOMPARE(row.value(u"filter_sensitivity"_s).toString(), u"permissive"_s);
        QCOMPARE(row.value(u"apple_intelligence_available"_s), QJsonValue(false));
        QCOMPARE(row.value(u"cloud_ai_configured"_s), QJsonValue(true));
        const QStringList log = newLog();
        QVERIFY(log.contains(u"Filter config publish attempted: tier=smart_filter, sensitivity=permissive"_s));
        QVERIFY(log.contains(u"Apple Intelligence available on this Mac: false; cloud key present: true"_s));
        // The log reports only whether a key is present, never the key itself.
        QVERIFY(!log.join(u'\n').contains(u"sk-test"_s));
    }
};

VELMO_TEST_CLASS(LoadsTest)

} // namespace velmo::test

#include "loads_test.moc"
