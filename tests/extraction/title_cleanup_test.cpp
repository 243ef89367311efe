#include "extraction/judges/action_extractor.h"
#include "extraction/text/text_terms.h"
#include "extraction/text/title_cleanup.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

class TitleCleanupTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void splitsCompoundTasks_data();
    void splitsCompoundTasks();
    void cleansTitles_data();
    void cleansTitles();
    void cleansSummaryReplies_data();
    void cleansSummaryReplies();
};

void TitleCleanupTest::splitsCompoundTasks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");

    // A conjunction splits only when both sides read as tasks; the conjunction and the also after
    // it are dropped.
    QTest::newRow("conjunction") << "Can you pick up milk and also call the plumber"
                                 << QStringList{"Can you pick up milk", "call the plumber"};
    QTest::newRow("not a task on one side") << "  Bread and butter for tonight "
                                            << QStringList{"Bread and butter for tonight"};
    // Sentence ends split as well, and the period stays with its piece.
    QTest::newRow("sentences") << "Call the bank. Then book the dentist"
                               << QStringList{"Call the bank.", "Then book the dentist"};
    QTest::newRow("bullets") << "• Fix the sink\n• Pay rent" << QStringList{"Fix the sink", "Pay rent"};
    // CRLF between bullets splits like a line feed, and the bullet marks and blanks are removed.
    QTest::newRow("CRLF bullets") << "• Fix the sink\r\n• Pay rent" << QStringList{"Fix the sink", "Pay rent"};
    QTest::newRow("one task") << "Call mom" << QStringList{"Call mom"};
    // Text this short is returned whole.
    QTest::newRow("too short") << "Fix it" << QStringList{"Fix it"};
    // Here the first conjunction has no task on its right side, so no split is made at all.
    QTest::newRow("first conjunction decides") << "Pay rent and then some" << QStringList{"Pay rent and then some"};
    // An ampersand and then split too, giving three pieces.
    QTest::newRow("three tasks") << "Fix the gate & call the vet then mail the form"
                                 << QStringList{"Fix the gate", "call the vet", "mail the form"};
    // Semicolons split, and a trailing piece that is no task, such as thanks, is dropped.
    QTest::newRow("semicolons") << "Renew the permit; pay the fee; thanks"
                                << QStringList{"Renew the permit", "pay the fee"};
    // Empty or blank input gives no pieces at all, not one empty piece.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blank") << " \r\n\t" << QStringList{};
}

void TitleCleanupTest::splitsCompoundTasks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(splitCompoundTask(text), pieces);
}

void TitleCleanupTest::cleansTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("handle"); // "<none>": absent
    QTest::addColumn<QString>("name"); // "<none>": absent
    QTest::addColumn<QString>("cleaned");

    // A label before an em dash is replaced by the contact name when one is given.
    QTest::newRow("label replaced by contact") << "Landlord — Renew the lease" << "+15550100" << "Sam"
                                               << "Sam — Renew the lease";
    // Without a name the handle stands in; without either, a fixed placeholder is used.
    QTest::newRow("handle without contact") << "Landlord — Renew the lease" << "+15550100" << "<none>"
                                            << "+15550100 — Renew the lease";
    QTest::newRow("neither") << "Landlord — Renew the lease" << "<none>" << "<none>"
                             << "Unknown sender — Renew the lease";
    // A title with no label still gets the sender prefixed; the name is blank after trimming, so
    // the trimmed handle is used.
    QTest::newRow("blank name falls back") << "Fix the gate" << " +15550100 " << "  " << "+15550100 — Fix the gate";
    // A text before a dash that reads as part of the task is not a label; it is kept and the
    // sender is prefixed.
    QTest::newRow("long prefix is the task") << "Get the new tires on the van - by Friday" << "<none>" << "Sam"
                                             << "Sam — Get the new tires on the van - by Friday";
    // A prefix longer than 40 characters is never taken as a label.
    QTest::newRow("label over 40 characters") << QString(41, QLatin1Char('x')) + " - Pay" << "<none>" << "Sam"
                                              << "Sam — " + QString(41, QLatin1Char('x')) + " - Pay";
    // An en dash marks a label just as an em dash does.
    QTest::newRow("en dash label") << "Plumber – Fix the sink" << "<none>" << "Sam" << "Sam — Fix the sink";
    // A blank title leaves only the sender.
    QTest::newRow("blank title") << "  \n" << "<none>" << "Sam" << "Sam";
    // A label with nothing after it is kept as the title.
    QTest::newRow("label only stays") << "Landlord —" << "<none>" << "Sam" << "Sam — Landlord —";
}

void TitleCleanupTest::cleansTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, handle);
    QFETCH(QString, name);
    QFETCH(QString, cleaned);

    const auto optional = [](const QString &value) {
        // Turns the table's marker into an absent optional, so rows can leave out a handle or a
        // name.
        return value == u"<none>" ? std::nullopt : std::optional(value);
    };
    QCOMPARE(ActionExtractor::cleanTitle(title, optional(handle), optional(name)), cleaned);
}

void TitleCleanupTest::cleansSummaryReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("cleaned"); // "<none>": absent

    // Surrounding blanks and one pair of quotes are removed.
    QTest::newRow("quoted") << " \"Sam needs the lease signed by Friday.\" " << "Sam needs the lease signed by Friday.";
    // A lone quote is no pair and is kept as it is.
    QTest::newRow("one quote") << "\"" << "\"";
    // When removing the quotes leaves nothing, there is no summary.
    QTest::newRow("empty quotes") << "\"\"" << "<none>";
    QTest::newRow("blank") << " \n " << "<none>";
    // A greeting sentence before the content is stripped.
    QTest::newRow("preamble stripped") << "Hi there! Sam needs the lease signed by Friday."
                                       << "Sam needs the lease signed by Friday.";
    // The reply is cut to 160 characters.
    QTest::newRow("cut at 160") << QString(200, QLatin1Char('a')) << QString(160, QLatin1Char('a'));
}

void TitleCleanupTest::cleansSummaryReplies()
{
    QFETCH(QString, reply);
    QFETCH(QString, cleaned);

    const std::optional<QString> result = ActionExtractor::cleanSummaryReply(reply);
    // value_or maps an absent result onto the table's marker, so both outcomes compare as strings.
    QCOMPARE(result.value_or(QStringLiteral("<none>")), cleaned);
}

VELMO_TEST_CLASS(TitleCleanupTest)
#include "title_cleanup_test.moc"
