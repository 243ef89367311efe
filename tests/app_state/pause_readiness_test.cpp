/*
 * Checks the three-day inactivity pause and the readiness answers against a backend case that also
 * runs a fake push server. Each pause data row sets up to four activity signals: a waiting item's
 * age and status, a local open stamp, a phone open and a review outcome. The pause is expected
 * only when a pending item has waited at least the limit and no signal is newer than the limit. An
 * engaged pause must set the users flag and write one info row, one push and one log line. Another
 * test checks that a signed-out or already paused state sends nothing, and the readiness test
 * clears the issues one by one.
 */
#include "state_backend_case.h"

#include "../mac/apns_test_key.h"
#include "fake_apns_server.h"

#include "mac/login_item_service.h"
#include "platform/autostart_entry.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The three-day inactivity pause and the readiness answers the screens ask
// for on every redraw.
class PauseReadinessTest : public StateBackendCase
{
    Q_OBJECT

private:
    // The key's PKCS#8 text is stored in the keychain in setUp, so an engaged pause has
    // credentials to sign its push with.
    ApnsTestKey m_apnsKey;
    std::unique_ptr<FakeApnsServer> m_apns;

    // The base setUp runs first because it provides the state and store used here. Removing the
    // autostart folder means each test starts with no autostart entry, which the readiness test
    // expects to see reported as a disabled login item.
    void setUp() override
    {
        StateBackendCase::setUp();
        KeychainStore::set("KEYID", u"apns.keyId"_s);
        KeychainStore::set("TEAMID", u"apns.teamId"_s);
        KeychainStore::set(m_apnsKey.pkcs8(), u"apns.p8"_s);
        m_apns = std::make_unique<FakeApnsServer>();
        QDir(AutostartEntry::folderPath()).removeRecursively();
    }

    void tearDown() override
    {
        // The fake server is dropped before the base teardown, the reverse of the order setUp
        // builds them in.
        m_apns.reset();
        StateBackendCase::tearDown();
    }

    // Turns an age into the backend's timestamp text for the test clock's now minus that age; for
    // example, ago(3600) is one hour before now.
    QString ago(qint64 seconds) { return FakeTableStore::backendTimestamp(clock().now().addSecs(-seconds)); }

private slots:
    void pausesOnlyAfterThreeQuietDays_data()
    {
        // Sets the boundary: an item that has waited limit - 1 seconds does not pause, and one
        // that has waited exactly limit seconds does.
        const qint64 limit = AppState::inactivityLimitSeconds;
        // A column holding this sentinel leaves that signal out of the setup entirely, rather than
        // giving it an age.
        const qint64 none = std::numeric_limits<qint64>::min(); // no such signal
        QTest::addColumn<qint64>("itemAge");
        QTest::addColumn<QString>("itemStatus");
        QTest::addColumn<qint64>("macAge");
        QTest::addColumn<qint64>("phoneAge");
        QTest::addColumn<qint64>("reviewAge");
        QTest::addColumn<bool>("paused");
        QTest::newRow("waited a second less") << limit - 1 << u"pending"_s << none << none << none << false;
        QTest::newRow("waited three days") << limit << u"pending"_s << none << none << none << true;
        // Signals exactly at the limit count as old, so this row still pauses.
        QTest::newRow("everything old") << 5 * 86400LL << u"pending"_s << limit << limit << limit << true;
        QTest::newRow("nothing waits") << none << u"pending"_s << none << none << none << false;
        // A routed item is not waiting, however old it is.
        QTest::newRow("old but handled") << 30 * 86400LL << u"routed"_s << none << none << none << false;
        QTest::newRow("opened here 2 days ago") << 5 * 86400LL << u"pending"_s << 2 * 86400LL << none << none << false;
        // A negative age puts the local open an hour in the future, and it is still expected to
        // count as recent activity.
        QTest::newRow("opened here in the future") << 5 * 86400LL << u"pending"_s << -3600LL << none << none << false;
        QTest::newRow("phone opened") << 5 * 86400LL << u"pending"_s << none << 3600LL << none << false;
        QTest::newRow("reviewed yesterday") << 5 * 86400LL << u"pending"_s << none << none << 86400LL << false;
    }

