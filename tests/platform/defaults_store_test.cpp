/*
 * Tests DefaultsStore, a settings store kept in a JSON file. It checks that every Kind survives a
 * write and a reread through a second store over the same file, and how absent and removed keys
 * behave. It also covers in-place changes through modify(), named suites with separate files, and
 * flushing of changes made off the main thread. Finally it checks that unparsable files are moved
 * aside and that a failed write is reported once and retried. Several tests share the single
 * DefaultsStore::standard() instance, while the others build their own store over a path in a
 * temporary directory.
 */
#include "platform/defaults_store.h"

#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <stdexcept>

using namespace velmo;

// Registers Kind so it can serve as a QTest data column.
Q_DECLARE_METATYPE(velmo::DefaultsStore::Kind)

class DefaultsStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void keepsEachKindAcrossReload_data();
    void keepsEachKindAcrossReload();
    void absentAndRemovedKeys();
    void modifyChangesTheStoredValue();
    void suitesAreSeparateFiles();
    void changesReachTheFileWithoutAnExplicitSync();
    void aFileThatDoesNotParseIsSetAside_data();
    void aFileThatDoesNotParseIsSetAside();
    void aFailedWriteIsReportedAndTriedAgain();
};

void DefaultsStoreTest::keepsEachKindAcrossReload_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<DefaultsStore::Kind>("kind");

    // The text "12" must come back as Text, not be read as a number.
    QTest::newRow("text") << QVariant(QStringLiteral("12")) << DefaultsStore::Kind::Text;
    QTest::newRow("empty text") << QVariant(QString()) << DefaultsStore::Kind::Text;
    // This number is 2^53+1, which a double cannot hold exactly, so the row fails if integers pass
    // through double on the way to the file.
    QTest::newRow("integer") << QVariant(qint64(9007199254740993)) << DefaultsStore::Kind::Integer;
    QTest::newRow("negative integer") << QVariant(-3) << DefaultsStore::Kind::Integer;
    QTest::newRow("double") << QVariant(7.5) << DefaultsStore::Kind::Double;
    // A whole-valued double must keep the Double kind rather than turn into Integer.
    QTest::newRow("whole double") << QVariant(2.0) << DefaultsStore::Kind::Double;
    QTest::newRow("boolean") << QVariant(false) << DefaultsStore::Kind::Boolean;
    // The time includes milliseconds and a UTC zone, and both must survive the file.
    QTest::newRow("date") << QVariant(QDateTime(QDate(2026, 3, 3), QTime(7, 5, 9, 250), QTimeZone::utc()))
                          << DefaultsStore::Kind::Date;
    // A NUL byte and 0xff are not valid text, so this row checks that arbitrary bytes come back
    // unchanged.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff{}", 4)) << DefaultsStore::Kind::Data;
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QString()})
                                 << DefaultsStore::Kind::StringList;
    // Even a single-element string list keeps the StringList kind.
    QTest::newRow("one-element list") << QVariant(QStringList{QStringLiteral("only")})
                                      << DefaultsStore::Kind::StringList;
    // A list whose elements are of different types is stored as the general List kind.
    QTest::newRow("mixed list") << QVariant(QVariantList{1, QStringLiteral("x"), true}) << DefaultsStore::Kind::List;
    QTest::newRow("dictionary") << QVariant(QVariantMap{{QStringLiteral("n"), 5}, {QStringLiteral("s"), QStringLiteral("t")}})
                                << DefaultsStore::Kind::Dictionary;
}

void DefaultsStoreTest::keepsEachKindAcrossReload()
{
    QFETCH(QVariant, value);
    QFETCH(DefaultsStore::Kind, kind);

    DefaultsStore &store = DefaultsStore::standard();
    store.setValue(QStringLiteral("some.key.v1"), value);
    // The value must reach the disk before the second store reads it.
    store.synchronize();

    // A second store over the same file reads what the first wrote to disk.
    DefaultsStore reopened(store.filePath());
    QCOMPARE(reopened.kind(QStringLiteral("some.key.v1")), kind);
    QVariant read = reopened.value(QStringLiteral("some.key.v1"));
    // Integers are compared as long long because the reread QVariant may hold a different integer
    // type than the original; for example, -3 went in as an int.
    if (kind == DefaultsStore::Kind::Integer)
        QCOMPARE(read.toLongLong(), value.toLongLong());
    else if (kind == DefaultsStore::Kind::List || kind == DefaultsStore::Kind::Dictionary)
        QCOMPARE(read, value.typeId() == QMetaType::QVariantList ? QVariant(value.toList()) : QVariant(value.toMap()));
    else
        QCOMPARE(read, value);
}

