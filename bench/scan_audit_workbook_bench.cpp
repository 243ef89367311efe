/*
 * Builds one audit run of 20,000 rows shaped like a busy week and times ScanAuditWorkbook::build
 * on it. It reports the workbook's size in MB and the bytes produced per second.
 */
#include "diagnostics/scan_audit_workbook.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// A busy user's 7-day window: 20,000 audited messages, each with about 2 KB
// of thread context (some of it not ASCII), about 50 MB of workbook.
ScanAuditWorkbook busyWeek()
{
    ScanAuditWorkbook run;
    run.now = QDateTime(QDate(2026, 1, 15), QTime(9, 30), QTimeZone::utc());
    run.start = run.now.addDays(-7);
    run.windowHours = 168;
    run.engineLabel = u"Claude (your key)"_s;
    run.contactsStatus = u"authorized"_s;
    run.contactsAuthorized = true;

    QStringList context;
    // Twenty lines shared by every row, with the minute zero-padded (18:00 to 18:19). They include
    // &, < and > and characters outside ASCII.
    for (int line = 0; line < 20; ++line)
        context << u"[2026-01-14 18:%1] Ann: Can we move the dentist to Thursday & bring the <forms>? Café ✓ %2"_s
                       .arg(line, 2, 10, QChar(u'0'))
                       .arg(line);
    for (int i = 0; i < 20'000; ++i) {
        ScanAudit::Row row;
        row.messageText = u"Could you pick up the dry cleaning before 6? #%1"_s.arg(i);
        row.senderDisplay = u"Ann Example"_s;
        row.senderResolution = ScanAudit::SenderResolution::contact;
        row.rawHandle = u"+15551234567"_s;
        // Rows are 30 s apart, so the last row, i = 19,999, lands 599,970 s after start, inside
        // the 604,800 s week.
        row.timestamp = run.start.addSecs(i * 30);
        row.threadType = u"Group \"Family\" (Ann Example, Bob Example)"_s;
        // Every third row is flagged; the others are skipped as below confidence.
        row.decision = i % 3 == 0 ? ScanAudit::Decision::flagged : ScanAudit::Decision::skipped;
        row.suggestedTitle = u"Pick up dry cleaning"_s;
        row.suggestedDate = u"2026-01-15"_s;
        row.suggestedTime = u"18:00"_s;
        row.actionType = u"task"_s;
        row.category = u"Personal"_s;
        row.reason = i % 3 == 0 ? ScanAudit::Reason::flagged : ScanAudit::Reason::belowConfidence;
        // Cycles from 0.50 to 0.99 every 50 rows.
        row.confidence = 0.5 + (i % 50) / 100.0;
        // Rows pair into units: i = 0 and 1 share unit 1, and i = 2 and 3 share unit 2, matching
        // groupedCount.
        row.threadUnitID = i / 2 + 1;
        row.groupedCount = 2;
        row.context = context;
        row.judgedBy = ExtractedAction::Judge::Model;
        run.rows << row;
    }
    run.messages = run.units = int(run.rows.size());
    return run;
}

void BM_ScanAuditWorkbook_BusyWeek(benchmark::State &state)
{
    const ScanAuditWorkbook run = busyWeek();
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto built = run.build();
        // A refused build stops the benchmark at once.
        if (!built.ok()) {
            state.SkipWithError("the workbook was refused");
            return;
        }
        bytes = built.value().data.size();
        benchmark::DoNotOptimize(bytes);
    }
    // The size of the last build; every build uses the same input.
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK(BM_ScanAuditWorkbook_BusyWeek)->Unit(benchmark::kMillisecond);
