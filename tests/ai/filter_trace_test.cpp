#include "ai/filter_trace.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/text/strict_json.h"
#include "test_case.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <limits>
#include <unistd.h>
#include <memory>

using namespace velmo;

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(velmo::FilterTraceEntry)

namespace {

const QDateTime baseInstant(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());

FilterTraceEntry bareEntry(int n)
{
    FilterTraceEntry entry;
    entry.at = baseInstant.addSecs(n);
    entry.text = QStringLiteral("message %1").arg(n);
    entry.score = 0.25;
    entry.reason = QStringLiteral("not_actionable");
    return entry;
}

FilterTraceEntry fullEntry()
{
    FilterTraceEntry entry;
    entry.at = baseInstant.addMSecs(1);
    entry.sender = QStringLiteral("Ana Ruiz");
    entry.text = QStringLiteral("Can you send the deck by Friday? 📎");
    entry.context = {QStringLiteral("earlier"), QStringLiteral("and \"quoted\"\nlines")};
    entry.score = 0.8731;
    entry.actionType = QStringLiteral("follow_up");
    entry.title = QStringLiteral("Send the deck");
    entry.surfaced = true;
    entry.reason = QStringLiteral("surfaced");
    entry.segIndex = 2;
    return entry;
}

QByteArray lineOf(const FilterTraceEntry &entry)
{
    return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
}

QByteArray numberedLines(int count, const QByteArray &between = "\n")
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += lineOf(bareEntry(i)) + between;
    return content;
}

