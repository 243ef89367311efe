/*
 * Tests the user-facing text helpers of AccessSteps. displayPath shows paths inside the home
 * folder with a leading tilde. The calendars and contacts sentences follow the VELMO_CALENDARS_DIR
 * and VELMO_CONTACTS_DIR overrides, and sentence capitalises the first letter. tearDown clears
 * both variables so an override set by one test never reaches another.
 */
#include "platform/access_steps.h"

#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class AccessStepsTest : public test::TestCase
{
    Q_OBJECT

protected:
    void tearDown() override
    {
        // foldersFollowTheirOverrides sets these variables, and they are cleared after every test
        // so the next one sees the defaults.
        qunsetenv("VELMO_CALENDARS_DIR");
        qunsetenv("VELMO_CONTACTS_DIR");
    }

private slots:
    void pathsInTheHomeFolderStartWithTilde_data();
    void pathsInTheHomeFolderStartWithTilde();
    void foldersFollowTheirOverrides();
    void sentenceUpperCasesOnlyTheFirstLetter();
};

void AccessStepsTest::pathsInTheHomeFolderStartWithTilde_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    // The rows are built from the real home path, so they hold on any machine.
    const QString home = QDir::homePath();
    QTest::newRow("inside") << home + u"/Library/Messages/chat.db"_s << u"~/Library/Messages/chat.db"_s;
    QTest::newRow("the home folder") << home << u"~"_s;
    // Doubled slashes, "." segments and a trailing slash are tidied before the home prefix is
    // swapped: home//Library/./Messages/ is shown as ~/Library/Messages.
    QTest::newRow("untidy") << home + u"//Library/./Messages/"_s << u"~/Library/Messages"_s;
    // A sibling whose name starts like the home folder's is not inside it.
    QTest::newRow("sibling") << home + u"x/chat.db"_s << home + u"x/chat.db"_s;
    // A path outside the home folder is shown unchanged.
    QTest::newRow("outside") << u"/srv/messages/chat.db"_s << u"/srv/messages/chat.db"_s;
}

void AccessStepsTest::pathsInTheHomeFolderStartWithTilde()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(AccessSteps::displayPath(path), shown);
}

void AccessStepsTest::foldersFollowTheirOverrides()
{
    // With no overrides set, the defaults are ~/.calendars and ~/.contacts.
    QCOMPARE(AccessSteps::calendars(), u"make the calendars folder ~/.calendars readable and writable by your user"_s);
    QCOMPARE(AccessSteps::contacts(), u"make the contacts folder ~/.contacts readable by your user"_s);
    // The %1 in the override must appear literally in the sentence, not be treated as a
    // placeholder.
    qputenv("VELMO_CALENDARS_DIR", "/srv/cal %1");
    // An override inside the home folder is still shown with a tilde, as the next comparison
    // expects.
    qputenv("VELMO_CONTACTS_DIR", QFile::encodeName(QDir::homePath() + u"/Sync/contacts"_s));
    QCOMPARE(AccessSteps::calendars(), u"make the calendars folder /srv/cal %1 readable and writable by your user"_s);
    QCOMPARE(AccessSteps::contacts(), u"make the contacts folder ~/Sync/contacts readable by your user"_s);
    QCOMPARE(AccessSteps::messagesDatabase(u"/data/chat.db"_s),
             u"make /data/chat.db and its folders readable by your user"_s);
}

void AccessStepsTest::sentenceUpperCasesOnlyTheFirstLetter()
{
    QCOMPARE(AccessSteps::sentence(u"make ~/x readable"_s), u"Make ~/x readable"_s);
    // An empty string stays empty.
    QCOMPARE(AccessSteps::sentence(QString()), QString());
}

VELMO_TEST_CLASS(AccessStepsTest)
#include "access_steps_test.moc"
