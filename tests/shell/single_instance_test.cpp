#include "shell/launch/single_instance.h"

#include "test_case.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class SingleInstanceTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void oneHolderPerDataFolder()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        std::unique_ptr<SingleInstance> first = SingleInstance::claim(a.path());
        QVERIFY(first);
        QVERIFY(!SingleInstance::claim(a.path()));
        QVERIFY(SingleInstance::claim(b.path()));
        first.reset();
        QVERIFY(SingleInstance::claim(a.path()));
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<std::optional<QStringList>>("arguments");
        const std::optional<QStringList> none;
        QTest::newRow("arguments") << SingleInstance::encodeRequest({u"velmo"_s, u"velmo:scan"_s})
                                   << std::optional<QStringList>(QStringList{u"velmo"_s, u"velmo:scan"_s});
        QTest::newRow("none") << SingleInstance::encodeRequest({}) << std::optional<QStringList>(QStringList{});
        QTest::newRow("not JSON") << QByteArray("velmo:scan") << none;
        QTest::newRow("an array") << QByteArray(R"(["velmo"])") << none;
        QTest::newRow("no list") << QByteArray(R"({"arguments":"velmo"})") << none;
        QTest::newRow("a number inside") << QByteArray(R"({"arguments":["velmo",3]})") << none;
        QTest::newRow("cut short") << SingleInstance::encodeRequest({u"velmo"_s}).chopped(2) << none;
    }

    void requests()
    {
        QFETCH(QByteArray, message);
        QFETCH(std::optional<QStringList>, arguments);
        QCOMPARE(SingleInstance::decodeRequest(message), arguments);
    }
};

VELMO_TEST_CLASS(SingleInstanceTest)
#include "single_instance_test.moc"
