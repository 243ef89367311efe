#include "extraction/ledgers/waiting_on_ledger.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());

QString number(int i)
{
    return QStringLiteral("+1555%1").arg(1000000 + i * 37, 7, 10, QLatin1Char('0'));
}

// A full ledger: 300 asks to 150 contacts, e-mail and phone, all open.
QList<WaitingOn> fullLedger()
{
    QList<WaitingOn> ledger;
    for (int i = 0; i < 300; ++i) {
        WaitingOn entry;
        entry.id = QUuid::createUuid();
        entry.sourceGUID = QStringLiteral("p:0/%1").arg(900000 + i);
        entry.ask = QStringLiteral("Did you get a chance to look at the proposal for the spring budget? #%1").arg(i);
        entry.contact = QStringLiteral("Sam");
        entry.contactHandle = i % 5 == 0 ? QStringLiteral("person%1@example.com").arg(i % 150) : number(i % 150);
        entry.evidence = QStringLiteral("Sam, did you get a chance to look at the proposal for the spring budget?");
        entry.createdAt = start.addSecs(i * 60);
        ledger.append(entry);
    }
    return ledger;
}

// One scan's inbound units: 500 replies, a tenth from the ledger's contacts.
QList<QPair<std::optional<QString>, QDateTime>> inboundUnits()
{
    QList<QPair<std::optional<QString>, QDateTime>> replies;
    for (int i = 0; i < 500; ++i) {
        const QString handle = i % 10 == 0 ? number(i % 150) : number(1000 + i);
        replies.append({handle, start.addDays(1).addSecs(i)});
    }
    return replies;
}

} // namespace

// Reply marking once per inbound unit, each call loading the ledger and
// saving it when it closed an ask. Target: 500 units in at most 50 ms.
static void BM_MarkRepliedPerUnit(benchmark::State &state)
{
    const QList<WaitingOn> ledger = fullLedger();
    const auto replies = inboundUnits();
    for (auto _ : state) {
        state.PauseTiming();
        WaitingOnLedger::saveAll(ledger);
        state.ResumeTiming();
        for (const auto &[handle, date] : replies)
            WaitingOnLedger::markReplied(handle, date);
    }
    state.SetItemsProcessed(state.iterations() * replies.size());
}
BENCHMARK(BM_MarkRepliedPerUnit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same 500 units marked as one page: one load, at most one save.
static void BM_MarkRepliedPage(benchmark::State &state)
{
    const QList<WaitingOn> ledger = fullLedger();
    const auto replies = inboundUnits();
    for (auto _ : state) {
        state.PauseTiming();
        WaitingOnLedger::saveAll(ledger);
        state.ResumeTiming();
        WaitingOnLedger::markRepliedAll(replies);
    }
    state.SetItemsProcessed(state.iterations() * replies.size());
}
BENCHMARK(BM_MarkRepliedPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
