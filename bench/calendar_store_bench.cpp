#include "mac/calendar/event_kit_service.h"
#include "platform/calendar/ical_calendar_store.h"

#include "ics_fixture.h"

#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace velmo;
using test::IcsFixture;

namespace {

constexpr int itemCount = 5000;
constexpr int listCount = 10;

// A reminder as sync tools write them: due date, notes, priority, an alarm.
QByteArray reminderText(int i)
{
    QByteArray todo = IcsFixture::todo(QStringLiteral("item-%1").arg(i), QStringLiteral("Follow up with client %1").arg(i),
                                       {QStringLiteral("DUE:202602%1T093000").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                        QStringLiteral("DESCRIPTION:Asked about the invoice in a message on Monday"),
                                        QStringLiteral("PRIORITY:%1").arg(i % 10), QStringLiteral("CREATED:20260110T080000Z"),
                                        QStringLiteral("STATUS:NEEDS-ACTION")});
    todo.insert(todo.lastIndexOf("END:VTODO"), "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
    return IcsFixture::calendar(todo);
}

// 5,000 reminders spread over ten lists.
struct ItemRoot
{
    QTemporaryDir dir;
    ItemRoot()
    {
        IcsFixture fixture(dir.path());
        for (int list = 0; list < listCount; ++list)
            fixture.addFolder(QStringLiteral("list-%1").arg(list), QStringLiteral("List %1").arg(list), QStringLiteral("reminders"));
        for (int i = 0; i < itemCount; ++i)
            fixture.writeFile(QStringLiteral("list-%1").arg(i % listCount), QStringLiteral("item-%1.ics").arg(i), reminderText(i));
        // Files changed in the last two seconds are parsed on every read.
        QThread::sleep(3);
    }
};

ItemRoot &itemRoot()
{
    static ItemRoot root;
    return root;
}

} // namespace

// The pickers' inventory on the main thread: 30 folders, metadata only.
static void BM_CalendarInventory30Folders(benchmark::State &state)
{
    QTemporaryDir dir;
    IcsFixture fixture(dir.path());
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("folder-%1").arg(i);
        fixture.addFolder(id, QStringLiteral("Calendar %1").arg(i), i < 20 ? QStringLiteral("events") : QStringLiteral("reminders"),
                          QStringLiteral("#3366CC"));
        for (int item = 0; item < 20; ++item)
            fixture.writeFile(id, QStringLiteral("%1.ics").arg(item), reminderText(item));
    }
    const EventKitService service(std::make_shared<IcalCalendarStore>(dir.path()));
    service.calendarInventory(); // the own calendar and list are made once
    for (auto _ : state)
        benchmark::DoNotOptimize(service.calendarInventory());
}
BENCHMARK(BM_CalendarInventory30Folders)->Unit(benchmark::kMillisecond);

// Reading every reminder with nothing cached yet.
static void BM_FirstLoad5000Items(benchmark::State &state)
{
    const QString root = itemRoot().dir.path();
    for (auto _ : state) {
        IcalCalendarStore store(root);
        const QList<CalendarStore::Reminder> all = store.reminders({});
        if (all.size() != itemCount)
            state.SkipWithError("wrong item count");
    }
}
BENCHMARK(BM_FirstLoad5000Items)->Unit(benchmark::kMillisecond);

// Reading every reminder again when no file changed.
static void BM_ReloadUnchanged5000Items(benchmark::State &state)
{
    IcalCalendarStore store(itemRoot().dir.path());
    store.reminders({});
    for (auto _ : state) {
        const QList<CalendarStore::Reminder> all = store.reminders({});
        if (all.size() != itemCount)
            state.SkipWithError("wrong item count");
    }
}
BENCHMARK(BM_ReloadUnchanged5000Items)->Unit(benchmark::kMillisecond);

// A first read of a folder of 100 reminders beside a file of one 16 MB line.
// That file is read once to measure its lines but never parsed (parsed, it
// would take minutes): the read costs the 100 plus reading 16 MB.
static void BM_FirstLoadBesideA16MbLine(benchmark::State &state)
{
    QTemporaryDir dir;
    IcsFixture fixture(dir.path());
    fixture.addFolder(QStringLiteral("list"), QStringLiteral("List"), QStringLiteral("reminders"));
    for (int i = 0; i < 100; ++i)
        fixture.writeFile(QStringLiteral("list"), QStringLiteral("item-%1.ics").arg(i), reminderText(i));
    if (state.range(0))
        fixture.writeFile(QStringLiteral("list"), QStringLiteral("huge.ics"),
                          "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nDESCRIPTION:" + QByteArray(16 << 20, 'x'));
    for (auto _ : state) {
        IcalCalendarStore store(dir.path(), {.log = [](const QString &) {}});
        if (store.reminders({}).size() != 100)
            state.SkipWithError("wrong item count");
    }
}
BENCHMARK(BM_FirstLoadBesideA16MbLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
