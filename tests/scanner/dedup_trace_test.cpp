#include "scanner/settling/dedup_trace.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/text/strict_json.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

QList<QByteArray> traceLines()
{
    QFile file(DedupTrace::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

DedupComparison comparison(const QString &seen, bool matched)
{
    DedupComparison c;
    c.candidateTitle = u"Sam — bring the charger"_s;
    c.seenTitle = seen;
    c.candidateBare = u"bring the charger"_s;
    c.seenBare = seen;
    c.candidateSender = u"+15550001111"_s;
    c.candidateType = u"task"_s;
    c.seenType = u"task"_s;
    c.score = matched ? 0.91 : 0.25;
    c.bareScore = 0.5;
    c.lane = matched ? u"group-similarity"_s : u"none"_s;
    c.matched = matched;
    return c;
}

ExtractedAction action(const QString &title)
{
    ExtractedAction a;
    a.title = title;
    a.actionType = u"task"_s;
    return a;
}

} // namespace

class DedupTraceTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        setAppDataDirectoryOverride(m_dir->path());
    }
    void tearDown() override { setAppDataDirectoryOverride(std::nullopt); }

private slots:
    void firstDecisionCreatesTheFileWithOneLine()
    {
        QVERIFY(!QFile::exists(DedupTrace::filePath()));
        recordDedupDecision(action(u"Buy milk"_s), {}, {}, u"kept"_s, std::nullopt);

        const QList<QByteArray> lines = traceLines();
        QCOMPARE(lines.size(), 1);
        const QJsonObject object = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(object.value(u"comparisons"_s).toArray().size(), 0);
        QVERIFY(object.value(u"comparisons"_s).isArray());
        QVERIFY(!object.contains(u"matchedIndex"_s));
        QVERIFY(!object.contains(u"candidateSender"_s));
        QCOMPARE(object.value(u"outcome"_s).toString(), u"kept"_s);
        QCOMPARE(object.value(u"at"_s).toDouble(), secondsSinceReferenceDate(clock().now()));
    }

    // The line reads back as the entry built from the action, the unit's
    // first sender and the comparisons, with the match's position.
    void decisionRoundTripsWithItsMatch()
    {
        ChatDatabase::RawMessage first;
        first.senderHandle = u"+15550001111"_s;
        ChatDatabase::RawMessage second;
        second.senderHandle = u"+15559999999"_s;
        QList<DedupComparison> comparisons;
        for (int i = 0; i < 3; ++i)
            comparisons.append(comparison(u"Other %1"_s.arg(i), false));
        comparisons.last().seenSender = u"me@example.com"_s;
        comparisons.append(comparison(u"Bring the charger"_s, true));
        const QString title = u"Sam — bring \"the\" charger\\\nnow"_s;

        recordDedupDecision(action(title), {first, second}, comparisons, u"merged"_s, 3);
        recordDedupDecision(action(u"Second"_s), {}, {}, u"kept"_s, std::nullopt);

        const QList<QByteArray> lines = traceLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().contains("\"matchedIndex\":3"));
        QVERIFY(!lines.first().contains(": ")); // compact
        const std::optional<DedupTraceEntry> read =
            DedupTraceEntry::fromJson(QJsonDocument::fromJson(lines.first()).object());
        QVERIFY(read);
        const DedupTraceEntry expected{clock().now(), title, u"+15550001111"_s, u"task"_s, comparisons,
                                       u"merged"_s, 3};
        QCOMPARE(*read, expected);
        QCOMPARE(qHash(*read), qHash(expected));
        QVERIFY(read->comparisons.last().matched);
        QVERIFY(!read->comparisons.first().seenSender);
        QCOMPARE(read->identity(), u"1768478400.0-"_s + title);
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        const QByteArray comparison =
            R"({"candidateTitle":"a","seenTitle":"b","candidateBare":"a","seenBare":"b","candidateType":"task",)"
            R"("seenType":"task","score":0.5,"bareScore":0.5,"threshold":0.8,"lane":"none","matched":false})";
        QTest::newRow("minimal") << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task",)"
                                               R"("comparisons":[],"outcome":"kept"})")
                                 << true;
        QTest::newRow("nulls for optionals")
            << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task","comparisons":[)") + comparison
                   + R"(],"outcome":"kept","candidateSender":null,"matchedIndex":null})"
            << true;
        QTest::newRow("missing outcome") << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task",)"
                                                       R"("comparisons":[]})")
                                         << false;
        QTest::newRow("index not whole") << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task",)"
                                                       R"("comparisons":[],"outcome":"kept","matchedIndex":1.5})")
                                         << false;
        QTest::newRow("comparison lacks its lane")
            << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task","comparisons":[)")
                   + QByteArray(comparison).replace(R"("lane":"none",)", "") + R"(],"outcome":"kept"})"
            << false;
        QTest::newRow("sender is a number")
            << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task","comparisons":[],)"
                          R"("outcome":"kept","candidateSender":5})")
            << false;
    }

    void decodingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(DedupTraceEntry::fromJson(QJsonDocument::fromJson(json).object()).has_value(), decodes);
    }

    // The scan goes on exactly as with a working trace.
    void anUnwritableFolderIsIgnored()
    {
        QTemporaryFile blocker;
        QVERIFY(blocker.open());
        setAppDataDirectoryOverride(blocker.fileName() + u"/velmo"_s);
        recordDedupDecision(action(u"Buy milk"_s), {}, {}, u"kept"_s, std::nullopt);
        QVERIFY(!QFile::exists(DedupTrace::filePath()));

        setAppDataDirectoryOverride(m_dir->path());
        DedupTraceEntry notANumber;
        notANumber.at = clock().now();
        notANumber.comparisons = {comparison(u"x"_s, false)};
        notANumber.comparisons.first().score = std::numeric_limits<double>::quiet_NaN();
        DedupTrace::append(notANumber);
        QVERIFY(traceLines().isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

VELMO_TEST_CLASS(DedupTraceTest)
#include "dedup_trace_test.moc"
