/*
 * Builds an uncompressed ZIP archive in one pass over a single buffer of exact size. layOut()
 * checks every entry against the classic ZIP limits, encodes each name to UTF-8 once, and sums the
 * sizes of the entries and of the central directory. makeStoredZip() then writes each local header
 * and its data, and the entry's central-directory record further along the same buffer, and ends
 * with the end record.
 */
#include "diagnostics/stored_zip.h"

#include <QtEndian>

#include <zlib.h>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Fixed lengths of a local file header, a central directory record and the end record, before any
// name, extra field or comment.
constexpr qint64 localHeaderSize = 30;
constexpr qint64 centralRecordSize = 46;
constexpr qint64 endRecordSize = 22;
constexpr quint16 versionNeeded = 20;
constexpr quint16 dosDate1980 = 0x0021; // 1980-01-01; the time field stays 0
constexpr qint64 maxEntries = 0xFFFF;
// Entry counts and name lengths are stored in 16-bit fields.
constexpr qint64 maxNameBytes = 0xFFFF;
// 0xFFFFFFFF itself tells readers to look for ZIP64 fields, so stay below it.
constexpr qint64 max32 = 0xFFFFFFFEll;

// Writes little-endian fields into a buffer sized in advance.
class Writer
{
public:
    // Each write moves the pointer past the bytes written; the caller must point it at a buffer
    // with room for every field that layOut counted.
    explicit Writer(char *out) : m_out(out) {}

    void u16(quint16 value)
    {
        qToLittleEndian(value, m_out);
        m_out += 2;
    }
    void u32(quint32 value)
    {
        qToLittleEndian(value, m_out);
        m_out += 4;
    }
    void bytes(QByteArrayView data)
    {
        // An empty view may carry a null data pointer, which memcpy must not receive even for zero
        // bytes.
        if (!data.isEmpty())
            std::memcpy(m_out, data.data(), size_t(data.size()));
        m_out += data.size();
    }

private:
    char *m_out;
};

struct Layout
{
    QList<QByteArray> names;
    qint64 entriesSize = 0; // local headers, names and data
    qint64 centralSize = 0;
};

// For one entry "a.xml" of 100 bytes: entriesSize = 30 + 5 + 100 = 135 and centralSize = 46 + 5 =
// 51, so the archive is 135 + 51 + 22 = 208 bytes.
Result<Layout, XLSXWriterError> layOut(const QList<ZipEntry> &entries)
{
    if (entries.size() > maxEntries)
        return XLSXWriterError{u"The archive would hold %1 files; a ZIP archive holds at most 65,535."_s.arg(entries.size())};
    Layout layout;
    layout.names.reserve(entries.size());
    for (const ZipEntry &entry : entries) {
        QByteArray name = entry.name.toUtf8();
        if (name.size() > maxNameBytes)
            return XLSXWriterError{u"A file name in the archive is longer than 65,535 bytes."_s};
        if (entry.data.size() > max32)
            return XLSXWriterError{u"\"%1\" is too large for a ZIP archive (4 GB at most)."_s.arg(entry.name)};
        // Checking the running total before each addition stops at the first entry past the limit
        // and, since every addend is below 2^32, keeps the qint64 sum far from overflow.
        if (layout.entriesSize > max32)
            return XLSXWriterError{u"The archive would be too large for the ZIP format (4 GB at most)."_s};
        layout.entriesSize += localHeaderSize + name.size() + entry.data.size();
        layout.centralSize += centralRecordSize + name.size();
        layout.names.append(std::move(name));
    }
    // The central directory's offset and size must fit as well.
    if (layout.entriesSize > max32 || layout.centralSize > max32)
        return XLSXWriterError{u"The archive would be too large for the ZIP format (4 GB at most)."_s};
    return layout;
}

} // namespace

quint32 crc32OfData(QByteArrayView data)
{
    const auto *bytes = reinterpret_cast<const Bytef *>(data.data());
    // The inner call yields zlib's initial CRC value, so empty data gives 0.
    return quint32(crc32_z(crc32_z(0, nullptr, 0), bytes, z_size_t(data.size())));
}

Result<QByteArray, XLSXWriterError> makeStoredZip(const QList<ZipEntry> &entries)
{
    auto laidOut = layOut(entries);
    if (!laidOut)
        return laidOut.error();
    const Layout &layout = laidOut.value();

    // One allocation of the exact size: the archive is the largest buffer a
    // workbook needs, and it must not be copied while it grows.
    QByteArray archive(layout.entriesSize + layout.centralSize + endRecordSize, Qt::Uninitialized);
    Writer local(archive.data());
    // The central directory begins right after the last entry's data, so the two writers fill the
    // one buffer without overlapping.
    Writer central(archive.data() + layout.entriesSize);

    // Fits 32 bits because layOut capped entriesSize at max32.
    quint32 offset = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray &name = layout.names.at(i);
        const QByteArray &data = entries.at(i).data;
        const quint32 crc = crc32OfData(data);
        const auto size = quint32(data.size());
        const auto nameSize = quint16(name.size());

        local.u32(0x04034B50);
        local.u16(versionNeeded);
        local.u16(0); // flags
        local.u16(0); // stored
        local.u16(0); // time
        local.u16(dosDate1980);
        local.u32(crc);
        // Compressed and uncompressed sizes are equal for stored data.
        local.u32(size);
        local.u32(size);
        local.u16(nameSize);
        local.u16(0); // extra field
        local.bytes(name);
        local.bytes(data);

        central.u32(0x02014B50);
        central.u16(versionNeeded); // made by
        central.u16(versionNeeded);
        central.u16(0);
        central.u16(0);
        central.u16(0);
        central.u16(dosDate1980);
        central.u32(crc);
        central.u32(size);
        central.u32(size);
        central.u16(nameSize);
        central.u16(0); // extra field
        central.u16(0); // comment
        central.u16(0); // disk
        central.u16(0); // internal attributes
        central.u32(0); // external attributes
        // Where this entry's local header starts, counted from the archive's first byte.
        central.u32(offset);
        central.bytes(name);

        offset += quint32(localHeaderSize + name.size() + data.size());
    }

    central.u32(0x06054B50);
    central.u16(0);
    central.u16(0);
    // Entries on this disk and in total; layOut keeps the count within 16 bits.
    central.u16(quint16(entries.size()));
    central.u16(quint16(entries.size()));
    central.u32(quint32(layout.centralSize));
    // The central directory's offset, which is where the entries end.
    central.u32(quint32(layout.entriesSize));
    central.u16(0);
    return archive;
}

} // namespace velmo
