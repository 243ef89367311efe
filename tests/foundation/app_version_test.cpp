/*
 * Tests how the version and build identity are shown. A missing version, build number or hash each
 * shows as "?", and the identity text has the form "<name> <version> (<number>) · <hash>". Data
 * rows pair inputs with the expected text, identityOfThisBuild feeds the number and hash in
 * through the environment, and the last test checks that the built-in version is dotted digits.
 */
#include "foundation/build/app_version.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class AppVersionTest : public velmo::test::TestCase
{
    Q_OBJECT

private slots:
    void versionText_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("shown");
        QTest::newRow("set") << QStringLiteral("0.1.0") << QStringLiteral("0.1.0");
        // A null build string becomes "?", not an empty version.
        QTest::newRow("empty") << QString() << QStringLiteral("?");
    }

    void versionText()
    {
        QFETCH(QString, built);
        QFETCH(QString, shown);
        QCOMPARE(appVersionString(built), shown);
    }

    void identityText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("text");
        QTest::newRow("all set") << u"2.3"_s << u"417"_s << u"abc1234"_s << u"Velmo 2.3 (417) \u00B7 abc1234"_s;
        QTest::newRow("no version") << QString() << u"417"_s << u"abc1234"_s << u"Velmo ? (417) \u00B7 abc1234"_s;
        // Each missing part becomes "?" on its own while the parts that are present stay.
        QTest::newRow("neither") << QString() << QString() << u"abc1234"_s << u"Velmo ? (?) \u00B7 abc1234"_s;
        QTest::newRow("no hash") << u"2.3"_s << u"417"_s << QString() << u"Velmo 2.3 (417) \u00B7 ?"_s;
    }

    void identityText()
    {
        QFETCH(QString, version);
        QFETCH(QString, number);
        QFETCH(QString, sha);
        QFETCH(QString, text);
        QCOMPARE(buildIdentityText(version, number, sha), text);
    }

    // The running build: the number and hash come from the build settings,
    // which the environment can replace.
    void identityOfThisBuild()
    {
        qputenv("VELMO_BUILD_NUMBER", "417");
        // An empty hash variable counts as no hash, so "?" is expected.
        qputenv("VELMO_BUILD_SHA", "");
        const QString text = buildIdentityText();
        // The variables are unset before QCOMPARE, which returns early on failure, so a failed
        // compare still leaves the environment clean for later tests.
        qunsetenv("VELMO_BUILD_NUMBER");
        qunsetenv("VELMO_BUILD_SHA");
        QCOMPARE(text, u"Velmo "_s + appVersionString() + u" (417) \u00B7 ?"_s);
    }

    void theBuildCarriesTheProjectVersion()
    {
        // Accepts "2.3" or "0.1.0", but rejects "?", "1" or "1.2-beta".
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)*$")).match(appVersionString()).hasMatch());
    }
};

VELMO_TEST_CLASS(AppVersionTest)
#include "app_version_test.moc"
