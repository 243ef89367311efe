/*
 * Table-driven checks for the text helpers behind away replies. They cover building the reply from
 * a message and escalation, the neutral sentence for senders without a contact name, when a manual
 * send is refused, and the wording of refusals and manual-send outcomes. Each _data slot feeds
 * rows to its matching slot through QFETCH. setUp sets the product web address through an
 * environment variable so the footer is predictable, and tearDown removes it.
 */
#include "away/away_reply_text.h"
#include "away/manual_away_send.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

using AwayMode::ManualRefusal;

class AwayReplyTextTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void buildsReplyText_data();
    void buildsReplyText();
    void strangersGetTheNeutralSentence_data();
    void strangersGetTheNeutralSentence();
    void refusesManualSends_data();
    void refusesManualSends();
    void explainsRefusals_data();
    void explainsRefusals();
    void statusLines_data();
    void statusLines();

private:
    // The footer below embeds this value, so every expected reply depends on it being set.
    void setUp() override { qputenv("VELMO_PRODUCT_WEB_ADDRESS", "example.org/away"); }
    void tearDown() override { qunsetenv("VELMO_PRODUCT_WEB_ADDRESS"); }
};

namespace {

// Every reply has this footer after a blank line; an escalation, when present, follows it on a new
// line.
const QString footer = u"\n\nAutomatic reply — sent by example.org/away."_s;

} // namespace

void AwayReplyTextTest::buildsReplyText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("escalation");
    QTest::addColumn<QString>("reply");

    // Used whenever the message is blank after trimming.
    const QString fallback = u"I'm away and will respond when available."_s;
    QTest::newRow("message and escalation")
        << u"On a hike until Sunday."_s << u"call Sam at 555-0100"_s
        << u"On a hike until Sunday."_s + footer + u"\nIf it's urgent: call Sam at 555-0100"_s;
    QTest::newRow("both blank") << QString() << QString() << fallback + footer;
    // Whitespace and newlines alone count as a blank message.
    QTest::newRow("message of blanks and newlines") << u"  \n\t \n"_s << QString() << fallback + footer;
    // Only outer whitespace is trimmed; the inner newline is kept.
    QTest::newRow("message trimmed, inner lines kept")
        << u"\n  Back Monday.\nThanks!  \n"_s << QString() << u"Back Monday.\nThanks!"_s + footer;
    // A blank escalation drops the urgent line entirely.
    QTest::newRow("escalation of blanks") << u"Away."_s << u" \n "_s << u"Away."_s + footer;
    QTest::newRow("escalation trimmed") << QString() << u"  text Sam \n"_s
                                        << fallback + footer + u"\nIf it's urgent: text Sam"_s;
}

void AwayReplyTextTest::buildsReplyText()
{
    QFETCH(QString, message);
    QFETCH(QString, escalation);
    QFETCH(QString, reply);
    QCOMPARE(AwayMode::replyText(message, escalation), reply);
}

void AwayReplyTextTest::strangersGetTheNeutralSentence_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("reply");

    // A named contact gets the user's own message and escalation; anyone else gets the neutral
    // sentence with the footer and no escalation line.
    const QString own = u"Away till 5."_s + footer + u"\nIf it's urgent: call Sam"_s;
    const QString neutral = u"Thanks for reaching out — I'll respond when I can."_s + footer;
    QTest::newRow("named contact") << std::optional<QString>(u"Dana"_s) << own;
    QTest::newRow("no contact name") << std::optional<QString>() << neutral;
    // A whitespace-only name counts as no name.
    QTest::newRow("blank contact name") << std::optional<QString>(u" \n "_s) << neutral;
}

void AwayReplyTextTest::strangersGetTheNeutralSentence()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, reply);

    AwayMode::Candidate candidate;
    candidate.handle = u"+15550001111"_s;
    candidate.resolvedContact = name;
    QCOMPARE(AwayMode::replyTextOrDefault(candidate, u"Away till 5."_s, u"call Sam"_s), reply);
}

