/*
 * Checks how a scan-audit run's counts, settings and rows become a two-sheet workbook: a Summary
 * sheet of label/value text rows, an audit sheet of a header plus one row per audited message, and
 * the file name and one-line summary that go with them. Most tests start from the fixed run72h()
 * state, change one or two fields, then compare a rendered row, a label or a string. Summary rows
 * are read back through texts(), so the row indices used later (5, 13, 15, 16, 20, 21, 22) follow
 * the fixed layout spelled out in summarisesA72HourRun. setUp puts the test clock in Berlin time
 * so rendered times are local, and tearDown restores the C locale after tests that switch it.
 */
#include "diagnostics/scan_audit_workbook.h"
#include "diagnostics/xlsx_workbook.h"

#include "manual_clock.h"
#include "test_case.h"
#include "zip_reader.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

using Judge = ExtractedAction::Judge;
// Registers these enum types with Qt's meta-type system so they can be columns in the data tables
// read through QFETCH.
Q_DECLARE_METATYPE(velmo::AIFilterTier)
Q_DECLARE_METATYPE(velmo::FilterSensitivity)
Q_DECLARE_METATYPE(velmo::ExtractedAction::Judge)

namespace {

// Builds one audit row with fixed text, sender, thread and UTC timestamp; only the judge and the
// decision vary, with skipped as the default, so a run's classifier tally depends only on the
// judges passed in.
ScanAudit::Row row(Judge judge, ScanAudit::Decision decision = ScanAudit::Decision::skipped)
{
    ScanAudit::Row row;
    row.messageText = u"see you at 5"_s;
    row.senderDisplay = u"Ann"_s;
    row.senderResolution = ScanAudit::SenderResolution::contact;
    row.timestamp = QDateTime(QDate(2025, 3, 14), QTime(9, 0), QTimeZone::utc());
    row.threadType = u"DM with Ann"_s;
    row.decision = decision;
    row.judgedBy = judge;
    row.groupedCount = 1;
    row.threadUnitID = 1;
    return row;
}

// A 72-hour run at 2025-03-14 09:30 in Berlin (08:30 UTC).
ScanAuditWorkbook run72h()
{
    // The four rows give the tally 2 model, 1 heuristic, 1 gate and a 2 flagged / 2 skipped split;
    // the counters below are assigned to match, not computed from the rows here.
    ScanAuditWorkbook run;
    run.rows = {row(Judge::Model, ScanAudit::Decision::flagged), row(Judge::Model, ScanAudit::Decision::flagged),
                row(Judge::Heuristic), row(Judge::Gate)};
    run.messages = 4;
    run.units = 3;
    run.flaggedRows = 2;
    run.skippedRows = 2;
    run.reactions = 7;
    run.filterTier = AIFilterTier::cloudAI;
    run.noCloudKey = false;
    run.engineLabel = u"Claude (your key)"_s;
    run.sensitivity = FilterSensitivity::balanced;
    // Rendered in the summary as "AI bar 0.75", always with two decimals.
    run.sensitivityBar = 0.75;
    // 08:30:05 UTC is 09:30:05 in Berlin in mid-March (UTC+1), the time the summary and the file
    // name show; start is exactly 72 hours earlier.
    run.now = QDateTime(QDate(2025, 3, 14), QTime(8, 30, 5), QTimeZone::utc());
    run.start = run.now.addSecs(-72 * 3600);
    run.windowHours = 72;
    run.userName = u"Dana"_s;
    run.contactsStatus = u"authorized"_s;
    run.contactsAuthorized = true;
    // Five names over six handles render as "5 of 6 handles".
    run.contactNames = 5;
    run.handles = 6;
    run.seedLoaded = true;
    return run;
}

// Flattens a sheet into its text values row by row, but returns an empty list as soon as any cell
// is not text, so a number or empty cell where text is expected makes the following comparison
// fail instead of being turned into a string.
QList<QStringList> texts(const XLSXSheet &sheet)
{
    QList<QStringList> rows;
    for (const auto &cells : sheet.rows) {
        QStringList row;
        for (const XLSXCell &cell : cells) {
            if (cell.kind() != XLSXCell::Kind::Text)
                return {};
            row << cell.textValue();
        }
        rows << row;
    }
    return rows;
}

} // namespace

