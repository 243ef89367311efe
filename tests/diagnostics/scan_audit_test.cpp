/*
 * Checks how the scan audit turns its data into spreadsheet cells. It checks that each Reason maps
 * to a display tag and a detail, and that stored enum text round-trips exactly and is
 * case-sensitive. It checks that the header is one shared list of 19 titled cells. It checks that
 * a Row renders to 19 cells: skipped rows blank the suggestion fields, the raw sender handle never
 * appears, and grouping and context cells are filled only when there is something to show.
 * Timestamps follow the test clock's time zone. Each test builds a row with fullRow and then
 * changes only the fields it is testing.
 */
#include "diagnostics/scan_audit.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace velmo::ScanAudit;
using namespace Qt::Literals::StringLiterals;

// QTest data columns and QFETCH can only carry types registered with the meta-type system, so
// these three are declared here.
Q_DECLARE_METATYPE(velmo::XLSXCell)
Q_DECLARE_METATYPE(velmo::ScanAudit::Reason)
Q_DECLARE_METATYPE(velmo::ScanAudit::SenderResolution)

namespace {

// Column letters give the 19 cell positions in spreadsheet order, from A at index 0 to S at index
// 18, so tests can index cells() the same way a reviewer reads the sheet.
enum Column { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S };

// A thread unit's row with every field filled, the way a model verdict fills it.
Row fullRow(Decision decision)
{
    Row row;
    row.messageText = u"Can you book the vet for Friday?"_s;
    row.senderDisplay = u"+15551234567"_s;
    row.senderResolution = SenderResolution::rawHandle;
    row.rawHandle = u"+15551234567"_s;
    // 08:05:09 UTC on a day in March, which the timestamp test converts to New York time.
    row.timestamp = QDateTime(QDate(2025, 3, 14), QTime(8, 5, 9), QTimeZone::utc());
    row.threadType = u"DM with +15551234567"_s;
    row.decision = decision;
    row.suggestedTitle = u"Book the vet"_s;
    row.suggestedDate = u"2025-03-14"_s;
    row.suggestedTime = u"09:30"_s;
    row.actionType = u"task"_s;
    row.category = u"Personal"_s;
    // The reason follows the decision, so a flagged row renders the "flagged" bucket and a skipped
    // row renders "below-confidence", as the expected cells in later tests assume.
    row.reason = decision == Decision::flagged ? Reason::flagged : Reason::belowConfidence;
    row.confidence = 0.1;
    row.threadUnitID = 3;
    row.groupedCount = 1;
    row.judgedBy = ExtractedAction::Judge::Model;
    return row;
}

} // namespace

// A Qt Test class in which each private slot is a test. A slot ending in _data supplies the rows
// that its matching test reads with QFETCH.
class ScanAuditTest : public test::TestCase
{
    Q_OBJECT

protected:
    // Some tests set the default locale to German or Arabic to show that the output ignores it, so
    // the C locale is restored here to keep that change from leaking into later tests.
    void tearDown() override { QLocale::setDefault(QLocale::c()); }

private slots:
    void reasonsHaveTagsAndDetails_data();
    void reasonsHaveTagsAndDetails();
    void rawValuesRoundTrip();
    void headerNamesNineteenColumns();
    void flaggedRowShowsItsSuggestions();
    void skippedRowHidesSuggestions();
    void blankOptionalsGiveEmptyCells();
    void groupingAndContext_data();
    void groupingAndContext();
    void resolutionMarks_data();
    void resolutionMarks();
    void timestampsUseTheClockZoneNotTheLocale();
};

