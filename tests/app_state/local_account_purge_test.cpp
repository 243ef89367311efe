/*
 * Tests the purge of per-account local data and the guarded access to the app-group defaults
 * suite. Each test installs an access hook through setGroupDefaultsAccessForTesting, and tearDown
 * clears it with std::nullopt so the next test starts with default access. countOpens wraps the
 * real suite so the fixture can count opens or simulate a suite that will not open. The tests
 * check that only the listed keys are removed, that a failed open is counted once and the suite is
 * skipped afterwards, that a body runs on a separate named thread, and that a body past its time
 * limit yields nullopt and turns access off.
 */
#include "app_state/rules/local_account_purge.h"

#include "foundation/settings/app_group_defaults_guard.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo::test {

// What a sign-out or account deletion removes from this machine, and the
// guarded app-group access it goes through.
class LocalAccountPurgeTest : public TestCase
{
    Q_OBJECT

private:
    // Counts calls to the hook installed by countOpens. setUp zeroes it so each test counts from
    // zero.
    int m_opens = 0;

    void setUp() override { m_opens = 0; }
    void tearDown() override { setGroupDefaultsAccessForTesting(std::nullopt); }

    // The real suite, counting how often it is opened; none when broken.
    void countOpens(bool broken)
    {
        // The hook captures this, so every time the guard asks for the suite, m_opens goes up.
        // Returning nullptr when broken makes the suite look unopenable.
        setGroupDefaultsAccessForTesting(GroupDefaultsAccess{[this, broken]() -> DefaultsStore * {
            ++m_opens;
            return broken ? nullptr : DefaultsStore::suite(QLatin1String(appGroupSuiteName));
        }});
    }

    // Dereferences the suite without a check, so it relies on the suite opening under test.
    static DefaultsStore &group() { return *DefaultsStore::suite(QLatin1String(appGroupSuiteName)); }

private slots:
    void removesThePerAccountKeysOnly()
    {
        DefaultsStore &defaults = DefaultsStore::standard();
        const QStringList keys = perAccountDefaultsKeys();
        // 18 is also the count the purge writes to its log line, so adding a key to the list
        // changes both checks.
        QCOMPARE(keys.size(), 18);
        for (const QString &key : keys)
            defaults.setValue(key, u"kept by the account"_s);
        // These keys are outside the per-account list and act as controls that must survive.
        // widget.snapshot.v1 is the one group key expected to go, matching "1 group key(s)".
        defaults.setValue(u"velmo.settings.v1"_s, QByteArray("{}"));
        defaults.setValue(u"mac.lastTab"_s, u"review"_s);
        group().setValue(u"widget.snapshot.v1"_s, QByteArray("{}"));
        group().setValue(u"handoff.other"_s, 1);

        purgeLocalAccountData(u"sign_out"_s);

        for (const QString &key : keys)
            QVERIFY2(!defaults.contains(key), qPrintable(key));
        QVERIFY(keys.contains(u"velmoplus.seeded.v2"_s));
        QVERIFY(defaults.contains(u"velmo.settings.v1"_s));
        QVERIFY(defaults.contains(u"mac.lastTab"_s));
        QVERIFY(!group().contains(u"widget.snapshot.v1"_s));
        QVERIFY(group().contains(u"handoff.other"_s));
        QVERIFY(debugLogLines().last().endsWith(u"Local account data purged (sign_out): 18 keys + 1 group key(s)"_s));
    }

    void unopenableSuiteIsReportedOnceAndSkippedAfter()
    {
        // With the broken hook the group suite never opens, yet the standard keys below are still
        // removed.
        countOpens(true);
        DefaultsStore::standard().setValue(u"commitments.v1"_s, 1);
        purgeLocalAccountData(u"account_deleted"_s);
        QCOMPARE(m_opens, 1);
        QVERIFY(groupDefaultsGuard().disabled);
        QVERIFY(groupDefaultsGuard().reported);
        QVERIFY(!DefaultsStore::standard().contains(u"commitments.v1"_s));
        // The line still reports 18 keys and 1 group key, although only one key was set and the
        // group was unreachable. The reported figures therefore come from the key lists, not from
        // what was found.
        QVERIFY(debugLogLines().last().endsWith(u"Local account data purged (account_deleted): 18 keys + 1 group key(s)"_s));

        purgeLocalAccountData(u"sign_out"_s);
        // The count stays at 1 because, once the guard is disabled, the purge does not call the
        // hook again.
        QCOMPARE(m_opens, 1);
        QVERIFY(debugLogLines().last().endsWith(u"Local account data purged (sign_out): 18 keys + 1 group key(s)"_s));
    }

    void bodyRunsOnItsOwnNamedThread()
    {
        countOpens(false);
        QString name;
        uint stack = 0;
        bool elsewhere = false;
        const QThread *caller = QThread::currentThread();
        // withGroupDefaults hands back the body's result wrapped in an optional. The lambda
        // records the thread it ran on for the checks below.
        const std::optional<bool> answer = withGroupDefaults(u"probe"_s, [&](DefaultsStore &) {
            name = QThread::currentThread()->objectName();
            stack = QThread::currentThread()->stackSize();
            elsewhere = QThread::currentThread() != caller;
            return false;
        });
        QCOMPARE(answer, std::optional(false));
        QCOMPARE(name, u"GroupDefaults.probe"_s);
        // 512 KiB stack.
        QCOMPARE(stack, 512u * 1024u);
        QVERIFY(elsewhere);
        // Ready again for the next access.
        QCOMPARE(withGroupDefaults(u"again"_s, [](DefaultsStore &) { return true; }), std::optional(true));
    }

    void stalledBodyReturnsAtTheLimitAndDisablesAccess()
    {
        // The second member sets a 50 ms limit on how long withGroupDefaults waits for the body.
        setGroupDefaultsAccessForTesting(
            GroupDefaultsAccess{[] { return DefaultsStore::suite(QLatin1String(appGroupSuiteName)); }, 50ms});
        // These are shared_ptrs captured by value, so the body still owns them after
        // withGroupDefaults has returned while the body is blocked.
        auto release = std::make_shared<QSemaphore>();
        auto started = std::make_shared<QSemaphore>();
        auto stalled = std::make_shared<QThread *>(nullptr);
        const std::optional<bool> answer = withGroupDefaults(u"stall"_s, [release, started, stalled](DefaultsStore &) {
            *stalled = QThread::currentThread();
            started->release();
            release->acquire();
            return true;
        });
        // The body is still blocked on release, so the call gives up at the 50 ms limit and
        // returns nullopt.
        QCOMPARE(answer, std::nullopt);
        QVERIFY(groupDefaultsGuard().disabled);

        bool ran = false;
        // With access disabled the body never runs, so ran stays false.
        QCOMPARE(withGroupDefaults(u"later"_s, [&](DefaultsStore &) { return ran = true; }), std::nullopt);
        QVERIFY(!ran);

        // The stalled thread ends, and is gone, before the test does: what it
        // stores is read by nobody.
        QVERIFY(started->tryAcquire(1, 5000));
        // QPointer becomes null once the QThread object is destroyed. QTRY_VERIFY below therefore
        // waits until the stalled thread has finished and been cleaned up.
        const QPointer<QThread> thread(*stalled);
        release->release();
        QTRY_VERIFY(thread.isNull());
    }
};

VELMO_TEST_CLASS(LocalAccountPurgeTest)

} // namespace velmo::test

#include "local_account_purge_test.moc"