void writeTrace(const QByteArray &content)
{
    QFile file(FilterTrace::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readTrace()
{
    QFile file(FilterTrace::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class FilterTraceTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void trimKeepsTheNewest300Lines();
    void trimLeavesShortFilesExactlyAsTheyAre_data();
    void trimLeavesShortFilesExactlyAsTheyAre();
    void appendCreatesTheFileWithOneLine();
    void aBufferWritesWhatEachAppendWouldOnFlush();
    void eachLineIsTheCompactFormOfItsObject_data();
    void eachLineIsTheCompactFormOfItsObject();
    void optionalMembersAreLeftOutAndReadBackAsAbsent();
    void fullEntryRoundTrips();
    void unreadableLinesAreSkipped();
    void readAllReturnsTheNewestFirst();
    void missingFileReadsEmptyAndTrimsNothing();
    void identityUsesUnixSecondsTitleAndSegment_data();
    void identityUsesUnixSecondsTitleAndSegment();
    void wrongMemberTypesFailTheLine_data();
    void wrongMemberTypesFailTheLine();

protected:
    void setUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        setAppDataDirectoryOverride(m_folder->path());
    }
    void tearDown() override
    {
        setAppDataDirectoryOverride(std::nullopt);
        m_folder.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void FilterTraceTest::trimKeepsTheNewest300Lines()
{
    // Blank lines go and the last line gets its line feed.
    QByteArray content = numberedLines(301, "\n\n");
    content.chop(2);
    writeTrace(content);
    // A second name for the old file: a trim that rewrote it in place would
    // change what this name shows, one that writes a new file does not.
    const QString before = FilterTrace::filePath() + QStringLiteral(".before");
    QCOMPARE(::link(QFile::encodeName(FilterTrace::filePath()).constData(), QFile::encodeName(before).constData()), 0);

    FilterTrace::trim();

    QFile old(before);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), content);
    QCOMPARE(QFile::permissions(FilterTrace::filePath()), privateFilePermissions | QFile::ReadUser | QFile::WriteUser);
    const QByteArray trimmed = readTrace();
    QVERIFY(trimmed.endsWith('\n'));
    const QList<QByteArray> lines = trimmed.split('\n');
    QCOMPARE(lines.size(), 301); // 300 lines and the empty rest after the last feed
    QCOMPARE(lines.first(), lineOf(bareEntry(1)));
    QCOMPARE(lines.at(299), lineOf(bareEntry(300)));
    QCOMPARE(FilterTrace::readAll(1).first(), bareEntry(300));
}

void FilterTraceTest::trimLeavesShortFilesExactlyAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("300 lines") << numberedLines(300);
    QTest::newRow("300 lines with blanks, no final feed") << numberedLines(300, "\n\n\n").chopped(3);
    QTest::newRow("empty") << QByteArray();
}

void FilterTraceTest::trimLeavesShortFilesExactlyAsTheyAre()
{
    QFETCH(QByteArray, content);
    writeTrace(content);
    FilterTrace::trim();
    QCOMPARE(readTrace(), content);
}

void FilterTraceTest::appendCreatesTheFileWithOneLine()
{
    QVERIFY(!QFile::exists(FilterTrace::filePath()));
    FilterTrace::append(bareEntry(0));
    QCOMPARE(readTrace(), lineOf(bareEntry(0)) + '\n');
    QCOMPARE(QFile::permissions(FilterTrace::filePath()), privateFilePermissions | QFile::ReadUser | QFile::WriteUser);

    FilterTrace::append(bareEntry(1));
    QCOMPARE(readTrace(), lineOf(bareEntry(0)) + '\n' + lineOf(bareEntry(1)) + '\n');

    // A score JSON cannot hold is not written at all.
    FilterTraceEntry unwritable = bareEntry(2);
    unwritable.score = std::numeric_limits<double>::quiet_NaN();
    FilterTrace::append(unwritable);
    QCOMPARE(FilterTrace::readAll(150).size(), 2);
    QCOMPARE(readTrace().count('\n'), 2);
}

void FilterTraceTest::aBufferWritesWhatEachAppendWouldOnFlush()
{
    FilterTraceEntry unwritable = bareEntry(2);
    unwritable.at = QDateTime();
    const QList<FilterTraceEntry> entries{bareEntry(0), fullEntry(), unwritable, bareEntry(3)};
    for (const FilterTraceEntry &entry : entries)
        FilterTrace::append(entry);
    const QByteArray oneByOne = readTrace();
    QCOMPARE(oneByOne.count('\n'), 3);
    QVERIFY(QFile::remove(FilterTrace::filePath()));

    {
        FilterTrace::Buffer buffer;
        buffer.append(entries.at(0));
        buffer.append(entries.at(1));
        QVERIFY(!QFile::exists(FilterTrace::filePath()));
        buffer.flush();
        QCOMPARE(readTrace(), lineOf(entries.at(0)) + '\n' + lineOf(entries.at(1)) + '\n');
        buffer.flush(); // nothing twice
        buffer.append(entries.at(2));
        buffer.append(entries.at(3));
    } // what is left is written when the buffer goes
    QCOMPARE(readTrace(), oneByOne);
    QCOMPARE(QFile::permissions(FilterTrace::filePath()), privateFilePermissions | QFile::ReadUser | QFile::WriteUser);
}

void FilterTraceTest::eachLineIsTheCompactFormOfItsObject_data()
{
    QTest::addColumn<FilterTraceEntry>("entry");
    const auto with = [](auto change) {
        FilterTraceEntry entry = fullEntry();
        change(entry);
        return entry;
    };
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));

    QTest::newRow("bare") << bareEntry(0);
    QTest::newRow("full") << fullEntry();
    QTest::newRow("empty texts") << with([](FilterTraceEntry &e) {
        e.sender = QString();
        e.text.clear();
        e.context = {QString()};
        e.actionType = QString();
        e.title.clear();
        e.reason.clear();
    });
    QTest::newRow("quotes, backslashes, control characters") << with([&controls](FilterTraceEntry &e) {
        e.text = QStringLiteral(R"(say "hi" \ C:\dir\  )") + controls + QChar(0x7f);
        e.sender = QStringLiteral("\"Ann\" <a\\b>");
        e.context = {controls, QStringLiteral("tab\there")};
    });
    QTest::newRow("non-ASCII and emoji") << with([](FilterTraceEntry &e) {
        e.text = QStringLiteral("Café – 東京 👍🏽 🇩🇪 👨‍👩‍👧");
        e.title = QStringLiteral("Réserver 📅");
        e.actionType = QStringLiteral("tâche");
    });
    QTest::newRow("lone surrogates") << with([](FilterTraceEntry &e) {
        e.text = QString(QChar(0xd83d)) + QStringLiteral("x") + QChar(0xdc00);
        e.title = QString(QChar(0xd83d));
    });
    QTest::newRow("whole and extreme numbers") << with([](FilterTraceEntry &e) {
        e.at = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        e.score = 1.0;
        e.segIndex = std::numeric_limits<qint64>::min();
    });
    QTest::newRow("before 2001, tiny score") << with([](FilterTraceEntry &e) {
        e.at = QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 7), QTimeZone::utc());
        e.score = -1e-300;
        e.segIndex = 0;
    });
    QTest::newRow("large score") << with([](FilterTraceEntry &e) { e.score = 1e21; });
}

void FilterTraceTest::eachLineIsTheCompactFormOfItsObject()
{
    QFETCH(FilterTraceEntry, entry);
    FilterTrace::append(entry);
    QCOMPARE(readTrace(), lineOf(entry) + '\n');
}

void FilterTraceTest::optionalMembersAreLeftOutAndReadBackAsAbsent()
{
    const FilterTraceEntry entry = bareEntry(7);
    FilterTrace::append(entry);

    const QJsonObject written = QJsonDocument::fromJson(readTrace()).object();
    QCOMPARE(written.keys(), (QStringList{"at", "context", "reason", "score", "surfaced", "text", "title"}));
    QCOMPARE(written.value("at").toDouble(), secondsSinceReferenceDate(entry.at));
    QCOMPARE(written.value("context").toArray().size(), 0);
    QCOMPARE(FilterTrace::readAll(150), QList<FilterTraceEntry>{entry});
}