void ScanAuditTest::reasonsHaveTagsAndDetails_data()
{
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("detail");

    // Tags are coarse buckets that several reasons share: the manual keyword also tags as
    // "flagged", pleasantry and notActionable both give "not-actionable", and both duplicate kinds
    // give "duplicate". Only the detail tells them apart.
    QTest::newRow("flagged") << Reason::flagged << u"flagged"_s << u"surfaced — genuine, unresolved action for you"_s;
    QTest::newRow("manual") << Reason::manualVelmoKeyword << u"flagged"_s
                            << u"force-captured via the \"velmo\" keyword"_s;
    QTest::newRow("reaction") << Reason::reaction << u"reaction"_s << u"reaction / tapback — never content"_s;
    QTest::newRow("automated") << Reason::automatedOrCode << u"automated"_s
                               << u"automated / verification code / marketing"_s;
    QTest::newRow("resolved") << Reason::resolvedInThread << u"resolved-in-thread"_s
                              << u"already resolved in the thread"_s;
    QTest::newRow("pleasantry") << Reason::pleasantry << u"not-actionable"_s
                                << u"short social acknowledgement — nothing to do"_s;
    QTest::newRow("not me") << Reason::notDirectedAtMe << u"not-directed-at-me"_s
                            << u"not directed at you (asked of someone else)"_s;
    QTest::newRow("not actionable") << Reason::notActionable << u"not-actionable"_s
                                    << u"FYI / not actionable — no concrete task for you"_s;
    QTest::newRow("guard") << Reason::guardOverride << u"guard-override"_s
                           << u"classifier said ACTIONABLE — overridden by a post-classification guard"_s;
    QTest::newRow("below") << Reason::belowConfidence << u"below-confidence"_s << u"below the confidence bar"_s;
    QTest::newRow("reminder") << Reason::duplicateReminder << u"duplicate"_s << u"duplicate of an existing reminder"_s;
    QTest::newRow("group") << Reason::groupChatDuplicate << u"duplicate"_s
                           << u"duplicate topic already caught this window"_s;
}

void ScanAuditTest::reasonsHaveTagsAndDetails()
{
    QFETCH(Reason, reason);
    QFETCH(QString, tag);
    QFETCH(QString, detail);
    QCOMPARE(ScanAudit::tag(reason), tag);
    QCOMPARE(ScanAudit::detail(reason), detail);

    // Besides the free functions, a rendered row must place the same two strings in column M
    // (bucket) and column N (detail).
    Row row = fullRow(Decision::skipped);
    row.reason = reason;
    const auto cells = row.cells();
    QCOMPARE(cells.at(M), XLSXCell::text(tag));
    QCOMPARE(cells.at(N), XLSXCell::text(detail));
}

void ScanAuditTest::rawValuesRoundTrip()
{
    // Every Reason must survive storedText followed by fromStoredText. The stored form is the case
    // name itself, so the display tag "duplicate" and a differently cased "Flagged" are both
    // rejected.
    for (Reason reason : allCases<Reason>())
        QCOMPARE(fromStoredText<Reason>(storedText(reason)), reason);
    QCOMPARE(storedText(Reason::groupChatDuplicate), u"groupChatDuplicate"_s);
    QCOMPARE(fromStoredText<Reason>(u"groupChatDuplicate"), Reason::groupChatDuplicate);
    QCOMPARE(fromStoredText<Reason>(u"duplicate"), std::nullopt);
    QCOMPARE(fromStoredText<Reason>(u"Flagged"), std::nullopt);

    // Decision is stored in upper case, and parsing is exact, so lower-case "skipped" gives no
    // value.
    QCOMPARE(storedText(Decision::flagged), u"FLAGGED"_s);
    QCOMPARE(fromStoredText<Decision>(u"SKIPPED"), Decision::skipped);
    QCOMPARE(fromStoredText<Decision>(u"skipped"), std::nullopt);

    QCOMPARE(storedText(SenderResolution::rawHandle), u"rawHandle"_s);
    QCOMPARE(fromStoredText<SenderResolution>(u"email"), SenderResolution::email);
    // The on-sheet warning label for a resolution is not a stored value and must not parse.
    QCOMPARE(fromStoredText<SenderResolution>(u"⚠️ no sender"), std::nullopt);
}

void ScanAuditTest::headerNamesNineteenColumns()
{
    const QStringList titles{
        u"Source message text"_s,     u"Sender"_s,
        u"Resolution"_s,              u"Timestamp"_s,
        u"Thread type"_s,             u"Decision"_s,
        u"Suggested title"_s,         u"Suggested date"_s,
        u"Suggested time"_s,          u"Action type"_s,
        u"Judged by"_s,               u"Category (Work/Personal)"_s,
        u"Reason bucket"_s,           u"Reason (detail)"_s,
        u"Confidence"_s,              u"Thread grouping"_s,
        u"Correct answer (reviewer)"_s, u"Category correct? (reviewer)"_s,
        u"Thread context (classifier input)"_s,
    };
    QList<XLSXCell> expected;
    for (const QString &title : titles)
        expected << XLSXCell::text(title);
    // The header has one text cell per title, in column order A through S.
    QCOMPARE(headerRow(), expected);
    // Equal addresses show that headerRow hands back the same object on each call rather than
    // building a new list.
    QCOMPARE(&headerRow(), &headerRow());
}