class ScanAuditWorkbookTest : public test::TestCase
{
    Q_OBJECT

protected:
    // The summary and file name show local time, so the Berlin zone turns 08:30 UTC into 09:30.
    void setUp() override { clock().setTimeZone(QTimeZone("Europe/Berlin")); }
    // Several tests set a German or French default locale; resetting it here stops that from
    // leaking into later tests.
    void tearDown() override { QLocale::setDefault(QLocale::c()); }

private slots:
    void summarisesA72HourRun();
    void buildsTheWorkbookAndOutput();
    void emptyRunHasTheHeaderAlone();
    void configuredPath_data();
    void configuredPath();
    void warnsWhenTheModelJudgedNothing_data();
    void warnsWhenTheModelJudgedNothing();
    void contactsCoverage_data();
    void contactsCoverage();
    void fallsBackForAbsentValues();
    void sensitivityNames_data();
    void sensitivityNames();
};

void ScanAuditWorkbookTest::summarisesA72HourRun()
{
    // German uses a decimal comma, so the expected "0.90", "0.60" and "0.75" show that the summary
    // writes numbers with a dot whatever the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const ScanAuditWorkbook run = run72h();
    const XLSXSheet summary = run.summarySheet();
    QCOMPARE(summary.name, u"Summary"_s);
    // Fixed layout of the Summary sheet, where empty lists are blank separator rows; the Window
    // row shows start and now in Berlin time, and the Classifier row tallies judges over all four
    // rows before naming the configured path.
    const QList<QStringList> expected{
        {u"Velmo — 24h scan audit (measurement only)"_s},
        {u"No Supabase writes · no cursor movement · production routing unchanged"_s},
        {},
        {u"Generated"_s, u"2025-03-14 09:30:05"_s},
        {u"Window"_s, u"72h  (2025-03-11 09:30:05 → 2025-03-14 09:30:05)"_s},
        {u"User (for \"directed at me\" gate)"_s, u"Dana"_s},
        {},
        {u"Messages considered"_s, u"4"_s},
        {u"Thread units (scored together)"_s, u"3"_s},
        {u"FLAGGED (rows)"_s, u"2"_s},
        {u"SKIPPED (rows)"_s, u"2"_s},
        {u"Reactions/tapbacks in window (NOT considered — DB-level filter)"_s, u"7"_s},
        {},
        {u"Active filter (produced this sheet)"_s, u"Claude (your key)"_s},
        {u"Classifier"_s,
         u"2 model · 1 heuristic · 1 gate (of 4 rows) — configured: Claude (your key) — cloud, guarded"_s},
        {u"Filter tier"_s, u"Cloud AI"_s},
        {u"Sensitivity"_s, u"Smart Filter (AI bar 0.75)"_s},
        {u"Heuristic bar"_s, u"0.90"_s},
        {u"Absolute surface floor"_s, u"0.60"_s},
        {},
        {u"Contacts resolved"_s, u"5 of 6 handles"_s},
        {u"Contacts authorization"_s, u"authorized"_s},
        {u"Group-chat de-dup seed (Supabase, read-only)"_s, u"loaded"_s},
    };
    QCOMPARE(texts(summary), expected);

    const XLSXSheet audit = run.auditSheet();
    QCOMPARE(audit.name, u"Scan audit (72h)"_s);
    // Five rows: the header, then the four audit rows in their original order, so run row 2 lands
    // at sheet row 3.
    QCOMPARE(audit.rows.size(), 5);
    QCOMPARE(audit.rows.first(), ScanAudit::headerRow());
    QCOMPARE(audit.rows.at(3), run.rows.at(2).cells());
    // The file name joins the window hours with the Berlin date and hour-minute of now, so 09:30
    // becomes 0930.
    QCOMPARE(run.suggestedFilename(), u"velmo-scan-audit-72h-2025-03-14-0930.xlsx"_s);
    // Four messages over four rows; reactions are reported as excluded and are not counted among
    // the messages.
    QCOMPARE(run.summaryLine(),
             u"4 messages in 4 rows · 2 flagged · 2 skipped · 7 reactions excluded (never considered)"_s);
}

