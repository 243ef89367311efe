#pragma once

#include "diagnostics/xlsx_sheet.h"
#include "diagnostics/xlsx_writer_error.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velmo {

// The smallest Office Open XML workbook a spreadsheet application opens: no
// styles, no shared strings, every cell written inline, every part stored
// uncompressed. The same sheets always give the same bytes: nothing depends
// on the time, the locale or chance. Safe to call from any thread.

// The .xlsx bytes, or an error for an empty sheet list or a package beyond the
// ZIP limits.
Result<QByteArray, XLSXWriterError> makeXLSXWorkbook(const QList<XLSXSheet> &sheets);

// The package parts, as UTF-8.
QByteArray makeContentTypesXML(int sheetCount);
QByteArray makeWorkbookXML(const QList<XLSXSheet> &sheets);
QByteArray makeWorkbookRelsXML(int sheetCount);
QByteArray makeWorksheetXML(const QList<QList<XLSXCell>> &rows);

// Text made safe as XML character data. Besides & < >, every character XML
// 1.0 forbids (controls other than tab, line feed and carriage return, U+FFFE,
// U+FFFF and unpaired surrogates) becomes a space: one such character would
// otherwise make readers drop or refuse the whole sheet.
QString escapeXMLText(const QString &text);

// The tab name a sheet is written with: the characters a tab name may not
// hold become spaces and the name is cut to 31 user-perceived characters.
QString sanitizedSheetName(const QString &name);

// "A", "B", … "Z", "AA", … for a column index counting from 0; negative is 0.
QString columnLetters(int index);

// The text of a number cell: whole values below 10^15 as integers, others in
// the shortest form that reads back to the same double, never localised.
// NaN and the infinities become the error value "#NUM!", written as an error
// cell, so that every reader still opens the sheet.
QString formatCellNumber(double value);

} // namespace velmo
