/*
 * Tests the guards that can overturn a model's actionable verdict. isMisdirectedOrNarration flags
 * a title or summary that names the user. isMisattributedTitle flags a title whose keywords appear
 * neither in the message nor in recent context, and a spam check drops the verification-code
 * message used here. guardSpamAndMisdirection and applyGuards combine these checks: a dropped
 * verdict becomes non-actionable at confidence 0.1, judged Heuristic, with an explaining summary
 * and a log line. applyGuards can also turn a calendar-style notice into a 0.9 heuristic verdict.
 * lastLogMessage reads the debug log so tests can check the exact line written.
 */
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/guard_overrides.h"

#include "foundation/debug_log.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;

// Each _data slot supplies the rows for the slot of the same name.
class GuardOverridesTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void misdirection_data();
    void misdirection();
    void spamGuardOverridesAndLogs();
    void misdirectionGuardLogsTheName();
    void titleKeywords();
    void misattributedTitle_data();
    void misattributedTitle();
    void titleAndCalendar_data();
    void titleAndCalendar();
    void summaryFromTitle();
};

namespace {

// An actionable "task" verdict judged by the model; tests change single fields from this starting
// point.
ExtractedAction actionable(const QString &title, const QString &summary, double confidence = 0.8)
{
    ExtractedAction verdict;
    verdict.actionable = true;
    verdict.confidence = confidence;
    verdict.actionType = QStringLiteral("task");
    verdict.title = title;
    verdict.summary = summary;
    verdict.category = QStringLiteral("Personal");
    verdict.judgedBy = ExtractedAction::Judge::Model;
    return verdict;
}

// The log line without its time stamp.
QString lastLogMessage()
{
    const QStringList lines = debugLogLines();
    if (lines.isEmpty())
        return {};
    // With start 1 and the default end, section keeps everything after the first "] ", so a
    // message that itself contains "] " stays whole; with no log lines the result is empty.
    return lines.last().section(QStringLiteral("] "), 1);
}

} // namespace

void GuardOverridesTest::misdirection_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("userName"); // "<none>": absent
    QTest::addColumn<bool>("misdirected");

    // An absent name, or one made only of whitespace, never flags anything.
    QTest::newRow("no name") << "Sam to pick up the kids" << "" << "<none>" << false;
    QTest::newRow("blank name") << "Sam to pick up the kids" << "" << " \t" << false;
    QTest::newRow("name of line breaks") << "Sam to pick up the kids" << "" << "\n\r\n" << false;
    // The match ignores case and any spaces around the name but needs the whole word, so
    // "Samantha" does not match "Sam".
    QTest::newRow("narration") << "Sam to pick up the kids" << "" << "Sam" << true;
    QTest::newRow("contact in title") << "Call Sam back" << "" << "Sam" << true;
    QTest::newRow("contact in summary") << "Dinner plans" << "Asks you to text sam tonight" << " Sam " << true;
    QTest::newRow("longer name is not the user") << "Samantha's recital" << "" << "Sam" << false;
    QTest::newRow("pick up the user") << "Can pick up sam at 5" << "" << "Sam" << true;
    QTest::newRow("ordinary task") << "Renew the lease" << "Landlord wants it signed" << "Sam" << false;
    QTest::newRow("metacharacters in name") << "J.R. (Bob) to bring chairs" << "" << "J.R. (Bob)" << false;
    // Dots, brackets and "*" in the name are matched as literal text, so the name ".*" matches
    // nothing here.
    QTest::newRow("metacharacters match literally") << "Ask j.r. (bob)x" << "" << "J.R. (Bob)x" << true;
    QTest::newRow("name that is a pattern") << "Call anyone" << "" << ".*" << false;
}

void GuardOverridesTest::misdirection()
{
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(QString, userName);
    QFETCH(bool, misdirected);

    // Turns the sentinel into an absent name.
    const std::optional<QString> name = userName == u"<none>" ? std::nullopt : std::optional(userName);
    QCOMPARE(isMisdirectedOrNarration(title, summary, name), misdirected);
}