void AwayReplyTextTest::refusesManualSends_data()
{
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<bool>("alreadyAnswered");
    QTest::addColumn<std::optional<ManualRefusal>>("refusal");

    const auto none = std::optional<ManualRefusal>();
    QTest::newRow("fresh") << qint64(600) << false << none;
    // The cutoff is four hours, inclusive: 14399 s passes and 14400 s is refused.
    QTest::newRow("3 h 59 min") << qint64(4 * 3600 - 60) << false << none;
    QTest::newRow("a second short of 4 h") << qint64(4 * 3600 - 1) << false << none;
    QTest::newRow("exactly 4 h") << qint64(4 * 3600) << false << std::optional(ManualRefusal::tooOld(4));
    // The hours reported are the age rounded down: 21540 s is 5 h 59 min, reported as 5.
    QTest::newRow("5 h 59 min") << qint64(6 * 3600 - 60) << false << std::optional(ManualRefusal::tooOld(5));
    // An earlier reply is reported instead of the age, even when the message is also too old.
    QTest::newRow("answered wins over age") << qint64(10 * 3600) << true
                                            << std::optional(ManualRefusal::alreadyAnswered());
    QTest::newRow("answered and fresh") << qint64(60) << true << std::optional(ManualRefusal::alreadyAnswered());
    // A trigger after now gives a negative age and is never refused for age.
    QTest::newRow("trigger in the future") << qint64(-600) << false << none;
}

void AwayReplyTextTest::refusesManualSends()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, alreadyAnswered);
    QFETCH(std::optional<ManualRefusal>, refusal);

    // A fixed now keeps every age exact to the second.
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    QCOMPARE(AwayMode::manualRefusal(now.addSecs(-ageSeconds), alreadyAnswered, now), refusal);
}

void AwayReplyTextTest::explainsRefusals_data()
{
    QTest::addColumn<ManualRefusal>("refusal");
    QTest::addColumn<QString>("text");

    QTest::newRow("answered") << ManualRefusal::alreadyAnswered() << u"They've already had a reply today."_s;
    // The hour count is printed as given, followed by "h old".
    QTest::newRow("6 h") << ManualRefusal::tooOld(6)
                         << u"Their message is 6h old — an \"I'm away\" reply would read strangely now."_s;
    QTest::newRow("4 h") << ManualRefusal::tooOld(4)
                         << u"Their message is 4h old — an \"I'm away\" reply would read strangely now."_s;
}

void AwayReplyTextTest::explainsRefusals()
{
    QFETCH(ManualRefusal, refusal);
    QFETCH(QString, text);
    QCOMPARE(AwayMode::staleExplanation(refusal), text);
}

void AwayReplyTextTest::statusLines_data()
{
    QTest::addColumn<ManualAwaySend::Outcome>("outcome");
    QTest::addColumn<std::optional<QString>>("line");

    // A plain sent outcome has no status line; every other outcome has one, and a failure puts its
    // reason after "Couldn't send: ".
    QTest::newRow("sent") << ManualAwaySend::Outcome::sent() << std::optional<QString>();
    QTest::newRow("unconfirmed") << ManualAwaySend::Outcome::unconfirmed()
                                 << std::optional(u"Sent — not confirmed yet."_s);
    QTest::newRow("no conversation") << ManualAwaySend::Outcome::noConversation()
                                     << std::optional(u"No existing conversation with this number to reply into."_s);
    QTest::newRow("failed") << ManualAwaySend::Outcome::failed(u"Messages error 22"_s)
                            << std::optional(u"Couldn't send: Messages error 22"_s);
}

void AwayReplyTextTest::statusLines()
{
    QFETCH(ManualAwaySend::Outcome, outcome);
    QFETCH(std::optional<QString>, line);
    QCOMPARE(ManualAwaySend::statusText(outcome), line);
}

VELMO_TEST_CLASS(AwayReplyTextTest)

#include "away_reply_text_test.moc"