void ScanAuditTest::flaggedRowShowsItsSuggestions()
{
    // With the clock's default zone, the UTC timestamp prints unchanged. Columns P to S are empty
    // because the unit has one message and no context, and the two reviewer columns start blank.
    const QList<XLSXCell> expected{
        XLSXCell::text(u"Can you book the vet for Friday?"_s),
        XLSXCell::text(u"+15551234567"_s),
        XLSXCell::text(u"⚠️ UNRESOLVED (raw number)"_s),
        XLSXCell::text(u"2025-03-14 08:05:09"_s),
        XLSXCell::text(u"DM with +15551234567"_s),
        XLSXCell::text(u"FLAGGED"_s),
        XLSXCell::text(u"Book the vet"_s),
        XLSXCell::text(u"2025-03-14"_s),
        XLSXCell::text(u"09:30"_s),
        XLSXCell::text(u"task"_s),
        XLSXCell::text(u"model"_s),
        XLSXCell::text(u"Personal"_s),
        XLSXCell::text(u"flagged"_s),
        XLSXCell::text(u"surfaced — genuine, unresolved action for you"_s),
        XLSXCell::number(0.1),
        XLSXCell::empty(),
        XLSXCell::empty(),
        XLSXCell::empty(),
        XLSXCell::empty(),
    };
    QCOMPARE(fullRow(Decision::flagged).cells(), expected);
}

void ScanAuditTest::skippedRowHidesSuggestions()
{
    Row row = fullRow(Decision::skipped);
    // Heuristic judging shows as "heuristic" in column K, which stays filled even on a skipped
    // row.
    row.judgedBy = ExtractedAction::Judge::Heuristic;
    const auto cells = row.cells();
    QCOMPARE(cells.size(), 19);
    // A skipped row blanks its suggestions (G to J) and its category (L), but keeps the decision,
    // judge, reason and confidence. The column index is passed as the failure message, so a
    // failure names the column that went wrong.
    for (Column column : {G, H, I, J, L, P, Q, R, S})
        QVERIFY2(cells.at(column).isEmpty(), qPrintable(QString::number(column)));
    QCOMPARE(cells.at(F), XLSXCell::text(u"SKIPPED"_s));
    QCOMPARE(cells.at(K), XLSXCell::text(u"heuristic"_s));
    QCOMPARE(cells.at(M), XLSXCell::text(u"below-confidence"_s));
    QCOMPARE(cells.at(O), XLSXCell::number(0.1));
}

void ScanAuditTest::blankOptionalsGiveEmptyCells()
{
    Row row = fullRow(Decision::flagged);
    // An empty string, a reset optional and a null QString must all become an empty cell, not a
    // text cell holding "".
    row.suggestedTitle = u""_s;
    row.suggestedDate.reset();
    row.suggestedTime = QString();
    row.actionType.reset();
    row.category = u""_s;
    row.rawHandle.reset();
    row.messageText.clear();
    // Gate is the third judge kind and renders as "gate".
    row.judgedBy = ExtractedAction::Judge::Gate;
    const auto cells = row.cells();
    QCOMPARE(cells.size(), 19);
    for (Column column : {G, H, I, J, L})
        QVERIFY2(cells.at(column).isEmpty(), qPrintable(QString::number(column)));
    QCOMPARE(cells.at(A), XLSXCell::text(QString())); // the message's own (empty) text
    QCOMPARE(cells.at(K), XLSXCell::text(u"gate"_s));
}