void GuardOverridesTest::spamGuardOverridesAndLogs()
{
    const ExtractedAction verdict =
        actionable(QStringLiteral("Verify your account"), QStringLiteral("Your verification code is 551234"));
    // The verification code in the summary makes the spam guard drop the verdict. The title is
    // kept, the summary names the guard and the title, the type becomes "info" and the judge
    // becomes Heuristic.
    const ExtractedAction guarded = ActionExtractor::guardSpamAndMisdirection(verdict, QStringLiteral("Sam"));

    QVERIFY(!guarded.actionable);
    QCOMPARE(guarded.confidence, 0.1);
    QCOMPARE(guarded.actionType, QStringLiteral("info"));
    QCOMPARE(guarded.title, QStringLiteral("Verify your account"));
    QCOMPARE(guarded.summary,
             QStringLiteral(u"classifier said ACTIONABLE, overridden by isSpamText — Verify your account"));
    QCOMPARE(guarded.judgedBy, ExtractedAction::Judge::Heuristic);
    QCOMPARE(lastLogMessage(),
             QStringLiteral(u"guard override: spamGuard dropped an ACTIONABLE verdict — title=\"Verify your account\" "
                            u"summary=\"Your verification code is 551234\""));

    // The spam guard alone writes nothing.
    const qsizetype lines = debugLogLines().size();
    QVERIFY(!ActionExtractor::spamGuard(verdict).actionable);
    QCOMPARE(debugLogLines().size(), lines);

    // A non-actionable verdict passes untouched, silently.
    ExtractedAction quiet = verdict;
    quiet.actionable = false;
    QCOMPARE(ActionExtractor::guardSpamAndMisdirection(quiet, QStringLiteral("Sam")), quiet);
    QCOMPARE(debugLogLines().size(), lines);
}

void GuardOverridesTest::misdirectionGuardLogsTheName()
{
    // A 70-character summary shows that the log keeps only its first 60 characters, and that the
    // misdirection line, unlike the spam one, ends with the user name.
    const QString longSummary = QString(70, QLatin1Char('x'));
    const ExtractedAction guarded =
        ActionExtractor::guardSpamAndMisdirection(actionable(QStringLiteral("Call Sam back"), longSummary),
                                                  QStringLiteral("Sam"));
    QVERIFY(!guarded.actionable);
    QCOMPARE(guarded.summary,
             QStringLiteral(u"classifier said ACTIONABLE, overridden by isMisdirectedOrNarration — Call Sam back"));
    QCOMPARE(lastLogMessage(),
             QStringLiteral(u"guard override: isMisdirectedOrNarration dropped an ACTIONABLE verdict — "
                            u"title=\"Call Sam back\" summary=\"")
                 + QString(60, QLatin1Char('x')) + QStringLiteral("\" userName=Sam"));

    const ExtractedAction kept = actionable(QStringLiteral("Call the bank"), QStringLiteral("Call the bank"));
    // With no user name the misdirection check cannot fire, so an ordinary verdict comes back
    // equal.
    QCOMPARE(ActionExtractor::guardSpamAndMisdirection(kept, std::nullopt), kept);
}

void GuardOverridesTest::titleKeywords()
{
    // The expected sets show that keywords are lowercased and split at spaces, hyphens and
    // brackets, that non-ASCII letters are kept, and that words such as "the", "car", "please",
    // "confirm", "with", "call" and "me" are left out. A title with no keyword left gives an empty
    // set.
    QCOMPARE(ActionExtractor::titleKeywords(QStringLiteral("Renew the car registration")),
             QSet<QString>({"renew", "registration"}));
    QCOMPARE(ActionExtractor::titleKeywords(QStringLiteral("Please CONFIRM the café-menu (with Zoë)")),
             QSet<QString>({QStringLiteral(u"café"), "menu"}));
    QCOMPARE(ActionExtractor::titleKeywords(QStringLiteral("Call me")), QSet<QString>());
}

void GuardOverridesTest::misattributedTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("context");
    QTest::addColumn<bool>("misattributed");

    // The keyword sits at index 0 of seven lines. Since the newest line is last, that is the
    // seventh most recent line, which is not searched, so the title still counts as misattributed.
    QStringList seven{"renew the registration", "b", "c", "d", "e", "f", "g"};
    QTest::newRow("no keyword in message or context") << "Renew the car registration" << "Did you see the game?"
                                                      << QStringList() << true;
    // The keyword match ignores case, and a title with no keywords is never misattributed because
    // there is nothing to look for.
    QTest::newRow("keyword in message") << "Renew the car registration" << "The REGISTRATION is due"
                                        << QStringList() << false;
    QTest::newRow("keyword in recent context") << "Renew the car registration" << "Did you do it?"
                                               << QStringList{"old", "time to renew"} << false;
    QTest::newRow("keyword only in the seventh line") << "Renew the car registration" << "Did you do it?" << seven
                                                      << true;
    QTest::newRow("no keywords") << "Call me" << "Anything" << QStringList() << false;
}

void GuardOverridesTest::misattributedTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, context);
    QFETCH(bool, misattributed);
    QCOMPARE(isMisattributedTitle(title, text, context), misattributed);
}

