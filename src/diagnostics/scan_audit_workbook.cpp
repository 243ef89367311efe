/*
 * Turns what a scan audit collected into a two-sheet workbook and the run's output. build() gets
 * the audit sheet and the Summary sheet from auditSheet() and summarySheet(), hands both to the
 * XLSX writer, and copies the counts into ScanAuditRunner::Output with suggestedFilename() and
 * summaryLine(). The Summary sheet and the summary line read the same fields, so a count shown in
 * one matches the other. classifierText() and configuredPathLabel() turn the rows' judges and the
 * filter settings into one line of that sheet.
 */
#include "diagnostics/scan_audit_workbook.h"

#include "diagnostics/xlsx_workbook.h"
#include "foundation/time/clock.h"
#include "platform/access_steps.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Both bars are only printed on the Summary sheet; nothing in this file compares a confidence
// against them.
constexpr double heuristicBar = 0.9;
constexpr double surfaceFloor = 0.6;

// Two decimals with a dot whatever the locale: 0.75 gives "0.75" and 0.9 gives "0.90".
QString bar(double value)
{
    return QString::number(value, 'f', 2);
}

// One Summary row, with the label in column A and the value in column B.
QList<XLSXCell> labelled(const QString &label, const QString &value)
{
    return {XLSXCell::text(label), XLSXCell::text(value)};
}

} // namespace

QString ScanAuditWorkbook::configuredPathLabel() const
{
    switch (filterTier) {
    case AIFilterTier::smartFilter:
        return u"heuristic / Smart Filter (no AI)"_s;
    case AIFilterTier::appleIntelligence:
        return onDeviceModelAvailable ? u"Apple Intelligence (on-device)"_s
                                      : u"heuristic (Apple Intelligence unavailable)"_s;
    // With the user's own key (noCloudKey false) the label is engineLabel plus " — cloud,
    // guarded"; without one it falls back to the on-device model when that is available, else to
    // the heuristic.
    case AIFilterTier::cloudAI:
        if (!noCloudKey)
            return engineLabel + u" — cloud, guarded"_s;
        return onDeviceModelAvailable ? u"Apple Intelligence (on-device)"_s
                                      : u"heuristic (no key, no Apple Intelligence)"_s;
    }
    // Reached only for a tier value outside the enum's cases.
    return {};
}

QString ScanAuditWorkbook::classifierText() const
{
    int model = 0;
    int heuristic = 0;
    int gate = 0;
    for (const ScanAudit::Row &row : rows) {
        switch (row.judgedBy) {
        case ExtractedAction::Judge::Model:
            ++model;
            break;
        case ExtractedAction::Judge::Heuristic:
            ++heuristic;
            break;
        case ExtractedAction::Judge::Gate:
            ++gate;
            break;
        }
    }
    // For 0 model, 12 heuristic and 3 gate rows this reads "0 model · 12 heuristic · 3 gate (of 15
    // rows) — configured: …".
    QString text = u"%1 model · %2 heuristic · %3 gate (of %4 rows) — configured: %5"_s.arg(model)
                       .arg(heuristic)
                       .arg(gate)
                       .arg(rows.size())
                       .arg(configuredPathLabel());
    // The warning needs at least one heuristic row, so a run whose rows all came from the gate
    // gets none.
    if (model == 0 && heuristic > 0) {
        text += u"  ⚠️ THE MODEL JUDGED NOTHING — every non-gate row is the keyword filter"_s;
        if (onDeviceFailureCount >= 1)
            text += u" (on-device error: "_s + firstOnDeviceFailure.value_or(u"?"_s) + u')';
    }
    return text;
}

XLSXSheet ScanAuditWorkbook::auditSheet() const
{
    XLSXSheet sheet{u"Scan audit (%1h)"_s.arg(windowHours), {}};
    // One more than the rows, for the header that becomes spreadsheet row 1.
    sheet.rows.reserve(rows.size() + 1);
    sheet.rows.append(ScanAudit::headerRow());
    for (const ScanAudit::Row &row : rows)
        sheet.rows.append(row.cells());
    return sheet;
}

