/*
 * Tests two settling checks: groundedDate keeps a judged date only when the message text holds
 * something date-like, and ScanDedup splits texts into number tokens and significant words to
 * decide whether a title repeats an existing reminder. Each data row names the case it pins, with
 * a boolean or a word set as its expectation.
 */
#include "scanner/settling/date_grounding.h"
#include "scanner/settling/scan_dedup.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

using Words = QSet<QString>;

class DateAndReminderTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void groundedDate_data()
    {
        QTest::addColumn<std::optional<QString>>("date");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");

        const std::optional<QString> judged = u"2026-02-03"_s;
        QTest::newRow("no date") << std::optional<QString>() << u"see you tomorrow"_s << false;
        // An empty date string counts the same as no date.
        QTest::newRow("empty date") << std::optional(QString()) << u"see you tomorrow"_s << false;
        QTest::newRow("tomorrow") << judged << u"See you tomorrow"_s << true;
        QTest::newRow("Friday") << judged << u"Lunch on Friday?"_s << true;
        QTest::newRow("Dec") << judged << u"Party in Dec"_s << true;
        // A date with nothing in the text to ground it is dropped.
        QTest::newRow("invented date") << judged << u"can you send me the file"_s << false;
        // Month abbreviations are found at the start of longer words, so "maybe", "market" and
        // "decide" all keep the date.
        QTest::newRow("'maybe' holds 'may'") << judged << u"maybe later"_s << true;
        QTest::newRow("'market' holds 'mar'") << judged << u"Market run"_s << true;
        QTest::newRow("'decide' holds 'dec'") << judged << u"you decide"_s << true;
        // Numeric day forms such as 3/14, 12-1 and an ISO day ground the date.
        QTest::newRow("3/14") << judged << u"due 3/14 ok"_s << true;
        QTest::newRow("12-1") << judged << u"flight 12-1"_s << true;
        QTest::newRow("2024-12-01") << judged << u"invoice 2024-12-01"_s << true;
        // A bare year or clock time does not, and neither do three digits before a slash, which no
        // month or day has.
        QTest::newRow("a year alone") << judged << u"Budget for 2024"_s << false;
        QTest::newRow("a time alone") << judged << u"call at 10:30"_s << false;
        QTest::newRow("three digits are no day") << judged << u"code 123/45"_s << false;
    }

    void groundedDate()
    {
        QFETCH(std::optional<QString>, date);
        QFETCH(QString, text);
        QFETCH(bool, kept);
        // Kept rows expect the same date back; the rest expect nullopt.
        QCOMPARE(velmo::groundedDate(date, text), kept ? date : std::nullopt);
    }

    void numberTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Words>("tokens");

        // Commas and slashes end a digit run, so 1,200 gives the two tokens 1 and 200.
        QTest::newRow("separators split runs") << u"Pay 1,200 by 5/3"_s
                                               << Words{u"1"_s, u"200"_s, u"5"_s, u"3"_s};
        QTest::newRow("none") << u"no numbers"_s << Words{};
        // Unicode number characters count as well: a vulgar fraction, Arabic-Indic digits and a
        // Roman numeral character each form a token.
        QTest::newRow("fraction") << u"½ cup"_s << Words{u"½"_s};
        QTest::newRow("other digits") << u"١٢٣ and ٤"_s << Words{u"١٢٣"_s, u"٤"_s};
        QTest::newRow("letters between") << u"Room 4B2"_s << Words{u"4"_s, u"2"_s};
        QTest::newRow("roman numeral") << u"Chapter Ⅻ"_s << Words{u"Ⅻ"_s};
        // A combining keycap mark after a digit stays in that digit's token.
        QTest::newRow("mark stays with its digit") << u"press 1\u20E3 now"_s << Words{u"1\u20E3"_s};
    }

    void numberTokens()
    {
        QFETCH(QString, text);
        QFETCH(Words, tokens);
        QCOMPARE(ScanDedup::numberTokens(text), tokens);
    }

    void significantWordsCutAtEveryNonLetter()
    {
        // Apostrophes and hyphens split words and text is lower-cased; "t", "up", "3", "a", "to"
        // and "do" do not survive, while "1500" does.
        QCOMPARE(ScanDedup::significantWords(u"Don't pick-up 3 eggs, CAFÉ 1500!"_s),
                 (Words{u"don"_s, u"pick"_s, u"eggs"_s, u"café"_s, u"1500"_s}));
        QCOMPARE(ScanDedup::significantWords(u"a to do"_s), Words{});
    }

    void matchesExistingReminder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("reminders");
        QTest::addColumn<bool>("matches");

        // A single significant word is too little to call a match.
        QTest::newRow("one word never matches") << u"Groceries"_s << QStringList{u"Groceries"_s} << false;
        // Title words call, dentist, tomorrow meet call, the, dentist, tomorrow in three of four,
        // which is not a match.
        QTest::newRow("3 of 4 words") << u"Call dentist tomorrow"_s << QStringList{u"call the dentist tomorrow"_s}
                                      << false;
        QTest::newRow("same words") << u"Pay the rent"_s << QStringList{u"pay the rent"_s} << true;
        QTest::newRow("different amounts") << u"Pay rent 1200"_s << QStringList{u"pay rent 1500"_s} << false;
        // Numbers act as a guard: the significant words pay, the, rent are equal on both sides,
        // but 5 against 6 blocks the match.
        QTest::newRow("guard beats equal words") << u"Pay the rent by 5"_s << QStringList{u"pay the rent by 6"_s}
                                                 << false;
        // A shared 5 passes the guard; numbers on only one side fail it in the next row.
        QTest::newRow("shared number") << u"Pay the rent by 5"_s << QStringList{u"pay the rent (5)"_s} << true;
        QTest::newRow("numbers on one side only") << u"Pay rent"_s << QStringList{u"Pay rent 1500"_s} << false;
        // "to do" has no significant words and is passed over; the second reminder matches despite
        // case and punctuation.
        QTest::newRow("wordless reminder skipped") << u"Book the table"_s
                                                   << QStringList{u"to do"_s, u"book THE table!"_s} << true;
        QTest::newRow("no reminders") << u"Book the table"_s << QStringList{} << false;
    }

    void matchesExistingReminder()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, reminders);
        QFETCH(bool, matches);
        QCOMPARE(ScanDedup::matchesExistingReminder(title, reminders), matches);
    }
};

VELMO_TEST_CLASS(DateAndReminderTest)
#include "date_and_reminder_test.moc"