void GuardOverridesTest::titleAndCalendar_data()
{
    QTest::addColumn<bool>("isActionable");
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromCloud");
    QTest::addColumn<bool>("actionableAfter");
    QTest::addColumn<double>("confidenceAfter");
    QTest::addColumn<QString>("judgeAfter");
    QTest::addColumn<QString>("summaryAfter");

    // The table and dentist texts read as calendar notices with a day and time; game has neither
    // and shares no keyword with the registration title.
    const QString table = QStringLiteral("Your table for 4 is confirmed for tomorrow at 7:30 pm");
    const QString dentist = QStringLiteral("Dentist appointment moved to tomorrow at 2pm");
    const QString game = QStringLiteral("Did you see the game?");
    // An on-device "no", or an on-device misattributed "yes" on a notice, is replaced by a 0.9
    // heuristic verdict titled with the whole message. An on-device "yes" that fits is only raised
    // to 0.9 under the heuristic judge. Cloud verdicts keep their own confidence and judge, but
    // any misattributed title without a notice drops to 0.1.
    QTest::newRow("on-device no becomes the calendar verdict")
        << false << "Nothing" << 0.3 << table << false << true << 0.9 << "heuristic" << table;
    QTest::newRow("cloud no stands") << false << "Nothing" << 0.3 << table << true << false << 0.3 << "model"
                                     << "model summary";
    QTest::newRow("on-device yes is raised") << true << "Dentist appointment" << 0.62 << dentist << false << true
                                             << 0.9 << "heuristic" << "Dentist appointment";
    QTest::newRow("cloud yes keeps its judge") << true << "Dentist appointment" << 0.95 << dentist << true << true
                                               << 0.95 << "model" << "Dentist appointment";
    QTest::newRow("cloud misattributed is dropped")
        << true << "Renew the car registration" << 0.8 << game << true << false << 0.1 << "heuristic"
        << QStringLiteral(u"classifier said ACTIONABLE, overridden by isMisattributedTitle — Did you see the game?");
    QTest::newRow("on-device misattributed without notice is dropped")
        << true << "Renew the car registration" << 0.8 << game << false << false << 0.1 << "heuristic"
        << QStringLiteral(u"classifier said ACTIONABLE, overridden by isMisattributedTitle — Did you see the game?");
    QTest::newRow("on-device misattributed notice becomes the calendar verdict")
        << true << "Renew the car registration" << 0.8 << table << false << true << 0.9 << "heuristic" << table;
    QTest::newRow("no notice, no change") << true << "Call the bank" << 0.7 << "Call the bank please" << false
                                          << true << 0.7 << "model" << "Call the bank";
}

void GuardOverridesTest::titleAndCalendar()
{
    QFETCH(bool, isActionable);
    QFETCH(QString, title);
    QFETCH(double, confidence);
    QFETCH(QString, text);
    QFETCH(bool, fromCloud);
    QFETCH(bool, actionableAfter);
    QFETCH(double, confidenceAfter);
    QFETCH(QString, judgeAfter);
    QFETCH(QString, summaryAfter);

    // The summary "model summary" acts as a marker: an actionable result replaces it with the
    // title, and a dropped one replaces it with the guard's explanation.
    ExtractedAction verdict = actionable(title, QStringLiteral("model summary"), confidence);
    verdict.actionable = isActionable;
    // The context is empty, so misattribution is decided on the message alone.
    const ExtractedAction guarded = applyGuards(verdict, text, {}, QStringLiteral("Sam"), fromCloud);
    QCOMPARE(guarded.actionable, actionableAfter);
    QCOMPARE(guarded.confidence, confidenceAfter);
    QCOMPARE(storedText(guarded.judgedBy), judgeAfter);
    // summaryAfter serves two roles: it holds the expected title when the result is actionable and
    // the expected summary otherwise.
    QCOMPARE(guarded.summary, actionableAfter ? guarded.title : summaryAfter);
    if (actionableAfter)
        QCOMPARE(guarded.title, summaryAfter);
    // Only the dropped rows log, and the misattribution line quotes the message where other guards
    // quote a summary.
    if (summaryAfter.startsWith(u"classifier said")) {
        QCOMPARE(lastLogMessage(),
                 QStringLiteral(u"guard override: isMisattributedTitle dropped an ACTIONABLE verdict — "
                                u"title=\"Renew the car registration\" message=\"Did you see the game?\""));
    }
}

void GuardOverridesTest::summaryFromTitle()
{
    const ExtractedAction verdict =
        actionable(QStringLiteral("Send the invoice"), QStringLiteral("Client asked for the invoice again"));
    // An actionable verdict's summary is replaced by its title; a non-actionable verdict, or one
    // with an empty title, comes back unchanged.
    QCOMPARE(ActionExtractor::guardSummaryFromTitle(verdict).summary, QStringLiteral("Send the invoice"));

    ExtractedAction quiet = verdict;
    quiet.actionable = false;
    QCOMPARE(ActionExtractor::guardSummaryFromTitle(quiet), quiet);

    ExtractedAction untitled = verdict;
    untitled.title.clear();
    QCOMPARE(ActionExtractor::guardSummaryFromTitle(untitled), untitled);
}

VELMO_TEST_CLASS(GuardOverridesTest)
#include "guard_overrides_test.moc"
