/*
 * Tests for the heuristic checks ActionExtractor runs before any model. preGates either settles a
 * message as info or as a keyword task, or lets it through. The file also covers the
 * single-purpose text classifiers, the manual keyword task, calendar notice detection and
 * behaviour on odd text. Every test is table-driven: each _data function fills rows, and its
 * partner fetches them and calls a static ActionExtractor function directly, with no model
 * involved.
 */
#include "extraction/judges/action_extractor.h"

#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace velmo;

class PreGatesTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void gates_data();
    void gates();
    void classifiers_data();
    void classifiers();
    void manualKeywordTask_data();
    void manualKeywordTask();
    void calendarNotices_data();
    void calendarNotices();
    void survivesHostileText_data();
    void survivesHostileText();
};

void PreGatesTest::gates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sender"); // empty: none
    QTest::addColumn<QStringList>("context");
    // "none" means preGates returns nothing, so the message goes on to judging. "info" is a
    // non-actionable verdict at 0.1, and "task" an actionable one at 1.0.
    QTest::addColumn<QString>("outcome"); // "none", "info" or "task"

    const QString link = QStringLiteral("https://example.com/a?b=c");
    QTest::newRow("tapback") << "Loved “See you at 6”" << "" << QStringList() << "info";
    QTest::newRow("reaction") << "Reacted 👍 to a message" << "" << QStringList() << "info";
    // Lower-case "loved" is no tapback, yet the message still ends as info through another gate.
    QTest::newRow("tapbacks are case-sensitive") << "loved it, thanks" << "" << QStringList() << "info";
    // A lone object replacement character, the placeholder for an attachment, is info.
    QTest::newRow("attachment alone") << QString(QChar(0xFFFC)) << "" << QStringList() << "info";
    QTest::newRow("link alone") << link << "" << QStringList() << "info";
    // A link plus one word is still info, but a link with a request goes through.
    QTest::newRow("link and a word") << link + " wow" << "" << QStringList() << "info";
    QTest::newRow("one word") << "Yes" << "" << QStringList() << "info";
    QTest::newRow("day word alone") << "Tomorrow?" << "" << QStringList() << "info";
    QTest::newRow("emoji alone") << "👍" << "" << QStringList() << "info";
    QTest::newRow("link and a request") << link + " can you check this" << "" << QStringList() << "none";
    QTest::newRow("code") << "Your verification code is 123456" << "" << QStringList() << "info";
    // Digits and a dash alone are info, but "4-2" goes through.
    QTest::newRow("digits only") << "123-456" << "" << QStringList() << "info";
    QTest::newRow("two digits") << "4-2" << "" << QStringList() << "none";
    // The sender is trimmed before it is recognised as a short code.
    QTest::newRow("short code sender") << "Your ride is here" << "  +12345 " << QStringList() << "info";
    // The same marketing text is info from a phone number but goes through from an email address.
    QTest::newRow("marketing from a number") << "50% off today only, shop now" << "+15550100" << QStringList()
                                             << "info";
    QTest::newRow("marketing from an address") << "50% off today only, shop now" << "deals@example.com"
                                               << QStringList() << "none";
    QTest::newRow("completion report") << "done, sent it over" << "" << QStringList() << "info";
    // A request after "Done!" stops the message counting as a completion report.
    QTest::newRow("polite request is no report") << "Done! Can you check it?" << "" << QStringList() << "none";
    QTest::newRow("short thanks") << "Ok thanks!" << "" << QStringList() << "info";
    QTest::newRow("thanks with request") << "Thanks, can you send it tomorrow?" << "" << QStringList() << "none";
    QTest::newRow("thanks naming an event") << "Great, see you at 7pm" << "" << QStringList() << "none";
    // Thanks words match inside other words, as the "look at this" classifier row also shows, so
    // "party was fun" is info.
    QTest::newRow("ty inside party") << "party was fun" << "" << QStringList() << "info";
    QTest::newRow("manual keyword") << "Velmo: call the landlord" << "" << QStringList() << "task";
    // The same acknowledgement goes through when the context holds a plan, and is info when it
    // does not.
    QTest::newRow("acknowledgement with plan in context")
        << "of course" << "" << QStringList{"Can you drive me to the airport tomorrow?"} << "none";
    QTest::newRow("acknowledgement without signal") << "of course" << "" << QStringList{"How was the show?"}
                                                    << "info";
    QTest::newRow("a real request") << "Can you send me the lease draft" << "" << QStringList() << "none";
    // Cold outreach is info only with a lead pitch; on its own it goes through.
    QTest::newRow("cold outreach with lead pitch")
        << "I came across your company, we get you exclusive leads with no upfront cost" << "" << QStringList()
        << "info";
    QTest::newRow("cold outreach alone") << "I came across your post about the fence, is it still for sale"
                                         << "" << QStringList() << "none";
}

