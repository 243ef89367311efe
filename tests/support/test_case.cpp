#include "test_case.h"

#include "fake_secret_store.h"
#include "manual_clock.h"
#include "test_environment.h"

#include <QTest>
#include <QThreadPool>
#include <QTimeZone>

namespace velmo::test {

namespace {

// Generous: a loaded machine may be slow to finish a test's last pool work.
constexpr int poolDrainLimitMs = 30000;

// Worker threads of a test may still be inside a fake when it ends, so the
// fakes of finished tests live until the process exits.
QList<FakeSecretStore *> &retiredStores()
{
    static auto *stores = new QList<FakeSecretStore *>; // never destroyed
    return *stores;
}

QList<ManualClock *> &retiredClocks()
{
    static auto *clocks = new QList<ManualClock *>; // never destroyed
    return *clocks;
}

} // namespace

TestCase::TestCase() = default;
TestCase::~TestCase() = default;

FakeSecretStore &TestCase::secrets()
{
    Q_ASSERT(m_secrets);
    return *m_secrets;
}

ManualClock &TestCase::clock()
{
    Q_ASSERT(m_clock);
    return *m_clock;
}

void TestCase::init()
{
    resetProcessState();
    repointFeeds();
    m_secrets = new FakeSecretStore;
    retiredStores().append(m_secrets);
    SecretStore::setInstance(m_secrets);
    m_clock = new ManualClock(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    retiredClocks().append(m_clock);
    Clock::setCurrent(m_clock);
    setUp();
}

void TestCase::cleanup()
{
    tearDown();
    m_secrets->release(Keychain::DataProtection);
    m_secrets->release(Keychain::Legacy);
    // A test that pointed a feed at its own fake may have cleared the
    // address; late work must still find a local one.
    repointFeeds();
    // What a test started on the thread pool ends with it: once the test has
    // ended nothing of it may run, or log through the test's logger.
    QThreadPool *pool = QThreadPool::globalInstance();
    QVERIFY2(QTest::qWaitFor([pool] { return pool->waitForDone(10); }, poolDrainLimitMs),
             "work on the thread pool outlived the test");
}

} // namespace velmo::test