void ScanAuditTest::groupingAndContext_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("grouped");
    QTest::addColumn<QStringList>("context");
    QTest::addColumn<XLSXCell>("grouping");
    QTest::addColumn<XLSXCell>("contextCell");

    // The grouping cell stays empty for a unit of 0 or 1 messages and reads "unit N (M msgs)" once
    // two or more are grouped. The context lines are joined with newlines.
    QTest::newRow("single message, no context")
        << 1 << 1 << QStringList{} << XLSXCell::empty() << XLSXCell::empty();
    QTest::newRow("two messages, two lines")
        << 3 << 2 << QStringList{u"a"_s, u"b"_s} << XLSXCell::text(u"unit 3 (2 msgs)"_s)
        << XLSXCell::text(u"a\nb"_s);
    // A list holding one blank line still gives a text cell, unlike an empty list. The id 1204
    // must print without the German thousands separator.
    QTest::newRow("large unit, one blank line")
        << 1204 << 15 << QStringList{QString()} << XLSXCell::text(u"unit 1204 (15 msgs)"_s)
        << XLSXCell::text(QString());
    QTest::newRow("zero messages") << 1 << 0 << QStringList{} << XLSXCell::empty() << XLSXCell::empty();
}

void ScanAuditTest::groupingAndContext()
{
    QFETCH(int, unit);
    QFETCH(int, grouped);
    QFETCH(QStringList, context);
    QFETCH(XLSXCell, grouping);
    QFETCH(XLSXCell, contextCell);

    Row row = fullRow(Decision::skipped);
    row.threadUnitID = unit;
    row.groupedCount = grouped;
    row.context = context;
    // The German locale is set only after the row is built, so any locale-based number formatting
    // in cells() would show up in the grouping text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto cells = row.cells();
    QCOMPARE(cells.at(P), grouping);
    QCOMPARE(cells.at(S), contextCell);
}

void ScanAuditTest::resolutionMarks_data()
{
    QTest::addColumn<SenderResolution>("resolution");
    QTest::addColumn<QString>("shown");

    QTest::newRow("contact") << SenderResolution::contact << u"contact"_s;
    // Each resolution except a contact is prefixed with a warning sign (U+26A0 followed by the
    // emoji variation selector).
    QTest::newRow("raw handle") << SenderResolution::rawHandle << u"\u26a0\ufe0f UNRESOLVED (raw number)"_s;
    QTest::newRow("email") << SenderResolution::email << u"\u26a0\ufe0f email/Apple ID (no contact)"_s;
    QTest::newRow("unknown") << SenderResolution::unknown << u"\u26a0\ufe0f no sender"_s;
}

void ScanAuditTest::resolutionMarks()
{
    QFETCH(SenderResolution, resolution);
    QFETCH(QString, shown);
    Row row = fullRow(Decision::flagged);
    row.senderResolution = resolution;
    // The raw handle is filled for every resolution, yet column B shows senderDisplay. The loop
    // below then checks that no cell anywhere leaks the handle.
    row.rawHandle = u"secret-handle@example.com"_s;
    row.senderDisplay = u"Ann"_s;
    const auto cells = row.cells();
    QCOMPARE(cells.at(C), XLSXCell::text(shown));
    QCOMPARE(cells.at(B), XLSXCell::text(u"Ann"_s));
    for (const XLSXCell &cell : cells)
        QVERIFY(!cell.textValue().contains(u"secret-handle"_s));
}

void ScanAuditTest::timestampsUseTheClockZoneNotTheLocale()
{
    // New York was on daylight time by 14 March 2025 (UTC−4), so 08:05:09 UTC becomes 04:05:09.
    // The Arabic locale makes sure the digits and date pattern do not come from the locale.
    clock().setTimeZone(QTimeZone("America/New_York"));
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    Row row = fullRow(Decision::flagged);
    QCOMPARE(row.cells().at(D), XLSXCell::text(u"2025-03-14 04:05:09"_s));
    // On 2 January, New York is on standard time (UTC−5), so 00:30 UTC falls back to 19:30 on the
    // previous day, and the date changes as well.
    row.timestamp = QDateTime(QDate(2025, 1, 2), QTime(0, 30), QTimeZone::utc());
    QCOMPARE(row.cells().at(D), XLSXCell::text(u"2025-01-01 19:30:00"_s));
}

VELMO_TEST_CLASS(ScanAuditTest)
#include "scan_audit_test.moc"