void DefaultsStoreTest::absentAndRemovedKeys()
{
    DefaultsStore &store = DefaultsStore::standard();
    // A key that was never set has the Absent kind and an invalid value.
    QCOMPARE(store.kind(QStringLiteral("missing")), DefaultsStore::Kind::Absent);
    QVERIFY(!store.value(QStringLiteral("missing")).isValid());

    store.setValue(QStringLiteral("k"), 1);
    QVERIFY(store.contains(QStringLiteral("k")));
    store.remove(QStringLiteral("k"));
    QVERIFY(!store.contains(QStringLiteral("k")));

    store.setValue(QStringLiteral("k"), 1);
    // Setting an invalid QVariant removes the key, just as remove() does.
    store.setValue(QStringLiteral("k"), QVariant());
    QVERIFY(!store.contains(QStringLiteral("k")));
}

// A value changed through modify() is stored as changed, keeps its kind and
// reaches the file; a value changed to nothing removes the key.
void DefaultsStoreTest::modifyChangesTheStoredValue()
{
    DefaultsStore &store = DefaultsStore::standard();
    const QString key = QStringLiteral("lines");
    store.modify(key, [](QVariant &value) {
        // The key does not exist yet, so the first change sees an invalid value.
        QVERIFY(!value.isValid());
        value = QStringList{QStringLiteral("a")};
    });
    // This copy is taken between the two changes, so the check below shows that the in-place
    // change did not alter a value already read out.
    const QStringList before = store.value(key).toStringList();
    store.modify(key, [](QVariant &value) {
        // The change edits the list through data() instead of assigning a new value, and modify
        // must still store it.
        static_cast<QStringList *>(value.data())->append(QStringLiteral("b"));
    });
    QCOMPARE(before, QStringList{QStringLiteral("a")});
    QCOMPARE(store.value(key).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(store.kind(key), DefaultsStore::Kind::StringList);
    store.synchronize();
    QFile file(store.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QVariantMap> onDisk = DefaultsStore::decodeFile(file.readAll());
    QVERIFY(onDisk);
    QCOMPARE(onDisk->value(key).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // A change that throws leaves the value stored.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.modify(key, [](QVariant &) {
        throw std::runtime_error("no");
    }));
    // The throw left the list at a and b.
    QCOMPARE(store.value(key).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Setting the value to an invalid QVariant inside modify removes the key.
    store.modify(key, [](QVariant &value) { value = QVariant(); });
    QVERIFY(!store.contains(key));
}

void DefaultsStoreTest::suitesAreSeparateFiles()
{
    // A suite has its own file and is looked up by name; asking again with the same name returns
    // the same pointer.
    DefaultsStore *group = DefaultsStore::suite(QStringLiteral("group.app.korvandelix"));
    QVERIFY(group);
    QVERIFY(group->filePath() != DefaultsStore::standard().filePath());
    group->setValue(QStringLiteral("widget.snapshot.v1"), QByteArray("{}"));
    QVERIFY(!DefaultsStore::standard().contains(QStringLiteral("widget.snapshot.v1")));
    QCOMPARE(DefaultsStore::suite(QStringLiteral("group.app.korvandelix")), group);

    // An empty name and a name containing .. both give no suite.
    QVERIFY(!DefaultsStore::suite(QString()));
    QVERIFY(!DefaultsStore::suite(QStringLiteral("../escape")));
}

void DefaultsStoreTest::changesReachTheFileWithoutAnExplicitSync()
{
    DefaultsStore &store = DefaultsStore::standard();
    // Written from a thread without an event loop, as pool threads do.
    std::unique_ptr<QThread> writer(QThread::create([&store] {
        for (int i = 0; i < 50; ++i)
            store.setValue(QStringLiteral("from.worker"), i);
    }));
    writer->start();
    QVERIFY(writer->wait(5000));

    // Flushed once, on the main thread, shortly after the changes. The file
    // is read directly: a second store over the same path would share the
    // first one's unsaved changes and write them out itself on opening.
    const auto onDisk = [&store] {
        QFile file(store.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QJsonValue();
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("from.worker"));
    };
    // qWaitFor runs the main thread's event loop, which lets the flush happen. Of the 50 writes
    // only the last, 49, must be on disk, written as an object with an "int" key holding the
    // number as a string.
    QVERIFY(QTest::qWaitFor([&] { return onDisk() == QJsonValue(QJsonObject{{"int", "49"}}); }, 5000));
}

void DefaultsStoreTest::aFileThatDoesNotParseIsSetAside_data()
{
    QTest::addColumn<QByteArray>("content");

    // Three cases: JSON cut off mid-string, valid JSON that is not an object, and binary bytes;
    // the 12 is the length of that binary literal, which starts with a NUL.
    QTest::newRow("cut off") << QByteArray(R"({"velmo.tier": "cloud", "errorQueue": {"data": "AAA)");
    QTest::newRow("not an object") << QByteArray(R"(["velmo.tier"])");
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
}

void DefaultsStoreTest::aFileThatDoesNotParseIsSetAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Opening a file that does not parse must log exactly this warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not parse; moved it to")));
    {
        DefaultsStore store(path);
        // The store starts empty instead of keeping any part of the bad file.
        QVERIFY(store.keys().isEmpty());
        store.setValue(QStringLiteral("velmo.tier"), QStringLiteral("keyword"));
        store.synchronize();
    }

    // The bad file is renamed with a corrupt- suffix, and exactly one such file must exist.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The file set aside keeps the bad bytes exactly.
    QCOMPARE(kept.readAll(), content);
    // The new file is sound and opens again without being set aside.
    DefaultsStore reopened(path);
    QCOMPARE(reopened.value(QStringLiteral("velmo.tier")), QVariant(QStringLiteral("keyword")));
    // Reopening the sound file sets nothing else aside, so there is still one corrupt file.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files).size(), 1);
}