void ScanAuditWorkbookTest::buildsTheWorkbookAndOutput()
{
    const ScanAuditWorkbook run = run72h();
    const auto built = run.build();
    QVERIFY(built.ok());
    const ScanAuditRunner::Output &output = built.value();
    // The built bytes equal a workbook made directly from the audit sheet first and the summary
    // second, so build() fixes that sheet order.
    QCOMPARE(output.data, makeXLSXWorkbook({run.auditSheet(), run.summarySheet()}).value());
    QCOMPARE(output.suggestedFilename, run.suggestedFilename());
    QCOMPARE(output.rowCount, 4);
    QCOMPARE(output.unitCount, 3);
    QCOMPARE(output.flagged, 2);
    QCOMPARE(output.skipped, 2);
    QCOMPARE(output.reactionsExcluded, 7);
    QCOMPARE(output.windowHours, 72);
    QCOMPARE(output.contactsResolved, 5);
    QCOMPARE(output.handleCount, 6);
    QCOMPARE(output.contactsAuthorized, true);
    QCOMPARE(output.summaryLine, run.summaryLine());

    // Six zip entries: four package parts plus one worksheet per sheet. Entry 2 is the workbook
    // part naming both sheets, and entry 4 is the audit worksheet, whose dimension A1:S5 spans 19
    // header columns (S is column index 18) and 5 rows.
    const auto listing = test::readZip(output.data);
    QVERIFY(listing.ok);
    QCOMPARE(listing.entries.size(), 6);
    QVERIFY(listing.entries.at(2).data.contains(R"x(<sheet name="Scan audit (72h)" sheetId="1" r:id="rId1"/>)x"
                                                R"(<sheet name="Summary" sheetId="2" r:id="rId2"/>)"));
    QVERIFY(listing.entries.at(4).data.contains(R"(<dimension ref="A1:S5"/>)"));
}

void ScanAuditWorkbookTest::emptyRunHasTheHeaderAlone()
{
    // A default-constructed run with only tier, label, times and contacts status set; no rows and
    // zero counters must still give a header-only audit sheet and zero tallies.
    ScanAuditWorkbook run;
    run.filterTier = AIFilterTier::smartFilter;
    run.engineLabel = u"Smart Filter"_s;
    run.now = QDateTime(QDate(2025, 3, 14), QTime(8, 30), QTimeZone::utc());
    run.start = run.now.addSecs(-24 * 3600);
    run.contactsStatus = u"notDetermined"_s;

    const XLSXSheet audit = run.auditSheet();
    // The sheet name reflects this run's 24-hour window.
    QCOMPARE(audit.name, u"Scan audit (24h)"_s);
    QCOMPARE(audit.rows, QList<QList<XLSXCell>>{ScanAudit::headerRow()});
    QCOMPARE(run.classifierText(),
             u"0 model · 0 heuristic · 0 gate (of 0 rows) — configured: heuristic / Smart Filter (no AI)"_s);
    QCOMPARE(run.summaryLine(),
             u"0 messages in 0 rows · 0 flagged · 0 skipped · 0 reactions excluded (never considered)"_s);
    // build() succeeds with no rows, and the file name still carries 0930, the Berlin time of now.
    const auto built = run.build();
    QVERIFY(built.ok());
    QCOMPARE(built.value().rowCount, 0);
    QCOMPARE(built.value().suggestedFilename, u"velmo-scan-audit-24h-2025-03-14-0930.xlsx"_s);
}

