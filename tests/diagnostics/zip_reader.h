#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

namespace velmo::test {

// Reads back what a stored ZIP archive says about each entry, from both the
// local headers and the central directory, so tests check the layout without
// trusting the writer. Sets ok only when every record is where it should be.
struct ZipListing
{
    struct Entry
    {
        QString name;
        QByteArray data;
        quint16 method = 0xFFFF;
        quint16 time = 0xFFFF;
        quint16 date = 0;
        quint32 crc = 0;
        quint16 centralTime = 0xFFFF;
        quint16 centralDate = 0;
        quint32 centralCrc = 0;
    };
    bool ok = false;
    QList<Entry> entries;
};

inline ZipListing readZip(const QByteArray &zip)
{
    ZipListing listing;
    auto u16 = [&zip](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    auto u32 = [&zip](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    const qsizetype end = zip.size() - 22;
    if (end < 0 || u32(end) != 0x06054B50)
        return listing;
    const quint16 count = u16(end + 10);
    qsizetype central = u32(end + 16);
    if (central + qsizetype(u32(end + 12)) != end)
        return listing;
    for (int i = 0; i < count; ++i) {
        if (central + 46 > end || u32(central) != 0x02014B50)
            return listing;
        ZipListing::Entry entry;
        entry.centralTime = u16(central + 12);
        entry.centralDate = u16(central + 14);
        entry.centralCrc = u32(central + 16);
        const quint16 nameSize = u16(central + 28);
        entry.name = QString::fromUtf8(zip.mid(central + 46, nameSize));
        const qsizetype local = u32(central + 42);
        if (u32(local) != 0x04034B50 || u16(local + 26) != nameSize || u16(local + 28) != 0)
            return listing;
        entry.method = u16(local + 8);
        entry.time = u16(local + 10);
        entry.date = u16(local + 12);
        entry.crc = u32(local + 14);
        if (u32(local + 18) != u32(local + 22) || u32(local + 18) != u32(central + 24))
            return listing;
        entry.data = zip.mid(local + 30 + nameSize, u32(local + 18));
        listing.entries.append(entry);
        central += 46 + nameSize;
    }
    listing.ok = central == end;
    return listing;
}

} // namespace velmo::test
