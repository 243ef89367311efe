/*
 * Checks the keyword-based fallback judge `heuristicVerdict` and the two `ActionExtractor` helpers
 * it relies on. `guessCategory` picks Work or Personal from word matches. `stripPreamble` drops
 * greetings before the real request. Each data slot fills a table, and QTest runs the matching
 * slot once per row, fetching columns by name. The cases pin down which words make text
 * actionable, which action type wins, how dates and clock times are read, how title and summary
 * are cut, and that odd Unicode or regex-like input stays within the length and category limits.
 */
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/heuristic_verdict.h"
#include "extraction/text/text_terms.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

// Slots ending in `_data` only build row tables; QTest pairs each with the slot of the same name
// without the suffix.
class HeuristicVerdictTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void judgesKeywords_data();
    void judgesKeywords();
    void keepsTheClockTextWhenTheDateReaderHasNoTime();
    void infoVerdictOfEmptyText();
    void guessesCategory_data();
    void guessesCategory();
    void stripsPreamble_data();
    void stripsPreamble();
    void survivesHostileText_data();
    void survivesHostileText();
};

// The test clock stands at Thursday 2026-01-15 12:00 UTC.
void HeuristicVerdictTest::judgesKeywords_data()
{
    // Column order must match the order of the `<<` values in every `newRow` below, or the fetches
    // read the wrong cells.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("actionable");
    QTest::addColumn<QString>("actionType");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");

    // "Thanks!" makes the whole message info even though a request, verb, day and time follow. The
    // title still loses the greeting sentence, so preamble stripping runs whatever the verdict.
    QTest::newRow("thanks beats a request") << "Thanks! Can you call the plumber tomorrow at 9am?"
                            << false << "info" << "" << ""
                            << "Can you call the plumber tomorrow at 9am?"
                            << "Can you call the plumber tomorrow at 9am?";
    // Here the verdict is info although the text names a day; the row name marks that the letters
    // "ty" appear only inside "Pretty".
    QTest::newRow("ty inside pretty") << "Pretty sure we should pay the deposit today"
                            << false << "info" << "" << ""
                            << "Pretty sure we should pay the deposit today"
                            << "Pretty sure we should pay the deposit today";
    // Verb plus day in only three words stays info, while the four-word rows below with the same
    // kind of content become tasks.
    QTest::newRow("three words") << "Call me tomorrow"
                            << false << "info" << "" << ""
                            << "Call me tomorrow"
                            << "Call me tomorrow";
    QTest::newRow("verb and day") << "Call the roofer tomorrow"
                            << true << "task" << "2026-01-16" << ""
                            << "Call the roofer tomorrow"
                            << "Call the roofer tomorrow";
    QTest::newRow("request and verb") << "Please call me tomorrow"
                            << true << "task" << "2026-01-16" << ""
                            << "Please call me tomorrow"
                            << "Please call me tomorrow";
    // A clock time turns the request into a `calendar_event`: "tomorrow" gives 2026-01-16 and
    // "3pm" is normalized to 15:00.
    QTest::newRow("visit and day") << "Can you come by tomorrow at 3pm"
                            << true << "calendar_event" << "2026-01-16" << "15:00"
                            << "Can you come by tomorrow at 3pm"
                            << "Can you come by tomorrow at 3pm";
    // A dollar amount makes the type `payment` even though the text is also a request with a verb;
    // "today" gives 2026-01-15.
    QTest::newRow("money wins the type") << "Could you pay the $40 for the inspection today"
                            << true << "payment" << "2026-01-15" << ""
                            << "Could you pay the $40 for the inspection today"
                            << "Could you pay the $40 for the inspection today";
    // The same deadline wording is info here but a task in the next, longer row, so length decides
    // between them.
    QTest::newRow("short deadline") << "Report due by end of day"
                            << false << "info" << "" << ""
                            << "Report due by end of day"
                            << "Report due by end of day";
    // "end of day" yields no date, so an actionable verdict can still have an empty date.
    QTest::newRow("long deadline") << "The quarterly report is due by end of day"
                            << true << "task" << "" << ""
                            << "The quarterly report is due by end of day"
                            << "The quarterly report is due by end of day";
    // "Friday" from Thursday 2026-01-15 resolves to the next day, 2026-01-16, and "noon" becomes
    // 12:00, which makes it a calendar event.
    QTest::newRow("long deadline with day and clock") << "The quarterly report is due by Friday noon"
                            << true << "calendar_event" << "2026-01-16" << "12:00"
                            << "The quarterly report is due by Friday noon"
                            << "The quarterly report is due by Friday noon";
    QTest::newRow("reminder without verb or day") << "Don't forget the dentist"
                            << false << "info" << "" << ""
                            << "Don't forget the dentist"
                            << "Don't forget the dentist";
    // "tonight" gives today's date and 18:00, yet the type stays `task`, so a time alone does not
    // force `calendar_event`.
    QTest::newRow("reminder with day") << "Remember to water plants tonight"
                            << true << "task" << "2026-01-15" << "18:00"
                            << "Remember to water plants tonight"
                            << "Remember to water plants tonight";
    // A leading "ugh" keeps the message info despite "can you" and a verb.
    QTest::newRow("venting opener") << "ugh can you fix the sink again"
                            << false << "info" << "" << ""
                            << "ugh can you fix the sink again"
                            << "ugh can you fix the sink again";
    // A street number with "Street", or a unit number in the next row, is enough for a task with
    // no date or time.
    QTest::newRow("street address") << "Drop off the keys to 42 Elm Street"
                            << true << "task" << "" << ""
                            << "Drop off the keys to 42 Elm Street"
                            << "Drop off the keys to 42 Elm Street";
    QTest::newRow("unit number, long") << "The tenant says the heater in unit 4b is out again"
                            << true << "task" << "" << ""
                            << "The tenant says the heater in unit 4b is out again"
                            << "The tenant says the heater in unit 4b is out again";
    QTest::newRow("long with nothing") << "We went to the lake and the water was very cold"
                            << false << "info" << "" << ""
                            << "We went to the lake and the water was very cold"
                            << "We went to the lake and the water was very cold";
    // Trace: "Hey there." is stripped. The title keeps the first 70 characters, ending exactly at
    // "and". The summary keeps 80, ending mid-word at "broke".
    QTest::newRow("long task, greeting dropped") << "Hey there. Please call the roofer tomorrow about the leak over the back porch and the broken gutter"
                            << true << "task" << "2026-01-16" << ""
                            << "Please call the roofer tomorrow about the leak over the back porch and"
                            << "Please call the roofer tomorrow about the leak over the back porch and the broke";
    // For an info verdict, the title stops at 60 characters ("...far too c"). The summary still
    // takes 80 and keeps its trailing space.
    QTest::newRow("long info") << "We went to the lake last weekend and the water was far too cold for swimming at all"
                            << false << "info" << "" << ""
                            << "We went to the lake last weekend and the water was far too c"
                            << "We went to the lake last weekend and the water was far too cold for swimming at ";
}