void PreGatesTest::gates()
{
    QFETCH(QString, text);
    QFETCH(QString, sender);
    QFETCH(QStringList, context);
    QFETCH(QString, outcome);

    // An empty sender column means no sender.
    const std::optional<ExtractedAction> verdict =
        ActionExtractor::preGates(text, sender.isEmpty() ? std::nullopt : std::optional(sender), context);
    if (outcome == u"none") {
        // On failure, the unexpected verdict is printed as JSON.
        QVERIFY2(!verdict, verdict ? verdict->toJson().constData() : "");
        return;
    }
    QVERIFY(verdict);
    QCOMPARE(verdict->actionable, outcome == u"task");
    QCOMPARE(verdict->actionType, outcome == u"task" ? QStringLiteral("task") : QStringLiteral("info"));
    QCOMPARE(verdict->confidence, outcome == u"task" ? 1.0 : 0.1);
}

// Each row names a classifier and the expected result, and the test dispatches on that name.
void PreGatesTest::classifiers_data()
{
    QTest::addColumn<QString>("classifier");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("donation ask") << "solicitation" << "Please donate to our school fundraiser" << true;
    // Mentioning a pledge is neither a solicitation nor an automated notice, even with "please
    // donate".
    QTest::newRow("pledge reference") << "solicitation" << "Reminder: you pledged $25, please donate by Friday"
                                      << false;
    QTest::newRow("pledge is not automated") << "automated" << "Reminder: you pledged $25, please donate by Friday"
                                             << false;
    QTest::newRow("delivery receipt") << "solicitation" << "Your package was delivered" << true;
    // Intent words before "delivered" or "finished", even with a word between, stop the message
    // reading as a receipt. A bare completion word still counts as one.
    QTest::newRow("intent before delivered") << "solicitation" << "The couch will be delivered Tuesday" << false;
    QTest::newRow("intent with a word between") << "solicitation" << "It has to be finished today" << false;
    QTest::newRow("completion word alone") << "solicitation" << "Finished the fence" << true;
    QTest::newRow("survey") << "solicitation" << "Take our quick SURVEY" << true;
    QTest::newRow("service notice") << "service" << "Your driver is arriving" << true;
    QTest::newRow("done opener") << "completion" << "  Sorted, the gate is fixed" << true;
    QTest::newRow("report with request") << "completion" << "all set, please confirm" << false;
    // Seven words are too many for a short thanks.
    QTest::newRow("seven words") << "thanks" << "thanks so much for the help last night" << false;
    QTest::newRow("ok inside look") << "thanks" << "look at this" << true;
    // Punctuation, emoji, blanks and short known phrases count as acknowledgements. Three words
    // are too many, and two unknown words do not count either.
    QTest::newRow("ack: three words") << "acknowledgement" << "ok sure thing" << false;
    QTest::newRow("ack: punctuation") << "acknowledgement" << "ok!!" << true;
    QTest::newRow("ack: two words") << "acknowledgement" << "Thank you." << true;
    QTest::newRow("ack: emoji") << "acknowledgement" << "🙏🏽🙏🏽" << true;
    QTest::newRow("ack: blank") << "acknowledgement" << "  " << true;
    QTest::newRow("ack: unknown") << "acknowledgement" << "maybe later" << false;
    // "donate" counts as code or promo, but "donated" does not.
    QTest::newRow("code or promo: donate word") << "codeOrPromo" << "donate today" << true;
    QTest::newRow("code or promo: donated") << "codeOrPromo" << "we donated it" << false;
    QTest::newRow("cancellation") << "cancellation" << "meeting on 3/4 was cancelled" << true;
    // A "reply stop to cancel" opt-out is not a cancellation.
    QTest::newRow("opt-out is no cancellation") << "cancellation" << "reply stop to cancel" << false;
    QTest::newRow("called off") << "cancellation" << "the game got called off" << true;
}

void PreGatesTest::classifiers()
{
    QFETCH(QString, classifier);
    QFETCH(QString, text);
    QFETCH(bool, expected);

    bool result = false;
    if (classifier == u"solicitation")
        result = ActionExtractor::isSolicitationOrReceipt(text);
    else if (classifier == u"automated")
        result = ActionExtractor::isAutomatedNotice(text, std::nullopt);
    else if (classifier == u"service")
        result = ActionExtractor::isServiceNotice(text);
    else if (classifier == u"completion")
        result = ActionExtractor::isCompletionReport(text);
    else if (classifier == u"thanks")
        result = ActionExtractor::isShortThanks(text);
    else if (classifier == u"acknowledgement")
        result = ActionExtractor::isBareAcknowledgement(text);
    else if (classifier == u"codeOrPromo")
        result = ActionExtractor::isCodeOrPromo(text);
    else if (classifier == u"cancellation")
        result = ActionExtractor::isCancellation(text);
    else
        QFAIL("unknown classifier");
    QCOMPARE(result, expected);
}