XLSXSheet ScanAuditWorkbook::summarySheet() const
{
    // The hint on granting access is added for any status other than exactly "authorized".
    const QString contactsHint = contactsStatus == u"authorized"_s
        ? QString()
        : u" — "_s + AccessSteps::contacts();
    const QString user = userName && !userName->isEmpty() ? *userName : u"(unknown)"_s;

    // The empty rows are blank spacers between the groups; labelled() keeps labels in column A and
    // values in column B.
    return XLSXSheet{
        u"Summary"_s,
        {
            {XLSXCell::text(u"Velmo — 24h scan audit (measurement only)"_s)},
            {XLSXCell::text(u"No Supabase writes · no cursor movement · production routing unchanged"_s)},
            {},
            labelled(u"Generated"_s, ScanAudit::formatTimestamp(now)),
            labelled(u"Window"_s, u"%1h  (%2 → %3)"_s.arg(windowHours)
                                      .arg(ScanAudit::formatTimestamp(start), ScanAudit::formatTimestamp(now))),
            labelled(u"User (for \"directed at me\" gate)"_s, user),
            {},
            labelled(u"Messages considered"_s, QString::number(messages)),
            labelled(u"Thread units (scored together)"_s, QString::number(units)),
            labelled(u"FLAGGED (rows)"_s, QString::number(flaggedRows)),
            labelled(u"SKIPPED (rows)"_s, QString::number(skippedRows)),
            labelled(u"Reactions/tapbacks in window (NOT considered — DB-level filter)"_s, QString::number(reactions)),
            {},
            labelled(u"Active filter (produced this sheet)"_s, engineLabel),
            labelled(u"Classifier"_s, classifierText()),
            labelled(u"Filter tier"_s, displayName(filterTier)),
            labelled(u"Sensitivity"_s, displayName(sensitivity) + u" (AI bar "_s + bar(sensitivityBar) + u')'),
            labelled(u"Heuristic bar"_s, bar(heuristicBar)),
            labelled(u"Absolute surface floor"_s, bar(surfaceFloor)),
            {},
            labelled(u"Contacts resolved"_s, u"%1 of %2 handles"_s.arg(contactNames).arg(handles)),
            labelled(u"Contacts authorization"_s, contactsStatus + contactsHint),
            labelled(u"Group-chat de-dup seed (Supabase, read-only)"_s,
                     seedLoaded ? u"loaded"_s : u"not loaded (empty)"_s),
        },
    };
}

QString ScanAuditWorkbook::suggestedFilename() const
{
    // The C locale keeps the stamp in ASCII digits whatever the user's locale; a run at 14:05 in
    // the clock's zone gives a name ending in "-1405.xlsx" after the date.
    const QString stamp =
        QLocale::c().toString(now.toTimeZone(Clock::current().timeZone()), u"yyyy-MM-dd-HHmm"_s);
    return u"velmo-scan-audit-%1h-%2.xlsx"_s.arg(windowHours).arg(stamp);
}

QString ScanAuditWorkbook::summaryLine() const
{
    QString line = u"%1 messages in %2 rows · %3 flagged · %4 skipped · %5 reactions excluded (never considered)"_s
                       .arg(messages)
                       .arg(rows.size())
                       .arg(flaggedRows)
                       .arg(skippedRows)
                       .arg(reactions);
    // Warns only when handles were looked up and none resolved, and tells a missing authorization
    // apart from an authorized lookup that matched nobody.
    if (handles > 0 && contactNames == 0) {
        if (!contactsAuthorized)
            line += u" · ⚠️ Contacts not authorized ("_s + contactsStatus + u") — names unresolved"_s;
        else
            line += u" · ⚠️ 0 contacts matched"_s;
    }
    return line;
}

Result<ScanAuditRunner::Output, XLSXWriterError> ScanAuditWorkbook::build() const
{
    // The audit sheet comes first, so it is the workbook's first tab.
    auto workbook = makeXLSXWorkbook({auditSheet(), summarySheet()});
    // A writer error, such as a package beyond the ZIP limits, is passed back unchanged and no
    // output is built.
    if (!workbook)
        return workbook.error();

    ScanAuditRunner::Output output;
    output.data = std::move(workbook).value();
    output.suggestedFilename = suggestedFilename();
    // The header row is not counted.
    output.rowCount = int(rows.size());
    output.unitCount = units;
    output.flagged = flaggedRows;
    output.skipped = skippedRows;
    output.reactionsExcluded = reactions;
    output.windowHours = windowHours;
    output.contactsResolved = contactNames;
    output.handleCount = handles;
    output.contactsAuthorized = contactsAuthorized;
    output.summaryLine = summaryLine();
    return output;
}

} // namespace velmo