void HeuristicVerdictTest::judgesKeywords()
{
    QFETCH(QString, text);
    QFETCH(bool, actionable);
    QFETCH(QString, actionType);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, title);
    QFETCH(QString, summary);

    // Called without a date reader, so date and time come from the default reader against the test
    // clock.
    const ExtractedAction verdict = heuristicVerdict(text);
    QCOMPARE(verdict.actionable, actionable);
    QCOMPARE(verdict.actionType, actionType);
    // Confidence has only two values here: 0.9 for actionable and 0.1 for info, with nothing in
    // between.
    QCOMPARE(verdict.confidence, actionable ? 0.9 : 0.1);
    // An absent optional is compared as an empty string, matching the blank cells in the table.
    QCOMPARE(verdict.date.value_or(QString()), date);
    QCOMPARE(verdict.time.value_or(QString()), time);
    QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Heuristic);
    QCOMPARE(verdict.replyWorthy, false);
    QCOMPARE(verdict.degraded, false);
    QCOMPARE(verdict.notes, std::nullopt);
    QCOMPARE(verdict.priority, std::nullopt);
    QCOMPARE(verdict.summary, summary);
    QCOMPARE(verdict.title, title);
}

void HeuristicVerdictTest::keepsTheClockTextWhenTheDateReaderHasNoTime()
{
    // `DatePhraseReader` is injected to control what date parsing returns. This one gives a date
    // but no time.
    const DatePhraseReader dayOnly = [](const QString &, const QDateTime &) {
        return DatePhrase{QStringLiteral("2026-01-16"), std::nullopt};
    };
    const ExtractedAction verdict = heuristicVerdict(QStringLiteral("Can you come by tomorrow at 3pm"), dayOnly);
    QVERIFY(verdict.actionable);
    QCOMPARE(verdict.actionType, QStringLiteral("calendar_event"));
    QCOMPARE(verdict.date, QStringLiteral("2026-01-16"));
    // With no time from the reader, the raw clock text from the message is kept as is, "3pm"
    // rather than 15:00.
    QCOMPARE(verdict.time, QStringLiteral("3pm"));

    const DatePhraseReader nothing = [](const QString &, const QDateTime &) { return DatePhrase{}; };
    // When the reader finds nothing, the clock text is still picked up, lowercased to "10:30 am".
    QCOMPARE(heuristicVerdict(QStringLiteral("Can you come by tomorrow at 10:30 AM"), nothing).time,
             QStringLiteral("10:30 am"));
    // A day word without any clock text leaves the time empty.
    QCOMPARE(heuristicVerdict(QStringLiteral("Please call the roofer on Friday"), nothing).time, std::nullopt);
}

void HeuristicVerdictTest::infoVerdictOfEmptyText()
{
    const ExtractedAction verdict = heuristicVerdict(QString());
    QVERIFY(!verdict.actionable);
    QCOMPARE(verdict.title, QString());
    QCOMPARE(verdict.summary, QString());
    // Empty text still gets a full verdict, with category Personal and type info.
    QCOMPARE(verdict.category, QStringLiteral("Personal"));
    QCOMPARE(verdict.actionType, QStringLiteral("info"));
}