// Rows give the title left after the keyword and its separator, and the date if one is found.
void PreGatesTest::manualKeywordTask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("date");

    QTest::newRow("colon") << "Velmo: call the landlord" << "call the landlord" << "";
    QTest::newRow("em dash") << "velmo — call the landlord" << "call the landlord" << "";
    QTest::newRow("one word") << "Velmo: groceries" << "groceries" << "";
    // With nothing after the keyword, the whole text becomes the title.
    QTest::newRow("keyword alone") << "velmo:" << "velmo:" << "";
    // Case, leading spaces and a hyphen separator are accepted. The day word stays in the title,
    // and "tomorrow" resolves to 2026-01-16, the day after 15 January 2026.
    QTest::newRow("with a day") << "  VELMO - renew the permit tomorrow" << "renew the permit tomorrow"
                                << "2026-01-16";
}

void PreGatesTest::manualKeywordTask()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, date);

    const ExtractedAction task = ActionExtractor::manualKeywordAction(text);
    QVERIFY(task.actionable);
    QCOMPARE(task.confidence, 1.0);
    QCOMPARE(task.actionType, QStringLiteral("task"));
    QCOMPARE(task.title, title);
    // An empty expected date means no date.
    QCOMPARE(task.date.value_or(QString()), date);
    QCOMPARE(task.judgedBy, ExtractedAction::Judge::Heuristic);
}

void PreGatesTest::calendarNotices_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("reference");
    QTest::addColumn<bool>("event");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    const QDate today(2026, 1, 15);
    // A leading greeting is dropped from the title, and 3:30 PM becomes 15:30 on the day after the
    // reference.
    QTest::newRow("greeting skipped") << "Hi Sam! Reminder: your appointment is tomorrow at 3:30 PM." << today
                                      << true << "Reminder: your appointment is tomorrow at 3:30 PM."
                                      << "2026-01-16" << "15:30";
    // An opt-out that says "cancel" does not suppress the notice, and it stays in the title.
    QTest::newRow("opt-out is no cancellation") << "Your appointment is tomorrow at 3:30 PM. Reply STOP to cancel"
                                                << today << true
                                                << "Your appointment is tomorrow at 3:30 PM. Reply STOP to cancel"
                                                << "2026-01-16" << "15:30";
    QTest::newRow("cancelled") << "Meeting on 3/4 was cancelled" << today << false << "" << "" << "";
    QTest::newRow("promo") << "Use code SAVE10 tomorrow at 9am" << today << false << "" << "" << "";
    QTest::newRow("no time words") << "See you at the game" << today << false << "" << "" << "";
    // A time with no day gives a time but no date.
    QTest::newRow("a.m. with dots") << "Checkup at 9 a.m." << today << true << "Checkup at 9 a.m." << ""
                                    << "09:00";
    // 29 February still ahead in a leap year resolves within that year. Once that day has passed
    // there is no notice.
    QTest::newRow("leap day ahead") << "Checkup 2/29 at 10am" << QDate(2028, 2, 1) << true << "Checkup 2/29 at 10am"
                                    << "2028-02-29" << "10:00";
    QTest::newRow("leap day past") << "Checkup 2/29 at 10am" << QDate(2028, 3, 1) << false << "" << "" << "";
}

void PreGatesTest::calendarNotices()
{
    QFETCH(QString, text);
    QFETCH(QDate, reference);
    QFETCH(bool, event);
    QFETCH(QString, title);
    QFETCH(QString, date);
    QFETCH(QString, time);

    const std::optional<ExtractedAction> notice =
        ActionExtractor::calendarNotice(text, QDateTime(reference, QTime(12, 0), QTimeZone::utc()));
    QCOMPARE(notice.has_value(), event);
    if (!notice)
        return;
    QVERIFY(notice->actionable);
    // Every notice is an actionable calendar event at confidence 0.9, judged by the heuristic.
    QCOMPARE(notice->confidence, 0.9);
    QCOMPARE(notice->actionType, QStringLiteral("calendar_event"));
    QCOMPARE(notice->title, title);
    QCOMPARE(notice->date.value_or(QString()), date);
    QCOMPARE(notice->time.value_or(QString()), time);
    QCOMPARE(notice->judgedBy, ExtractedAction::Judge::Heuristic);
}

// Inputs that often break text handling: empty, whitespace only, CRLF lines, 10,500 characters,
// combining marks with no base, a joined emoji sequence and an unpaired low surrogate.
void PreGatesTest::survivesHostileText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << " \t ";
    QTest::newRow("CRLF lines") << "ok\r\nthanks\r\n";
    QTest::newRow("long") << QStringLiteral("please call me back about the roof at 3pm ").repeated(250);
    QTest::newRow("combining marks only") << QString(40, QChar(0x0301));
    QTest::newRow("emoji sequence") << "👨‍👩‍👧‍👦❤️‍🔥";
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00));
}

void PreGatesTest::survivesHostileText()
{
    QFETCH(QString, text);
    // The sender holds characters that are special in regular expressions, and the context repeats
    // the text next to an empty line. The test only needs preGates to return, with any title no
    // longer than the text.
    const std::optional<ExtractedAction> verdict =
        ActionExtractor::preGates(text, QStringLiteral("+1 (555) [0100]*"), {text, QString()});
    if (verdict)
        QVERIFY(verdict->title.size() <= text.size());
}

VELMO_TEST_CLASS(PreGatesTest)
#include "pre_gates_test.moc"
