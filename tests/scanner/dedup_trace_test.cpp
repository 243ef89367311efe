/*
 * Tests the dedup trace, a newline-separated file of JSON objects under the app data directory,
 * one compact line per dedup decision. recordDedupDecision builds a DedupTraceEntry from the
 * action, the unit's messages and the comparisons; DedupTrace::append, DedupTrace::Buffer and
 * DedupTrace::trim write the file and keep it within maxBytes, and DedupTraceEntry::fromJson reads
 * lines back strictly. Each test gets a fresh temporary directory through the app data override,
 * so the file starts absent.
 */
#include "scanner/settling/dedup_trace.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/text/strict_json.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Reads the trace as lines, dropping the empty piece after the final newline; a missing file gives
// no lines.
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

// Compares the fixed candidate with seen; matched gives a high score and a lane, unmatched a low
// score with lane "none", and threshold keeps its default.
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
    // Points app data at a new temporary directory; tearDown drops the override, and the directory
    // lives until the next setUp replaces it.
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
        // With no messages, comparisons or match, the line still holds an empty comparisons array
        // but leaves out matchedIndex and candidateSender.
        recordDedupDecision(action(u"Buy milk"_s), {}, {}, u"kept"_s, std::nullopt);

        const QList<QByteArray> lines = traceLines();
        QCOMPARE(lines.size(), 1);
        const QJsonObject object = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(object.value(u"comparisons"_s).toArray().size(), 0);
        QVERIFY(object.value(u"comparisons"_s).isArray());
        QVERIFY(!object.contains(u"matchedIndex"_s));
        QVERIFY(!object.contains(u"candidateSender"_s));
        QCOMPARE(object.value(u"outcome"_s).toString(), u"kept"_s);
        // "at" holds the manual clock's now as reference seconds.
        QCOMPARE(object.value(u"at"_s).toDouble(), secondsSinceReferenceDate(clock().now()));
    }

    // The line reads back as the entry built from the action, the unit's
    // first sender and the comparisons, with the match's position.
    void decisionRoundTripsWithItsMatch()
    {
        ChatDatabase::RawMessage first;
        // Two messages with different senders; only the first sender is recorded.
        first.senderHandle = u"+15550001111"_s;
        ChatDatabase::RawMessage second;
        second.senderHandle = u"+15559999999"_s;
        QList<DedupComparison> comparisons;
        for (int i = 0; i < 3; ++i)
            comparisons.append(comparison(u"Other %1"_s.arg(i), false));
        // Only the third comparison gets a seen sender, so the first stays without one.
        comparisons.last().seenSender = u"me@example.com"_s;
        comparisons.append(comparison(u"Bring the charger"_s, true));
        // Quotes, a backslash and a newline in the title must survive JSON escaping and reading
        // back.
        const QString title = u"Sam — bring \"the\" charger\\\nnow"_s;

        recordDedupDecision(action(title), {first, second}, comparisons, u"merged"_s, 3);
        recordDedupDecision(action(u"Second"_s), {}, {}, u"kept"_s, std::nullopt);

        const QList<QByteArray> lines = traceLines();
        QCOMPARE(lines.size(), 2);
        // matchedIndex 3 points at the fourth comparison, the matched one.
        QVERIFY(lines.first().contains("\"matchedIndex\":3"));
        // Compact output has no ": " separator, and none of these texts holds one.
        QVERIFY(!lines.first().contains(": ")); // compact
        const std::optional<DedupTraceEntry> read =
            DedupTraceEntry::fromJson(QJsonDocument::fromJson(lines.first()).object());
        QVERIFY(read);
        // The last optional stays empty for these four comparisons; the trimming test below shows
        // comparedCount filled once comparisons are dropped.
        const DedupTraceEntry expected{clock().now(), title, u"+15550001111"_s, u"task"_s, comparisons,
                                       u"merged"_s, 3, std::nullopt};
        QCOMPARE(*read, expected);
        // Equal entries must hash equally.
        QCOMPARE(qHash(*read), qHash(expected));
        QVERIFY(read->comparisons.last().matched);
        QVERIFY(!read->comparisons.first().seenSender);
        // identity joins the at value in seconds and the title with a hyphen.
        QCOMPARE(read->identity(), u"1768478400.0-"_s + title);
    }

    // Every member as QJsonDocument writes the entry's object, whatever the
    // texts hold and whichever optionals are present.
    void eachLineIsTheCompactFormOfItsObject()
    {
        // The seen title holds quotes, a backslash, a tab, control characters and DEL; the bare
        // text adds accents, CJK, a skin-tone emoji, a flag and an unpaired high surrogate.
        DedupComparison tricky = comparison(u"\"quoted\" \\ back\tslash\x01\x1f\x7f"_s, true);
        tricky.seenBare = u"Café – 東京 👍🏽 🇩🇪"_s + QChar(0xd83d);
        tricky.seenSender = QString();
        tricky.candidateSender.reset();
        tricky.candidateBare.clear();
        tricky.score = 1.0;
        tricky.bareScore = 0.0;
        tricky.threshold = 1.0 / 3.0;
        DedupComparison plain = comparison(u"Bring the charger"_s, false);
        plain.seenSender = u"me@example.com"_s;

        // bare leaves every optional and text empty, full fills them all, and old has a time
        // before 2000 and a lone low surrogate as its title.
        DedupTraceEntry bare{clock().now(), QString(), std::nullopt, QString(), {}, u"kept"_s, std::nullopt,
                             std::nullopt};
        DedupTraceEntry full{clock().now().addMSecs(7), u"Sam — \"bring\"\n\\ 📎"_s, u"+15550001111"_s,
                             u"task"_s, {plain, tricky}, u"merged"_s, 1, 40};
        DedupTraceEntry old{QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()),
                            QString(QChar(0xdc00)), QString(), u"calendar_event"_s, {tricky}, u"suppressed"_s, 0,
                            std::nullopt};
        QByteArray expected;
        for (const DedupTraceEntry &entry : {bare, full, old}) {
            DedupTrace::append(entry);
            // The expected bytes come from QJsonDocument itself, so each appended line must match
            // Qt's compact writer exactly, followed by a newline.
            expected += QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
        }
        QFile file(DedupTrace::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        // Every field a comparison must carry; the rows below each add or remove one thing.
        const QByteArray comparison =
            R"({"candidateTitle":"a","seenTitle":"b","candidateBare":"a","seenBare":"b","candidateType":"task",)"
            R"("seenType":"task","score":0.5,"bareScore":0.5,"threshold":0.8,"lane":"none","matched":false})";
        QTest::newRow("minimal") << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task",)"
                                               R"("comparisons":[],"outcome":"kept"})")
                                 << true;
        // Explicit nulls for the optionals decode like absent keys.
        QTest::newRow("nulls for optionals")
            << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task","comparisons":[)") + comparison
                   + R"(],"outcome":"kept","candidateSender":null,"matchedIndex":null})"
            << true;
        QTest::newRow("missing outcome") << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task",)"
                                                       R"("comparisons":[]})")
                                         << false;
        // matchedIndex must be a whole number, so 1.5 fails.
        QTest::newRow("index not whole") << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task",)"
                                                       R"("comparisons":[],"outcome":"kept","matchedIndex":1.5})")
                                         << false;
        QTest::newRow("comparison lacks its lane")
            << QByteArray(R"({"at":1.5,"candidateTitle":"t","candidateType":"task","comparisons":[)")
                   + QByteArray(comparison).replace(R"("lane":"none",)", "") + R"(],"outcome":"kept"})"
            << false;
        // A present sender must be text; a number fails the whole entry.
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

    // Of many comparisons a line keeps the closest, in their order, with the
    // match last and the count of all.
    void aLineKeepsTheClosestComparisons()
    {
        QList<DedupComparison> comparisons;
        for (int i = 0; i < 14; ++i) {
            comparisons.append(comparison(u"Other %1"_s.arg(i), false));
            // Even indexes score 0.30, 0.32, ... 0.42 and odd ones 0.1, so every even beats every
            // odd.
            comparisons.last().score = i % 2 ? 0.1 : 0.3 + i / 100.0;
            comparisons.last().bareScore = 0;
        }
        comparisons.append(comparison(u"Bring the charger"_s, true));
        // Fifteen comparisons, the matched one last at index 14.
        recordDedupDecision(action(u"Bring the charger"_s), {}, comparisons, u"suppressed"_s, 14);

        const std::optional<DedupTraceEntry> read =
            DedupTraceEntry::fromJson(QJsonDocument::fromJson(traceLines().value(0)).object());
        QVERIFY(read);
        // comparedCount records all 15 though the line keeps 10.
        QCOMPARE(read->comparedCount, std::optional<qint64>(15));
        QStringList seen;
        for (const DedupComparison &kept : read->comparisons)
            seen.append(kept.seenTitle);
        // Ties go to the earlier comparison.
        QCOMPARE(seen, (QStringList{u"Other 0"_s, u"Other 1"_s, u"Other 2"_s, u"Other 3"_s, u"Other 4"_s,
                                    u"Other 6"_s, u"Other 8"_s, u"Other 10"_s, u"Other 12"_s,
                                    u"Bring the charger"_s}));
    }

    // Thirty scans of 50 kept items against 300 known ones: each scan trims
    // at its start and the file never passes its bound.
    void theFileStaysUnderItsBound()
    {
        QList<DedupComparison> known;
        for (int i = 0; i < 300; ++i) {
            known.append(comparison(u"Known item number %1 with a title of common length"_s.arg(i), false));
            // Scores cycle from 0 to 0.96 in steps of 0.01, giving both ties and spread among the
            // 300.
            known.last().score = (i % 97) / 100.0;
        }
        qint64 largest = 0;
        for (int scan = 0; scan < 30; ++scan) {
            DedupTrace::trim();
            for (int item = 0; item < 50; ++item) {
                recordDedupDecision(action(u"Kept %1 of scan %2"_s.arg(item).arg(scan)), {}, known, u"kept"_s,
                                    std::nullopt);
                // Size is checked after every append, so the bound must hold between trims, not
                // only right after one.
                largest = std::max(largest, QFileInfo(DedupTrace::filePath()).size());
            }
        }
        QVERIFY2(largest <= DedupTrace::maxBytes, qPrintable(QString::number(largest)));
        const QList<QByteArray> lines = traceLines();
        // Trimming drops older lines but keeps more than one scan's worth, with the newest line
        // last.
        QVERIFY(lines.size() > 50);
        QVERIFY(lines.constLast().contains("Kept 49 of scan 29"));
        for (const QByteArray &line : lines)
            QVERIFY(DedupTraceEntry::fromJson(QJsonDocument::fromJson(line).object()));
    }

    // A scan's buffer leaves the file as line-by-line appends would, through
    // the trim a line past the bound starts and a flush in between.
    void aBufferWritesWhatAppendsWould()
    {
        QList<DedupComparison> comparisons;
        // Ten comparisons with the last matched; the 40 entries differ only in title and time, so
        // their lines are near one size.
        for (int i = 0; i < 10; ++i)
            comparisons.append(comparison(u"Seen item %1 with a title of some length"_s.arg(i), i == 9));
        QList<DedupTraceEntry> entries;
        for (int i = 0; i < 40; ++i) {
            entries.append(DedupTraceEntry{clock().now().addSecs(i), u"Item %1"_s.arg(i), u"+15550001111"_s,
                                           u"task"_s, comparisons, u"merged"_s, 9, 12});
        }
        // One entry appended alone gives the size of a typical line for the filler.
        DedupTrace::append(entries.constFirst());
        const QByteArray line = traceLines().constFirst() + '\n';
        // Close enough to the bound that the entries pass it halfway.
        const QByteArray filler = line.repeated((DedupTrace::maxBytes - 20 * line.size()) / line.size());

        const auto written = [&](bool buffered) {
            QFile file(DedupTrace::filePath());
            // Resets the file to the filler; a failed write gives empty bytes, so the comparison
            // below fails.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(filler) != filler.size())
                return QByteArray();
            file.close();
            if (buffered) {
                DedupTrace::Buffer buffer;
                for (qsizetype i = 0; i < entries.size(); ++i) {
                    buffer.append(entries.at(i));
                    // A flush after the sixth entry checks that flushing midway leaves the same
                    // bytes as uninterrupted appends.
                    if (i == 5)
                        buffer.flush();
                }
            } else {
                for (const DedupTraceEntry &entry : std::as_const(entries))
                    DedupTrace::append(entry);
            }
            QFile result(DedupTrace::filePath());
            return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
        };
        const QByteArray appended = written(false);
        // Appends alone left the file smaller than the filler, so crossing the bound trims during
        // append, not only in trim().
        QVERIFY(appended.size() < filler.size());
        // Searching back from before the final newline finds the start of the last line, which
        // must be Item 39's.
        QVERIFY(appended.sliced(appended.lastIndexOf('\n', appended.size() - 2)).contains("Item 39"));
        // Buffered writing must give byte-identical output.
        QCOMPARE(written(true), appended);
    }

    // A file that does not parse (a torn write, foreign bytes) is rewritten
    // with its good lines before anything is appended to it.
    void aDamagedFileIsReplacedAtTheScanStart()
    {
        recordDedupDecision(action(u"Good"_s), {}, {}, u"kept"_s, std::nullopt);
        QFile file(DedupTrace::filePath());
        QVERIFY(file.open(QIODevice::Append));
        // Adds invalid UTF-8, a line missing its fields and a torn last line with no newline.
        file.write("\xff\xfe not json\n{\"at\":1}\n{\"at\":12,\"candidateTi");
        file.close();

        // trim rewrites the file keeping only the line that decodes.
        DedupTrace::trim();
        QCOMPARE(traceLines().size(), 1);
        // The next append starts a fresh line rather than joining a torn one.
        recordDedupDecision(action(u"After"_s), {}, {}, u"kept"_s, std::nullopt);
        const QList<QByteArray> lines = traceLines();
        QCOMPARE(lines.size(), 2);
        for (const QByteArray &line : lines)
            QVERIFY(DedupTraceEntry::fromJson(QJsonDocument::fromJson(line).object()));
    }

    // The scan goes on exactly as with a working trace.
    void anUnwritableFolderIsIgnored()
    {
        // An open temporary file stands where a folder is needed, so the velmo folder under it
        // cannot be created.
        QTemporaryFile blocker;
        QVERIFY(blocker.open());
        setAppDataDirectoryOverride(blocker.fileName() + u"/velmo"_s);
        recordDedupDecision(action(u"Buy milk"_s), {}, {}, u"kept"_s, std::nullopt);
        // Recording writes nothing there and throws nothing out to the test.
        QVERIFY(!QFile::exists(DedupTrace::filePath()));

        setAppDataDirectoryOverride(m_dir->path());
        DedupTraceEntry notANumber;
        notANumber.at = clock().now();
        notANumber.comparisons = {comparison(u"x"_s, false)};
        // JSON has no NaN, and append writes nothing at all for such an entry rather than part of
        // it.
        notANumber.comparisons.first().score = std::numeric_limits<double>::quiet_NaN();
        DedupTrace::append(notANumber);
        QVERIFY(traceLines().isEmpty());
    }

private:
    // Owns the directory setUp makes; replacing it removes the previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

VELMO_TEST_CLASS(DedupTraceTest)
#include "dedup_trace_test.moc"