void HeuristicVerdictTest::guessesCategory_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category");

    // Personal words win over both a dollar sign and work words in the same text.
    QTest::newRow("personal beats dollar and work") << "Pick up the kids, then send the $200 invoice" << "Personal";
    QTest::newRow("dollar") << "Send the $200" << "Work";
    QTest::newRow("work word") << "The roofer needs the permit" << "Work";
    // Terms match at the start of a longer word: "Landscaping" counts as work, and "Rental" does
    // two rows below.
    QTest::newRow("prefix of a longer word") << "Landscaping crew arrives" << "Work";
    QTest::newRow("kid in kidding") << "Are you kidding about the invoice" << "Personal";
    QTest::newRow("rent in rental") << "Rental paperwork" << "Work";
    // "rent" inside "current" does not count, because a match needs a word start.
    QTest::newRow("no leading boundary") << "The current status" << "Personal";
    QTest::newRow("a/c") << "The A/C is out" << "Work";
    // "Unit" counts only when a space follows it. At the end of the text, as in the next row, it
    // falls back to Personal.
    QTest::newRow("unit needs its space") << "Unit 4 is leaking" << "Work";
    QTest::newRow("unit at the end") << "Check the unit" << "Personal";
    QTest::newRow("in-laws") << "Visiting the in-laws" << "Personal";
    // With no matching term, and for empty text, the default is Personal.
    QTest::newRow("nothing") << "See you there" << "Personal";
    QTest::newRow("empty") << "" << "Personal";
}

void HeuristicVerdictTest::guessesCategory()
{
    QFETCH(QString, text);
    QFETCH(QString, category);
    QCOMPARE(ActionExtractor::guessCategory(text), category);
}

void HeuristicVerdictTest::stripsPreamble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");

    // Text is split into sentences, and leading greeting or pleasantry sentences are dropped until
    // the request.
    QTest::newRow("greeting and pleasantry") << "Hey! Hope your week is going well. Can you send the signed contract "
                                                "by Friday?"
                                             << "Can you send the signed contract by Friday?";
    // A single sentence is only trimmed of outer whitespace. Its "Ok, so" opener stays.
    QTest::newRow("single sentence untouched") << "  Ok, so can you call me  " << "Ok, so can you call me";
    QTest::newRow("single sentence with hi") << "Hi can you call me" << "Hi can you call me";
    // After a greeting is dropped, a leading connector such as "So," is removed too; the trailing
    // "Thanks" is kept.
    QTest::newRow("connector removed") << "Hi there. So, can you bring the ladder? Thanks"
                                       << "can you bring the ladder? Thanks";
    // Even when every sentence is a greeting, the last one is returned rather than an empty
    // string.
    QTest::newRow("last sentence never skipped") << "Hi! Hey." << "Hey.";
    // Line breaks, including CRLF in the next row, also end a sentence.
    QTest::newRow("line breaks split") << "Good morning Sam\nPlease mail the check today"
                                       << "Please mail the check today";
    QTest::newRow("CRLF") << "Hello!\r\nPay the invoice today" << "Pay the invoice today";
    // A lone connector left as the last sentence is kept, not removed.
    QTest::newRow("connector only") << "Hi. Ok" << "Ok";
    QTest::newRow("blank") << " \n " << "";
}

void HeuristicVerdictTest::stripsPreamble()
{
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(ActionExtractor::stripPreamble(text), stripped);
}

void HeuristicVerdictTest::survivesHostileText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("blank") << " \t\r\n ";
    // The 34-character sentence repeated 300 times gives 10200 characters, cut to 10000.
    QTest::newRow("long") << QStringLiteral("Can you call the roofer tomorrow? ").repeated(300).left(10000);
    QTest::newRow("long without spaces") << QString(10000, QLatin1Char('a'));
    QTest::newRow("emoji") << "🎉🎉 can you bring 🍕 to the party on friday 🙏🏽";
    QTest::newRow("combining marks") << "Z\u0351\u0352\u0353a\u0300\u0301lgo please call me tomorrow "
                                        + QString(200, QChar(0x0301));
    QTest::newRow("object replacement") << QString(QChar(0xFFFC));
    // A high surrogate with no low surrogate after it is malformed UTF-16 at the very start of the
    // text.
    QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) + " call the bank tomorrow";
    QTest::newRow("metacharacters") << "call (the) [bank] at $5.00 \\d+ tomorrow .* ^$";
}

void HeuristicVerdictTest::survivesHostileText()
{
    QFETCH(QString, text);
    const ExtractedAction verdict = heuristicVerdict(text);
    // Lengths are measured with `text::characterCount`, not `QString::size`, so the 70 and 80
    // limits count characters rather than UTF-16 units.
    QVERIFY(text::characterCount(verdict.title) <= 70);
    QVERIFY(text::characterCount(verdict.summary) <= 80);
    // Every input, however malformed, must still land in one of the two categories.
    QVERIFY(verdict.category == u"Work" || verdict.category == u"Personal");
}

VELMO_TEST_CLASS(HeuristicVerdictTest)
#include "heuristic_verdict_test.moc"