// Each row gives the tier, whether the cloud key is missing, whether the on-device model is
// available, and the label configuredPathLabel() should pick.
void ScanAuditWorkbookTest::configuredPath_data()
{
    QTest::addColumn<AIFilterTier>("tier");
    QTest::addColumn<bool>("noKey");
    QTest::addColumn<bool>("modelAvailable");
    QTest::addColumn<QString>("label");

    // Smart Filter ignores both flags, so all four combinations expect the same heuristic label.
    for (bool available : {false, true}) {
        for (bool noKey : {false, true}) {
            QTest::addRow("keywords, available %d, no key %d", available, noKey)
                << AIFilterTier::smartFilter << noKey << available << u"heuristic / Smart Filter (no AI)"_s;
        }
    }
    QTest::newRow("on device, available") << AIFilterTier::appleIntelligence << true << true
                                          << u"Apple Intelligence (on-device)"_s;
    // For the on-device tier an unavailable model falls back to a heuristic label that names the
    // reason.
    QTest::newRow("on device, unavailable") << AIFilterTier::appleIntelligence << true << false
                                            << u"heuristic (Apple Intelligence unavailable)"_s;
    // With a cloud key the label is the engine label plus "cloud, guarded", whether or not the
    // on-device model is available.
    QTest::newRow("cloud with key") << AIFilterTier::cloudAI << false << false << u"Engine — cloud, guarded"_s;
    QTest::newRow("cloud with key, model available") << AIFilterTier::cloudAI << false << true
                                                     << u"Engine — cloud, guarded"_s;
    // Without a key the cloud tier falls back to the on-device model when it is available, and to
    // the heuristic otherwise.
    QTest::newRow("cloud without key, model available") << AIFilterTier::cloudAI << true << true
                                                        << u"Apple Intelligence (on-device)"_s;
    QTest::newRow("cloud without key or model") << AIFilterTier::cloudAI << true << false
                                                << u"heuristic (no key, no Apple Intelligence)"_s;
}

void ScanAuditWorkbookTest::configuredPath()
{
    QFETCH(AIFilterTier, tier);
    QFETCH(bool, noKey);
    QFETCH(bool, modelAvailable);
    QFETCH(QString, label);

    ScanAuditWorkbook run = run72h();
    run.filterTier = tier;
    run.noCloudKey = noKey;
    run.onDeviceModelAvailable = modelAvailable;
    // A fixed engine label makes the cloud-with-key case read "Engine — cloud, guarded".
    run.engineLabel = u"Engine"_s;
    QCOMPARE(run.configuredPathLabel(), label);
    // The classifier text ends with the same label, so both strings follow one choice.
    QVERIFY(run.classifierText().endsWith(u"configured: "_s + label));
    const QHash<AIFilterTier, QString> tierNames{{AIFilterTier::appleIntelligence, u"Apple Intelligence"_s},
                                                 {AIFilterTier::cloudAI, u"Cloud AI"_s},
                                                 {AIFilterTier::smartFilter, u"Smart Filter"_s}};
    // Summary row 15 names the configured tier, not the path actually taken, so a cloud tier
    // without a key still reads "Cloud AI".
    QCOMPARE(texts(run.summarySheet()).at(15), (QStringList{u"Filter tier"_s, tierNames.value(tier)}));
}