// A write that fails (here the folder is a plain file, which stops root
// too) is reported to the caller, logged and told to listeners once; the
// changes stay in memory and reach the file with the first write that can
// be made, which is told too.
void DefaultsStoreTest::aFailedWriteIsReportedAndTriedAgain()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("velmo"));
    // A plain file takes the folder's name, so defaults.json cannot be created under it.
    QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
    const QString path = folder + QStringLiteral("/defaults.json");
    DefaultsStore store(path);
    QSignalSpy told(&store, &DefaultsStore::writeFailureChanged);

    store.setValue(QStringLiteral("kept"), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not write the settings file")));
    const Result<void, QString> failed = store.synchronize();
    QVERIFY(!failed);
    QCOMPARE(failed.error(), QStringLiteral("could not write the settings file ") + path);
    // writeFailure() reports the same text that synchronize returned.
    QCOMPARE(store.writeFailure(), failed.error());

    // From here on, any further "could not write" warning fails the test, so the repeated failure
    // must not be logged again.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("could not write")));
    store.setValue(QStringLiteral("kept"), 2);
    QVERIFY(!store.synchronize());
    QCOMPARE(store.value(QStringLiteral("kept")), QVariant(2));
    // The repeated failure did not signal again; only the first failure was told.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toString(), failed.error());

    // With the blocking file gone, the next synchronize succeeds and clears the failure.
    QVERIFY(QFile::remove(folder));
    QVERIFY(store.synchronize());
    QVERIFY(store.writeFailure().isEmpty());
    store.setValue(QStringLiteral("later"), 3);
    QVERIFY(store.synchronize());
    // Recovery is signalled once, with an empty string, and the later successful write adds no
    // signal.
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.last().first().toString(), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QVariantMap> onDisk = DefaultsStore::decodeFile(file.readAll());
    QVERIFY(onDisk);
    // Both the value kept in memory through the failures and the later one reach the file.
    QCOMPARE(onDisk->value(QStringLiteral("kept")).toLongLong(), 2);
    QCOMPARE(onDisk->value(QStringLiteral("later")).toLongLong(), 3);
}

VELMO_TEST_CLASS(DefaultsStoreTest)
#include "defaults_store_test.moc"
