#include "foundation/app_version.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;

class AppVersionTest : public velmo::test::TestCase
{
    Q_OBJECT

private slots:
    void versionText_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("shown");
        QTest::newRow("set") << QStringLiteral("0.1.0") << QStringLiteral("0.1.0");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
    }

    void versionText()
    {
        QFETCH(QString, built);
        QFETCH(QString, shown);
        QCOMPARE(appVersionString(built), shown);
    }

    void theBuildCarriesTheProjectVersion()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)*$")).match(appVersionString()).hasMatch());
    }
};

VELMO_TEST_CLASS(AppVersionTest)
#include "app_version_test.moc"