// judges become the run's rows, failures and firstFailure fill the on-device failure fields, and
// suffix is what must follow the configured label at the end of the classifier text.
void ScanAuditWorkbookTest::warnsWhenTheModelJudgedNothing_data()
{
    QTest::addColumn<QList<Judge>>("judges");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("firstFailure"); // "<none>": absent
    QTest::addColumn<QString>("suffix"); // after "configured: heuristic / Smart Filter (no AI)"

    const QString warning = u"  ⚠️ THE MODEL JUDGED NOTHING — every non-gate row is the keyword filter"_s;
    // Heuristic and gate rows with no model row get the warning; any model row drops it, along
    // with the failure details.
    QTest::newRow("keywords and gates") << QList<Judge>{Judge::Heuristic, Judge::Gate} << 0 << u"<none>"_s << warning;
    QTest::newRow("one model row removes it")
        << QList<Judge>{Judge::Heuristic, Judge::Model} << 3 << u"boom"_s << QString();
    // With only gate rows no warning appears even though no model row exists, and the failure text
    // is not shown either.
    QTest::newRow("gates only") << QList<Judge>{Judge::Gate} << 2 << u"boom"_s << QString();
    // The first failure text is added in parentheses only when the count is above zero; a count
    // without text shows "?", and text with a zero count is ignored.
    QTest::newRow("with the first on-device failure")
        << QList<Judge>{Judge::Heuristic} << 2 << u"model assets unavailable"_s
        << warning + u" (on-device error: model assets unavailable)"_s;
    QTest::newRow("failure without its text") << QList<Judge>{Judge::Heuristic} << 1 << u"<none>"_s
                                              << warning + u" (on-device error: ?)"_s;
    QTest::newRow("text without a counted failure") << QList<Judge>{Judge::Heuristic} << 0 << u"stale"_s << warning;
}

void ScanAuditWorkbookTest::warnsWhenTheModelJudgedNothing()
{
    QFETCH(QList<Judge>, judges);
    QFETCH(int, failures);
    QFETCH(QString, firstFailure);
    QFETCH(QString, suffix);

    ScanAuditWorkbook run = run72h();
    // Smart Filter fixes the configured label, so only the suffix differs between rows.
    run.filterTier = AIFilterTier::smartFilter;
    // The run72h rows are replaced by one row per listed judge, all with the default skipped
    // decision.
    run.rows.clear();
    for (Judge judge : judges)
        run.rows << row(judge);
    run.onDeviceFailureCount = failures;
    run.firstOnDeviceFailure = firstFailure == u"<none>"_s ? std::nullopt : std::optional(firstFailure);
    QVERIFY2(run.classifierText().endsWith(u"configured: heuristic / Smart Filter (no AI)"_s + suffix),
             qPrintable(run.classifierText()));
}

// Rows give the contacts status, the names resolved and the handle count, then the expected
// "Contacts resolved" cell, authorization cell and ending of summaryLine().
void ScanAuditWorkbookTest::contactsCoverage_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("handles");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("lineEnd"); // after "… (never considered)"

    // The readability hint is appended to the authorization cell for every status here other than
    // "authorized", including an unrecognised one like "limited?", which is shown verbatim.
    const QString hint = u" — make the contacts folder ~/.contacts readable by your user"_s;
    QTest::newRow("denied, 40 handles") << u"denied"_s << 0 << 40 << u"0 of 40 handles"_s << u"denied"_s + hint
                                        << u" · ⚠️ Contacts not authorized (denied) — names unresolved"_s;
    // Authorized with no names matched among 12 handles adds a "0 contacts matched" warning to the
    // summary line.
    QTest::newRow("authorized, no match") << u"authorized"_s << 0 << 12 << u"0 of 12 handles"_s << u"authorized"_s
                                          << u" · ⚠️ 0 contacts matched"_s;
    // With zero handles no warning is added, even though contacts are denied.
    QTest::newRow("no handles") << u"denied"_s << 0 << 0 << u"0 of 0 handles"_s << u"denied"_s + hint << QString();
    QTest::newRow("some names") << u"authorized"_s << 3 << 12 << u"3 of 12 handles"_s << u"authorized"_s << QString();
    QTest::newRow("undecided") << u"notDetermined"_s << 0 << 2 << u"0 of 2 handles"_s << u"notDetermined"_s + hint
                               << u" · ⚠️ Contacts not authorized (notDetermined) — names unresolved"_s;
    QTest::newRow("limited") << u"limited?"_s << 0 << 2 << u"0 of 2 handles"_s << u"limited?"_s + hint
                             << u" · ⚠️ Contacts not authorized (limited?) — names unresolved"_s;
}

