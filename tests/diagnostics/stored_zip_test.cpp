/*
 * Checks the stored, uncompressed zip writer: the CRC-32 helper against known values, the exact
 * bytes of an empty and a one-entry archive, order and header fields across several entries read
 * back with the test zip reader, and refusal of archives beyond the classic format's 16-bit entry
 * count and name length. makeStoredZip returns either the archive bytes or an error with a
 * description, and each test checks which one it got.
 */
#include "diagnostics/stored_zip.h"

#include "test_case.h"
#include "zip_reader.h"

#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

// Lets a list of entries be a data-table column.
Q_DECLARE_METATYPE(velmo::ZipEntry)

class StoredZipTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void checksums_data();
    void checksums();
    void emptyArchiveIsTheEndRecordAlone();
    void writesEachFieldOfOneEntry();
    void entriesKeepTheirOrderAndOffsets();
    void refusesWhatTheClassicFormatCannotHold_data();
    void refusesWhatTheClassicFormatCannotHold();
};

void StoredZipTest::checksums_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");

    // "123456789" gives the standard CRC-32 check value, and no bytes give zero.
    QTest::newRow("check value") << "123456789"_ba << 0xCBF43926u;
    QTest::newRow("no bytes") << QByteArray() << 0u;
    QTest::newRow("one byte") << "a"_ba << 0xE8B7BE43u;
    QTest::newRow("zeros") << QByteArray(32, '\0') << 0x190A55ADu;
}

void StoredZipTest::checksums()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(crc32OfData(data), crc);
}

void StoredZipTest::emptyArchiveIsTheEndRecordAlone()
{
    const auto zip = makeStoredZip({});
    QVERIFY(zip.ok());
    // With no entries the archive is the 22-byte end record alone: signature, zero counts, zero
    // directory size and offset, and no comment.
    QCOMPARE(zip.value(), QByteArray::fromHex("504b0506" "0000" "0000" "0000" "0000" "00000000" "00000000" "0000"));
}

void StoredZipTest::writesEachFieldOfOneEntry()
{
    const auto zip = makeStoredZip({{u"a.txt"_s, "123456789"_ba}});
    QVERIFY(zip.ok());
    // The fixed local header is 30 bytes, so header, 5-byte name and 9 data bytes put the central
    // directory at 30 + 5 + 9 = 44; the central record is 46 bytes plus the name, 51. The CRC
    // field holds 0xCBF43926 from the check-value row, written little-endian.
    const QByteArray expected = QByteArray::fromHex(
        // local header
        "504b0304" "1400" "0000" "0000" "0000" "2100" "2639f4cb" "09000000" "09000000" "0500" "0000")
        + "a.txt" + "123456789"
        + QByteArray::fromHex(
            // central record
            "504b0102" "1400" "1400" "0000" "0000" "0000" "2100" "2639f4cb" "09000000" "09000000" "0500" "0000"
            "0000" "0000" "0000" "00000000" "00000000")
        + "a.txt"
        + QByteArray::fromHex(
            // end record: one entry, directory of 51 bytes at offset 44
            "504b0506" "0000" "0000" "0100" "0100" "33000000" "2c000000" "0000");
    QCOMPARE(zip.value().toHex(), expected.toHex());
}

void StoredZipTest::entriesKeepTheirOrderAndOffsets()
{
    // A bracketed name, an empty body and a non-ASCII name with a 1000-byte body must each come
    // back in order, with the same CRC in the local and central headers.
    const QList<ZipEntry> entries{
        {u"[Content_Types].xml"_s, "<x/>"_ba},
        {u"empty"_s, QByteArray()},
        {u"dossier/résumé ✓.txt"_s, QByteArray(1000, 'z')},
    };
    const auto zip = makeStoredZip(entries);
    QVERIFY(zip.ok());
    const auto listing = test::readZip(zip.value());
    QVERIFY(listing.ok);
    QCOMPARE(listing.entries.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &entry = listing.entries.at(i);
        QCOMPARE(entry.name, entries.at(i).name);
        QCOMPARE(entry.data, entries.at(i).data);
        QCOMPARE(entry.method, quint16(0));
        QCOMPARE(entry.crc, crc32OfData(entries.at(i).data));
        QCOMPARE(entry.centralCrc, entry.crc);
        QCOMPARE(entry.time, quint16(0));
        // Every entry carries zero as its time and 0x21 as its date, so no clock time enters the
        // archive.
        QCOMPARE(entry.date, quint16(0x21));
        QCOMPARE(entry.centralTime, quint16(0));
        QCOMPARE(entry.centralDate, quint16(0x21));
    }
}

void StoredZipTest::refusesWhatTheClassicFormatCannotHold_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<bool>("accepted");

    // 65,535 is the largest entry count a 16-bit field holds; one more must be refused.
    QList<ZipEntry> most(0xFFFF, ZipEntry{u"f"_s, {}});
    QTest::newRow("65,535 entries") << most << true;
    most.append(ZipEntry{u"g"_s, {}});
    QTest::newRow("65,536 entries") << most << false;
    QTest::newRow("name of 65,535 bytes") << QList<ZipEntry>{{QString(0xFFFF, u'n'), "x"_ba}} << true;
    // é takes two bytes in UTF-8, so 0x8000 of them make a 65,536-byte name, one past the 16-bit
    // name length, while 0xFFFF ASCII characters fit exactly.
    QTest::newRow("name of 65,536 bytes") << QList<ZipEntry>{{QString(0x8000, u'é'), "x"_ba}} << false;
}

void StoredZipTest::refusesWhatTheClassicFormatCannotHold()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(bool, accepted);
    const auto zip = makeStoredZip(entries);
    QCOMPARE(zip.ok(), accepted);
    // Accepted archives must read back with every entry; refused ones must carry a non-empty error
    // description.
    if (accepted)
        QCOMPARE(test::readZip(zip.value()).entries.size(), entries.size());
    else
        QVERIFY(!zip.error().description.isEmpty());
}

VELMO_TEST_CLASS(StoredZipTest)
#include "stored_zip_test.moc"
