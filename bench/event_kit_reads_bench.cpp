#include "mac/calendar/event_kit_service.h"
#include "platform/calendar/ical_calendar_store.h"

#include "ics_fixture.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace velmo;
using test::IcsFixture;

namespace {

constexpr int itemCount = 5000;
constexpr int folderCount = 10; // five calendars, five lists

QString folderName(int i)
{
    return QStringLiteral("folder-%1").arg(i % folderCount);
}

bool holdsEvents(int i)
{
    return i % folderCount < folderCount / 2;
}

// Half events, half reminders, all in February 2026 at times of day that
// rarely repeat: the month the calendar screen shows.
QByteArray itemText(int i)
{
    const QString when = QStringLiteral("202602%1T%2%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(7 + i % 12, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
    const QString uid = QStringLiteral("item-%1").arg(i);
    const QString title = QStringLiteral("Meeting with client %1").arg(i);
    if (holdsEvents(i))
        return IcsFixture::calendar(IcsFixture::event(uid, title,
                                                      {QStringLiteral("DTSTART:") + when + QStringLiteral("00"),
                                                       QStringLiteral("DURATION:PT1H"),
                                                       QStringLiteral("DESCRIPTION:Agenda sent the day before"),
                                                       QStringLiteral("LOCATION:Room 4")}));
    QByteArray todo = IcsFixture::todo(uid, title,
                                       {QStringLiteral("DUE:") + when + QStringLiteral("00"),
                                        QStringLiteral("DESCRIPTION:Asked about the invoice in a message on Monday"),
                                        QStringLiteral("PRIORITY:%1").arg(i % 10), QStringLiteral("CREATED:20260110T080000Z"),
                                        QStringLiteral("STATUS:NEEDS-ACTION")});
    todo.insert(todo.lastIndexOf("END:VTODO"), "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
    return IcsFixture::calendar(todo);
}

struct MixedRoot
{
    QTemporaryDir dir;
    QSet<QString> calendars;
    QSet<QString> lists;
    MixedRoot()
    {
        IcsFixture fixture(dir.path());
        for (int i = 0; i < folderCount; ++i) {
            fixture.addFolder(folderName(i), QStringLiteral("Folder %1").arg(i),
                              holdsEvents(i) ? QStringLiteral("events") : QStringLiteral("reminders"), QStringLiteral("#3366CC"));
            (holdsEvents(i) ? calendars : lists).insert(folderName(i));
        }
        for (int i = 0; i < itemCount; ++i)
            fixture.writeFile(folderName(i), QStringLiteral("item-%1.ics").arg(i), itemText(i));
        // The store parses files changed in the last two seconds on every
        // read; a calendar the screen revisits has been still for longer.
        QThread::sleep(3);
    }
};

} // namespace

// The calendar screen's visit: a forced reload, then every event and due
// reminder of the month, merged.
static void BM_CalendarEntriesMonthOf5000Items(benchmark::State &state)
{
    MixedRoot root;
    const EventKitService service(std::make_shared<IcalCalendarStore>(root.dir.path()));
    const QDateTime from(QDate(2026, 2, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc());
    // The first visit parses every file; the ones after reuse what is unchanged.
    QCoro::waitFor(service.calendarEntries(from, to, root.calendars, root.lists, true));
    for (auto _ : state) {
        const QList<EventKitService::AppleCalendarEvent> entries =
            QCoro::waitFor(service.calendarEntries(from, to, root.calendars, root.lists, true));
        if (entries.size() != itemCount)
            state.SkipWithError("wrong entry count");
    }
}
// The read runs on the thread pool: wall time is what the screen waits.
BENCHMARK(BM_CalendarEntriesMonthOf5000Items)->Unit(benchmark::kMillisecond)->UseRealTime();