void ScanAuditWorkbookTest::contactsCoverage()
{
    QFETCH(QString, status);
    QFETCH(int, names);
    QFETCH(int, handles);
    QFETCH(QString, resolved);
    QFETCH(QString, authorization);
    QFETCH(QString, lineEnd);

    ScanAuditWorkbook run = run72h();
    run.contactsStatus = status;
    // The flag is derived from the status text so the two fields agree in every row.
    run.contactsAuthorized = status == u"authorized"_s;
    run.contactNames = names;
    run.handles = handles;
    const auto summary = texts(run.summarySheet());
    // Rows 20 and 21 of the summary layout hold the coverage and the authorization.
    QCOMPARE(summary.at(20), (QStringList{u"Contacts resolved"_s, resolved}));
    QCOMPARE(summary.at(21), (QStringList{u"Contacts authorization"_s, authorization}));
    QCOMPARE(run.summaryLine(), u"4 messages in 4 rows · 2 flagged · 2 skipped · 7 reactions excluded (never considered)"_s
                                    + lineEnd);
    // The built output reports the run's authorization flag unchanged.
    QCOMPARE(run.build().value().contactsAuthorized, run.contactsAuthorized);
}

void ScanAuditWorkbookTest::fallsBackForAbsentValues()
{
    ScanAuditWorkbook run = run72h();
    // Both an absent name and an empty one fall back to "(unknown)" in summary row 5.
    for (const std::optional<QString> &name : {std::optional<QString>(), std::optional(QString())}) {
        run.userName = name;
        QCOMPARE(texts(run.summarySheet()).at(5).at(1), u"(unknown)"_s);
    }
    // An unloaded seed reads "not loaded (empty)" in row 22.
    run.seedLoaded = false;
    QCOMPARE(texts(run.summarySheet()).at(22).at(1), u"not loaded (empty)"_s);
    // An empty engine label has no fallback: row 13 keeps an empty text cell.
    run.engineLabel.clear();
    QCOMPARE(texts(run.summarySheet()).at(13), (QStringList{u"Active filter (produced this sheet)"_s, QString()}));
}

void ScanAuditWorkbookTest::sensitivityNames_data()
{
    QTest::addColumn<FilterSensitivity>("sensitivity");
    QTest::addColumn<double>("bar");
    QTest::addColumn<QString>("shown");

    // Each sensitivity has its display name, with the bar written to two decimals: 0.9 becomes
    // 0.90, 0.6 becomes 0.60.
    QTest::newRow("conservative") << FilterSensitivity::conservative << 0.9 << u"Essential Only (AI bar 0.90)"_s;
    QTest::newRow("balanced") << FilterSensitivity::balanced << 0.75 << u"Smart Filter (AI bar 0.75)"_s;
    QTest::newRow("permissive") << FilterSensitivity::permissive << 0.6 << u"Catch Everything (AI bar 0.60)"_s;
}

void ScanAuditWorkbookTest::sensitivityNames()
{
    QFETCH(FilterSensitivity, sensitivity);
    QFETCH(double, bar);
    QFETCH(QString, shown);

    // French uses a decimal comma; the expected dot shows the bar text does not follow the default
    // locale.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ScanAuditWorkbook run = run72h();
    run.sensitivity = sensitivity;
    run.sensitivityBar = bar;
    QCOMPARE(texts(run.summarySheet()).at(16), (QStringList{u"Sensitivity"_s, shown}));
}

VELMO_TEST_CLASS(ScanAuditWorkbookTest)
#include "scan_audit_workbook_test.moc"
