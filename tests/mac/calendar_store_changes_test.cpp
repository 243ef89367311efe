#include "mac/calendar/event_kit_service.h"
#include "platform/calendar/calendar_store_changes.h"
#include "platform/calendar/ical_calendar_store.h"

#include "ics_fixture.h"
#include "in_memory_calendar_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

using namespace velmo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::IcsFixture;
using test::InMemoryCalendarStore;

namespace {

QByteArray eventFile(const QString &uid)
{
    return IcsFixture::calendar(IcsFixture::event(uid, u"Standup"_s, {u"DTSTART:20260115T090000Z"_s,
                                                                       u"DTEND:20260115T093000Z"_s}));
}

} // namespace

class CalendarStoreChangesTest : public test::TestCase
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    void setUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VELMO_CALENDARS_DIR", QFile::encodeName(root()));
    }
    void tearDown() override
    {
        qunsetenv("VELMO_CALENDARS_DIR");
        m_dir.reset();
    }

    QString root() const { return m_dir->path() + u"/calendars"_s; }

    // Waits, bounded, until the folder watch has started settling a burst.
    bool settling() { return QTest::qWaitFor([this] { return clock().nextDue().has_value(); }, 5000); }

private slots:
    void inMemoryWritesAnnounceOnTheMainThread()
    {
        auto store = std::make_shared<InMemoryCalendarStore>();
        const EventKitService service(store);
        // Nobody listens yet: writes announce nothing and need no notice.
        const QString work = store->addCalendar({.title = u"Work"_s});

        QList<QThread *> threads;
        connect(service.changes(), &CalendarStoreChanges::changed, this,
                [&threads] { threads.append(QThread::currentThread()); });
        QCOMPARE(service.changes(), EventKitService(store).changes()); // copies share it

        store->addEvent({.calendarIdentifier = work, .title = u"Lunch"_s});
        QCOMPARE(threads.size(), 1);

        // A write on a worker thread arrives on the main one.
        QtConcurrent::run([store, work] { store->addReminder({.calendarIdentifier = work, .title = u"Pay"_s}); })
            .waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 2, 5000);
        QCOMPARE(threads.last(), QThread::currentThread());

        // A failed write changed nothing.
        store->setSaveError(CalendarStore::Error{u"disk full"_s});
        QVERIFY(!store->addEvent({.calendarIdentifier = work, .title = u"Gym"_s}));
        QCoreApplication::processEvents();
        QCOMPARE(threads.size(), 2);
    }

    void aBurstOfFileWritesIsAnnouncedOnce()
    {
        IcsFixture fixture(root());
        fixture.addFolder(u"work"_s, u"Work"_s, u"events"_s);
        const EventKitService service;
        QSignalSpy changed(service.changes(), &CalendarStoreChanges::changed);

        for (int i = 0; i < 5; ++i)
            fixture.writeFile(u"work"_s, u"e%1.ics"_s.arg(i), eventFile(u"e%1"_s.arg(i)));
        QVERIFY(settling());
        QCOMPARE(changed.size(), 0);
        clock().advance(IcalCalendarStore::settleInterval - 1ms);
        QCOMPARE(changed.size(), 0);
        clock().advance(1ms);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!clock().nextDue());

        // The store's own writes are seen the same way.
        QVERIFY(service.store().addEvent({.calendarIdentifier = u"work"_s, .title = u"Review"_s,
                                          .start = clock().now(), .end = clock().now().addSecs(600)}));
        QVERIFY(settling());
        clock().advance(IcalCalendarStore::settleInterval);
        QCOMPARE(changed.size(), 2);
    }

    void newFoldersAndALateRootAreWatched()
    {
        // No root yet: access was never asked for.
        const EventKitService service;
        QSignalSpy changed(service.changes(), &CalendarStoreChanges::changed);
        QVERIFY(service.store().requestFullAccess(CalendarStore::EntityType::Event).granted);
        QVERIFY(settling());
        clock().advance(IcalCalendarStore::settleInterval);
        QCOMPARE(changed.size(), 1);

        IcsFixture fixture(root());
        fixture.addFolder(u"home"_s, u"Home"_s, u"events"_s);
        QVERIFY(settling());
        clock().advance(IcalCalendarStore::settleInterval);
        QCOMPARE(changed.size(), 2);

        // The new folder is watched from then on.
        fixture.writeFile(u"home"_s, u"a.ics"_s, eventFile(u"a"_s));
        QVERIFY(settling());
        clock().advance(IcalCalendarStore::settleInterval);
        QCOMPARE(changed.size(), 3);
    }

    void changesBesideAMissingRootAreNotAnnounced()
    {
        const EventKitService service;
        QSignalSpy changed(service.changes(), &CalendarStoreChanges::changed);
        QFile other(m_dir->path() + u"/notes.txt"_s);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(settling());
        clock().advance(IcalCalendarStore::settleInterval);
        QCOMPARE(changed.size(), 0);
    }
};

VELMO_TEST_CLASS(CalendarStoreChangesTest)
#include "calendar_store_changes_test.moc"
