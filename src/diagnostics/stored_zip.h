#pragma once

#include "diagnostics/xlsx_writer_error.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace velmo {

// One file of a ZIP archive.
struct ZipEntry
{
    QString name; // written as UTF-8
    QByteArray data;
};

// A ZIP archive holding the entries uncompressed, in the given order, all
// dated 1980-01-01 00:00, so equal entries always give equal bytes. Refuses
// anything beyond the classic (non-ZIP64) limits instead of writing a broken
// archive.
Result<QByteArray, XLSXWriterError> makeStoredZip(const QList<ZipEntry> &entries);

// The CRC-32 that ZIP uses (ISO 3309 / IEEE 802.3); 0 for no bytes.
quint32 crc32OfData(QByteArrayView data);

} // namespace velmo