void FilterTraceTest::fullEntryRoundTrips()
{
    const FilterTraceEntry entry = fullEntry();
    FilterTrace::append(entry);
    const QList<FilterTraceEntry> read = FilterTrace::readAll(150);
    QCOMPARE(read.size(), 1);
    QVERIFY(read.first() == entry);
    QCOMPARE(qHash(read.first()), qHash(entry));
    QCOMPARE(read.first().at, entry.at); // the millisecond survives the double
}

void FilterTraceTest::unreadableLinesAreSkipped()
{
    writeTrace(lineOf(bareEntry(0)) + "\n"
               + "{not json\n"
               + lineOf(bareEntry(1)) + "\n"
               + "{\"text\":\"\xff\xfe\"}\n" // not UTF-8
               + "[1,2]\n"
               + lineOf(bareEntry(2)) + "\n"
               + lineOf(bareEntry(3)).left(20)); // half-written last line
    const QList<FilterTraceEntry> read = FilterTrace::readAll(150);
    QCOMPARE(read, (QList<FilterTraceEntry>{bareEntry(2), bareEntry(1), bareEntry(0)}));
}

void FilterTraceTest::readAllReturnsTheNewestFirst()
{
    for (int i = 0; i < 10; ++i)
        FilterTrace::append(bareEntry(i));

    const QList<FilterTraceEntry> all = FilterTrace::readAll(FilterTrace::viewLimit);
    QCOMPARE(all.size(), 10);
    QCOMPARE(all.first(), bareEntry(9));
    QCOMPARE(all.last(), bareEntry(0));
    QCOMPARE(FilterTrace::readAll(3), (QList<FilterTraceEntry>{bareEntry(9), bareEntry(8), bareEntry(7)}));
    QVERIFY(FilterTrace::readAll(0).isEmpty());
}

void FilterTraceTest::missingFileReadsEmptyAndTrimsNothing()
{
    QVERIFY(FilterTrace::readAll(150).isEmpty());
    FilterTrace::trim();
    QVERIFY(!QFile::exists(FilterTrace::filePath()));
}

void FilterTraceTest::identityUsesUnixSecondsTitleAndSegment_data()
{
    QTest::addColumn<qint64>("unixMSecs");
    QTest::addColumn<QString>("title");
    QTest::addColumn<std::optional<qint64>>("segIndex");
    QTest::addColumn<QString>("identity");

    QTest::newRow("whole seconds") << qint64(1768478400000) << "Pay rent" << std::optional<qint64>()
                                   << "1768478400.0-Pay rent-0";
    QTest::newRow("fraction") << qint64(1768478400250) << "" << std::optional<qint64>(3) << "1768478400.25--3";
    QTest::newRow("shortest text") << qint64(1768478400001) << "x" << std::optional<qint64>(0)
                                   << "1768478400.001-x-0";
}

void FilterTraceTest::identityUsesUnixSecondsTitleAndSegment()
{
    QFETCH(qint64, unixMSecs);
    QFETCH(QString, title);
    QFETCH(std::optional<qint64>, segIndex);
    QFETCH(QString, identity);

    FilterTraceEntry entry = bareEntry(0);
    entry.at = QDateTime::fromMSecsSinceEpoch(unixMSecs, QTimeZone::utc());
    entry.title = title;
    entry.segIndex = segIndex;
    QCOMPARE(entry.identity(), identity);
}

void FilterTraceTest::wrongMemberTypesFailTheLine_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("missing text") << "text" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("at as text") << "at" << QJsonValue("790000000");
    QTest::newRow("surfaced as number") << "surfaced" << QJsonValue(1);
    QTest::newRow("context of numbers") << "context" << QJsonValue(QJsonArray{1, 2});
    QTest::newRow("sender as number") << "sender" << QJsonValue(5);
    QTest::newRow("segIndex with fraction") << "segIndex" << QJsonValue(1.5);
    QTest::newRow("at out of range") << "at" << QJsonValue(1e300);
}

void FilterTraceTest::wrongMemberTypesFailTheLine()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);

    QJsonObject object = bareEntry(0).toJson();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    QCOMPARE(FilterTraceEntry::fromJson(object), std::nullopt);

    // Null optional members read as absent.
    QJsonObject withNulls = bareEntry(0).toJson();
    withNulls.insert(QStringLiteral("sender"), QJsonValue::Null);
    QCOMPARE(FilterTraceEntry::fromJson(withNulls), std::optional(bareEntry(0)));
}

VELMO_TEST_CLASS(FilterTraceTest)
#include "filter_trace_test.moc"
