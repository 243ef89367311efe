/*
 * Tests the away state store's three guarantees. It starts from the saved away switch and end
 * time. sync emits isOnChanged or endsAtChanged only when that value really changes. shared()
 * returns one instance that lives on the main thread even when first reached from a worker.
 */
#include "away/away_state_store.h"

#include "foundation/settings/velmo_settings.h"

#include "test_case.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QThread>

using namespace velmo;

namespace {

// Fixed UTC instant used as the away end.
const QDateTime fivePm(QDate(2026, 1, 15), QTime(17, 0), Qt::UTC);

VelmoSettings awayUntil(std::optional<QDateTime> endsAt)
{
    // Defaults with only the switch and end overridden; a nullopt end means no end time.
    VelmoSettings settings = VelmoSettings::defaults();
    settings.awayModeEnabled = true;
    settings.awayEndsAt = endsAt;
    return settings;
}

} // namespace

class AwayStateStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void startsFromTheStoredSettings();
    void syncPublishesOnlyRealChanges();
    void sharedIsOneMainThreadObject();
};

void AwayStateStoreTest::startsFromTheStoredSettings()
{
    const AwayStateStore fresh;
    QCOMPARE(fresh.isOn(), false);
    QCOMPARE(fresh.endsAt(), std::nullopt);

    VelmoSettings::save(awayUntil(fivePm));
    const AwayStateStore store;
    QCOMPARE(store.isOn(), true);
    QCOMPARE(store.endsAt(), std::optional(fivePm));
    // Reads through the meta-object too, so the Qt properties must expose the same values as the
    // getters.
    QCOMPARE(store.property("isOn").toBool(), true);
    QCOMPARE(store.property("endsAt").value<std::optional<QDateTime>>(), std::optional(fivePm));
}

void AwayStateStoreTest::syncPublishesOnlyRealChanges()
{
    VelmoSettings::save(awayUntil(fivePm));
    AwayStateStore store;
    QSignalSpy isOnSpy(&store, &AwayStateStore::isOnChanged);
    QSignalSpy endsAtSpy(&store, &AwayStateStore::endsAtChanged);

    // Unchanged, and the same instant written in another zone.
    store.sync(VelmoSettings::load());
    // The Tokyo-zone value is the same instant as fivePm. No signal follows, so end times are
    // compared as instants, not by zone.
    store.sync(awayUntil(fivePm.toTimeZone(QTimeZone("Asia/Tokyo"))));
    QCOMPARE(isOnSpy.size(), 0);
    QCOMPARE(endsAtSpy.size(), 0);

    // Off, end kept: only the switch moves.
    VelmoSettings off = awayUntil(fivePm);
    off.awayModeEnabled = false;
    // Only the switch flips: isOnChanged fires once, carrying false.
    store.sync(off);
    QCOMPARE(isOnSpy.size(), 1);
    QCOMPARE(isOnSpy.at(0).at(0).toBool(), false);
    QCOMPARE(endsAtSpy.size(), 0);

    // End cleared.
    off.awayEndsAt.reset();
    // Now the end goes from set to unset: endsAtChanged reaches 1 while isOnChanged stays at 1.
    store.sync(off);
    QCOMPARE(endsAtSpy.size(), 1);
    QCOMPARE(store.endsAt(), std::nullopt);
    QCOMPARE(isOnSpy.size(), 1);

    // Back on with a new end: one signal each.
    store.sync(awayUntil(fivePm.addSecs(3600)));
    QCOMPARE(isOnSpy.size(), 2);
    QCOMPARE(endsAtSpy.size(), 2);
    QCOMPARE(store.isOn(), true);
    QCOMPARE(store.endsAt(), std::optional(fivePm.addSecs(3600)));
}

// First asked for from a worker thread, the store still belongs to the main
// thread, and every later access returns the same object.
void AwayStateStoreTest::sharedIsOneMainThreadObject()
{
    AwayStateStore *fromWorker = nullptr;
    // The worker's lambda is the first caller of shared() in this test.
    QThread *worker = QThread::create([&fromWorker] { fromWorker = &AwayStateStore::shared(); });
    worker->start();
    // Fails the test if the worker has not finished within 5000 ms.
    QVERIFY(worker->wait(5000));
    delete worker;

    QCOMPARE(&AwayStateStore::shared(), fromWorker);
    // Even though a worker created it, the object's thread affinity is the application's main
    // thread.
    QCOMPARE(AwayStateStore::shared().thread(), QCoreApplication::instance()->thread());
}

VELMO_TEST_CLASS(AwayStateStoreTest)

#include "away_state_store_test.moc"
