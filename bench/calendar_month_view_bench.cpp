#include "screens/tasks/calendar_month_view.h"

#include "foundation/time/clock.h"

#include <QApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// A busy month: 300 own events and 2,000 calendar entries spread over its
// days, with all-day ones, five calendar colours and a bad one.
struct BusyMonth
{
    QList<CalEvent> own;
    QList<CalEvent> store;

    BusyMonth()
    {
        const QTimeZone zone = Clock::current().timeZone();
        const QDate today = Clock::current().localNow().date();
        const QDate first(today.year(), today.month(), 1);
        const int days = first.daysInMonth();
        const QStringList colours{u"#FF3B30"_s, u"#34C759"_s, u"#007AFF"_s, u"#FF9500"_s, u"#AF52DE"_s, u"#XYZ"_s};
        for (int i = 0; i < 300; ++i) {
            CalEvent entry;
            entry.id = QUuid::createUuid().toString();
            entry.title = u"Own event %1"_s.arg(i);
            entry.day = first.addDays(i % days).startOfDay(zone);
            entry.timeLabel = u"%1:30"_s.arg(8 + i % 10, 2, 10, QLatin1Char('0'));
            entry.minutes = (8 + i % 10) * 60 + 30;
            entry.isVelmo = true;
            own.append(entry);
        }
        for (int i = 0; i < 2000; ++i) {
            CalEvent entry;
            entry.id = QUuid::createUuid().toString();
            entry.title = u"Calendar entry %1"_s.arg(i);
            entry.day = first.addDays(i % days).startOfDay(zone);
            if (i % 7 == 0) {
                entry.timeLabel = u"All day"_s;
            } else {
                entry.timeLabel = u"%1:05 AM"_s.arg(1 + i % 11);
                entry.minutes = (1 + i % 11) * 60 + 5;
            }
            entry.colorHex = colours.at(i % colours.size());
            store.append(entry);
        }
    }
};

CalendarMonthView::Sources sourcesOf(const QList<CalEvent> &store)
{
    CalendarMonthView::Sources sources;
    sources.isOn = [](const QString &) { return true; };
    sources.loadEntries = [store](QDateTime, QDateTime) -> QCoro::Task<QList<CalEvent>> { co_return store; };
    return sources;
}

} // namespace

// One load of the store's entries ending: grouped by day, the 42 cells'
// dots and the selected day's list rebuilt. Target: at most 5 ms.
static void BM_CalendarMonthLoad(benchmark::State &state)
{
    const BusyMonth month;
    CalendarMonthView view(sourcesOf(month.store));
    view.setVelmoEvents(month.own);
    view.resize(760, 700);
    view.show();
    for (auto _ : state) {
        view.bumpReload();
        benchmark::DoNotOptimize(view.appleEntries().size());
    }
}
BENCHMARK(BM_CalendarMonthLoad)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Paging to the next month and back: both loads end at once. Target: at most
// 5 ms per page.
static void BM_CalendarMonthPage(benchmark::State &state)
{
    const BusyMonth month;
    CalendarMonthView view(sourcesOf(month.store));
    view.setVelmoEvents(month.own);
    view.resize(760, 700);
    view.show();
    int direction = 1;
    for (auto _ : state) {
        view.shiftMonth(direction);
        direction = -direction;
        benchmark::DoNotOptimize(view.month());
    }
}
BENCHMARK(BM_CalendarMonthPage)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A click on another day: the cells and the day's list of about 75 rows.
// Target: at most 5 ms.
static void BM_CalendarMonthSelectDay(benchmark::State &state)
{
    const BusyMonth month;
    CalendarMonthView view(sourcesOf(month.store));
    view.setVelmoEvents(month.own);
    view.resize(760, 700);
    view.show();
    const QDate first(view.month().year(), view.month().month(), 1);
    int day = 0;
    for (auto _ : state) {
        view.selectDay(first.addDays(day));
        day = (day + 1) % 28;
        benchmark::DoNotOptimize(view.dayEntries().size());
    }
}
BENCHMARK(BM_CalendarMonthSelectDay)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
