#include "screens/review/away_log_delegate.h"
#include "screens/review/away_log_model.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// A busy week's window: 2,000 rows of every status, a third of them from
// numbers not in Contacts, newest trigger first.
QList<AwayLogModel::Row> windowRows(bool uniqueDetails)
{
    const QStringList statuses{u"skipped"_s, u"skipped"_s, u"skipped"_s, u"sent"_s, u"failed"_s, u"unconfirmed"_s,
                               u"blocked"_s, u"pending"_s};
    const QStringList reasons{u"not in contacts"_s, AwayLogModel::filterMissReason(), u"group chat"_s,
                              u"message older than your freshness window"_s};
    const QDateTime newest(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    QList<AwayLogModel::Row> rows;
    for (int i = 0; i < 2000; ++i) {
        AwayLogModel::Row row;
        row.handle = u"+1555%1"_s.arg(100000 + i);
        if (i % 3)
            row.display_name = u"Contact %1"_s.arg(i % 400);
        row.contact_key = row.display_name.value_or(row.handle);
        row.trigger_message_at = newest.addSecs(-90 * i);
        row.status = statuses.at(i % statuses.size());
        if (row.status == u"skipped") {
            row.reason = reasons.at(i % reasons.size());
            row.would_qualify = i % 2 == 0;
            row.detail = *row.reason + u" — WOULD OTHERWISE QUALIFY (ceiling 25, 7-day count %1)"_s.arg(uniqueDetails ? i : 4);
        } else {
            row.body = u"Back Monday\n\nAutomatic reply — sent by velmo.app."_s;
            row.detail = u"SENT BY YOU from the away log"_s;
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

// Regrouping a loaded window into the list and drawing it, as every load of
// the away log (and every manual send's reload) does: the model rebuilt, every
// entry measured by the list's layout, the first screen painted. The first
// argument gives every row its own detail text and a fresh delegate each
// time, so nothing measured before helps (the sheet's first load at worst).
// Target: at most 100 ms.
static void BM_AwayLogGroupAndShow2000(benchmark::State &state)
{
    const bool cold = state.range(0) != 0;
    const QList<AwayLogModel::Row> rows = windowRows(cold);
    QSet<QString> repliedToday;
    for (int i = 0; i < rows.size(); i += 7)
        repliedToday.insert(rows.at(i).contact_key);

    AwayLogModel model;
    AwayLogDelegate delegate;
    QListView list;
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.resize(580, 400);
    list.show();
    QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            list.setItemDelegate(new AwayLogDelegate(&list));
            state.ResumeTiming();
        }
        model.setRows(rows, repliedToday);
        list.doItemsLayout();
        QPainter painter(&frame);
        list.viewport()->render(&painter);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["entries"] = model.rowCount();
}
BENCHMARK(BM_AwayLogGroupAndShow2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