    void pausesOnlyAfterThreeQuietDays()
    {
        QFETCH(qint64, itemAge);
        QFETCH(QString, itemStatus);
        QFETCH(qint64, macAge);
        QFETCH(qint64, phoneAge);
        QFETCH(qint64, reviewAge);
        QFETCH(bool, paused);
        const qint64 none = std::numeric_limits<qint64>::min();
        // The token and the sandbox environment give an engaged pause a device to push to.
        QJsonObject usersRow{{u"apns_token"_s, u"feedface"_s}, {u"apns_environment"_s, u"sandbox"_s}};
        if (phoneAge != none)
            usersRow.insert(u"ios_last_open"_s, ago(phoneAge));
        signIn(usersRow);
        // The outcome row is keyed by the lower-cased text of the user's UUID.
        if (reviewAge != none)
            m_store->addRows(u"review_outcomes"_s, {QJsonObject{{u"user_id"_s, uuidText(m_user).toLower()},
                                                                {u"created_at"_s, ago(reviewAge)}}});
        if (macAge != none)
            m_state->stampLastUserOpen(clock().now().addSecs(-macAge));
        if (itemAge != none) {
            PendingItem waiting;
            waiting.id = QUuid::createUuid();
            waiting.status = itemStatus;
            waiting.createdAt = clock().now().addSecs(-itemAge);
            m_state->setPendingItems({waiting});
        }
        // The count is 1 in every row, including "nothing waits", so the decision must rest on the
        // item list and not on the count.
        m_state->setPendingCount(1);
        // Queues a 200 answer for the one push an engaged pause is expected to send.
        m_apns->answer(200);

        QCoro::waitFor(m_state->checkInactivityPause());

        QCOMPARE(m_state->scanPaused(), paused);
        // Both backend signals are read on every check.
        QVERIFY(!m_store->requests(u"review_outcomes"_s).isEmpty());
        const QList<QJsonObject> infoRows = m_store->rows(u"error_logs"_s);
        // A check that does not pause must leave no trace: no info row, no push and no log line.
        if (!paused) {
            QVERIFY(infoRows.isEmpty());
            QVERIFY(m_apns->requests().isEmpty());
            QVERIFY(newLog().filter(u"Inactivity pause"_s).isEmpty());
            return;
        }
        // The pause is expected to be written to the user's backend row as well as to the local
        // state.
        QCOMPARE(m_store->rows(u"users"_s).first().value(u"scan_paused"_s), QJsonValue(true));
        QCOMPARE(infoRows.size(), 1);
        QCOMPARE(infoRows.first().value(u"message"_s).toString(), u"scan_paused"_s);
        QCOMPARE(infoRows.first().value(u"subsystem"_s).toString(), u"scanner"_s);
        QCOMPARE(infoRows.first().value(u"context"_s).toObject(),
                 (QJsonObject{{u"reason"_s, u"ignored ≥3d, 1 waiting"_s}}));
        QCOMPARE(m_apns->requests().size(), 1);
        QVERIFY(newLog().contains(u"Inactivity pause ENGAGED — 1 items waiting, no activity ≥3d."_s));
    }

    void pausedOrSignedOutAsksNothing()
    {
        PendingItem waiting;
        waiting.id = QUuid::createUuid();
        waiting.status = u"pending"_s;
        waiting.createdAt = clock().now().addDays(-10);
        m_state->setPendingItems({waiting});
        // The first check runs signed out with a ten-day-old item, and the second runs signed in
        // but already paused. The empty review_outcomes request list covers both checks, and the
        // request count covers the second.
        QCoro::waitFor(m_state->checkInactivityPause()); // signed out
        signIn();
        m_state->setScanPaused(true);
        const qsizetype before = m_auth->http().requests().size();
        QCoro::waitFor(m_state->checkInactivityPause());

        QCOMPARE(m_auth->http().requests().size(), before);
        QVERIFY(m_store->requests(u"review_outcomes"_s).isEmpty());
    }

    void readiness()
    {
        // Three issues are set up: Full Disk Access missing, no autostart entry and sleep while
        // idle. The list is expected in that order, with Full Disk Access as the top issue.
        m_state->setNeedsFDA(true);
        SleepSettings sleepy;
        sleepy.sleepsWhileIdle = true;
        m_state->setPowerSnapshot(sleepy);
        using Issue = MacReadiness::Issue;

        QCOMPARE(m_state->readinessIssues(),
                 (QList<Issue>{Issue::fdaMissing(), Issue::loginItemDisabled(), Issue::sleepsWhileIdle(false)}));
        QCOMPARE(m_state->topReadinessIssue(), std::optional<Issue>(Issue::fdaMissing()));
        QVERIFY(m_state->readinessSummaryForOnboarding());
        QCOMPARE(m_state->keepAwakeStatusText(), std::nullopt);

        // Only low-severity issues: nothing to show at the top.
        m_state->setNeedsFDA(false);
        // Without Full Disk Access, only the login item and sleep issues remain, and neither is
        // shown as the top issue or in the onboarding summary.
        QCOMPARE(m_state->readinessIssues().size(), 2);
        QCOMPARE(m_state->topReadinessIssue(), std::nullopt);
        QVERIFY(!m_state->readinessSummaryForOnboarding());

        // Registering the app turns the login item on, and an unknown (nullopt) sleep setting
        // raises no issue, so the list ends empty.
        QCOMPARE(LoginItemService::registerApp(), LoginItemService::UIState::on);
        sleepy.sleepsWhileIdle = std::nullopt;
        m_state->setPowerSnapshot(sleepy);
        QCOMPARE(m_state->readinessIssues(), QList<Issue>());
    }
};

VELMO_TEST_CLASS(PauseReadinessTest)

} // namespace velmo::test

#include "pause_readiness_test.moc"
