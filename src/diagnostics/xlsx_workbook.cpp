/*
 * Writes an .xlsx package: four fixed parts plus one worksheet part per sheet, packed by
 * makeStoredZip(). makeXLSXWorkbook() builds the content types, the package and workbook
 * relationships, workbook.xml and one sheetN.xml per sheet, numbering sheets from 1 in list order
 * so that the content types, the sheet list and the relationship ids all name the same parts.
 * Worksheets write every cell inline, text through appendEscaped() and numbers through
 * appendNumber(). The loops that run once per cell write into byte buffers reserved in advance, so
 * a large sheet is not copied as it grows.
 */
#include "diagnostics/xlsx_workbook.h"

#include "diagnostics/stored_zip.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char contentTypesNamespace[] = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr char relationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char spreadsheetNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char officeRelationshipsNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The longest tab name allowed, counted here in user-perceived characters.
constexpr int maxSheetNameLength = 31;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes a scalar as UTF-8 at p and moves p past it.
void putUtf8(char *&p, char32_t scalar)
{
    // UTF-8 by range: 1 byte below U+0080, 2 below U+0800, 3 below U+10000, 4 beyond; U+00E9
    // becomes C3 A9.
    if (scalar < 0x80) {
        *p++ = char(scalar);
    } else if (scalar < 0x800) {
        *p++ = char(0xC0 | (scalar >> 6));
        *p++ = char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        *p++ = char(0xE0 | (scalar >> 12));
        *p++ = char(0x80 | ((scalar >> 6) & 0x3F));
        *p++ = char(0x80 | (scalar & 0x3F));
    } else {
        *p++ = char(0xF0 | (scalar >> 18));
        *p++ = char(0x80 | ((scalar >> 12) & 0x3F));
        *p++ = char(0x80 | ((scalar >> 6) & 0x3F));
        *p++ = char(0x80 | (scalar & 0x3F));
    }
}

void put(char *&p, const char *literal, int size)
{
    std::memcpy(p, literal, size_t(size));
    p += size;
}

// The most bytes one UTF-16 unit can become ("&amp;").
constexpr qsizetype maxBytesPerUnit = 5;

// Appends text as escaped UTF-8 character data (see escapeXMLText). Writes
// through a pointer: this loop is most of the time a large sheet takes.
void appendEscaped(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // Five bytes per UTF-16 unit is an upper bound: a BMP character takes at most 3 bytes, a
    // surrogate pair 4 for its two units, and an escape at most 5.
    const qsizetype room = start + maxBytesPerUnit * text.size();
    // Growing by at least half the capacity keeps many small appends from reallocating on each
    // call.
    if (room > out.capacity())
        out.reserve(qMax(room, out.capacity() + out.capacity() / 2));
    // The buffer is made long enough for the worst case, so the loop below writes through p
    // without checking room.
    out.resize(room);
    char *p = out.data() + start;

    const char16_t *c = text.utf16();
    const char16_t *end = c + text.size();
    while (c != end) {
        const char16_t unit = *c++;
        if (unit < 0x80) {
            switch (unit) {
            case u'&':
                put(p, "&amp;", 5);
                break;
            case u'<':
                put(p, "&lt;", 4);
                break;
            case u'>':
                put(p, "&gt;", 4);
                break;
            case u'\t':
            case u'\n':
            case u'\r':
                *p++ = char(unit);
                break;
            // Other controls below U+0020 become a space; the rest of ASCII is copied as it is.
            default:
                *p++ = unit < 0x20 ? ' ' : char(unit);
            }
        } else if (isHighSurrogate(unit) && c != end && isLowSurrogate(*c)) {
            putUtf8(p, QChar::surrogateToUcs4(unit, *c++));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit) || unit == 0xFFFE || unit == 0xFFFF) {
            *p++ = ' ';
        } else {
            // Every other unit is a BMP scalar of 2 or 3 bytes.
            putUtf8(p, unit);
        }
    }
    // Shrinks to what was written: "a<b" reserved 15 bytes and keeps the 6 of "a&lt;b".
    out.resize(p - out.constData());
}

// Appends the text of a number without building a QString for whole values,
// which are most numbers an audit writes.
void appendNumber(QByteArray &out, double value)
{
    // Same test as formatCellNumber's whole-number branch, so both give the same text; below 10^15
    // a whole double converts exactly to qint64.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::round(value))
        out.append(QByteArray::number(qint64(value)));
    else
        out.append(formatCellNumber(value).toLatin1());
}

// Room for a worksheet part, so that a large sheet is not copied as it grows:
// the XML around each cell, its text, and room for the escaper to work in.
qsizetype estimatedWorksheetSize(const QList<QList<XLSXCell>> &rows)
{
    // Fixed room for the declaration and the sheet's outer elements.
    qsizetype size = 512;
    qsizetype longest = 0;
    for (const auto &row : rows) {
        size += 24;
        for (const XLSXCell &cell : row) {
            if (cell.kind() == XLSXCell::Kind::Text) {
                // 80 bytes covers the XML around a text cell and its text is counted one byte per
                // unit; the escaper's worst-case room is added once, for the longest text.
                size += 80 + cell.textValue().size();
                longest = qMax(longest, cell.textValue().size());
            } else {
                size += 48;
            }
        }
    }
    return size + maxBytesPerUnit * longest;
}

QByteArray number(qsizetype value)
{
    return QByteArray::number(value);
}

} // namespace

// Goes through UTF-8 and back, so the result holds exactly the characters appendEscaped writes.
QString escapeXMLText(const QString &text)
{
    QByteArray out;
    appendEscaped(out, text);
    return QString::fromUtf8(out);
}

// Bijective base 26: index 25 gives "Z", 26 gives "AA", and 27 gives "AB" (27 % 26 = 1 is 'B',
// then 27 / 26 - 1 = 0 is 'A').
QString columnLetters(int index)
{
    qint64 i = qMax(index, 0);
    QString letters;
    for (;;) {
        letters.prepend(QChar(u'A' + char16_t(i % 26)));
        if (i <= 25)
            return letters;
        // Subtracting one is what makes "AA" follow "Z" with no zero digit.
        i = i / 26 - 1;
    }
}

QString formatCellNumber(double value)
{
    // No spreadsheet number is NaN or infinite: such a value is written as
    // the error a formula would give for it (see makeWorksheetXML).
    if (!std::isfinite(value))
        return u"#NUM!"_s;
    // A whole value such as 3.0 gives "3" and -0.0 gives "0"; 0.1 gives "0.1" through the shortest
    // round-trip form.
    if (std::fabs(value) < 1e15 && value == std::round(value))
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString sanitizedSheetName(const QString &name)
{
    QString safe = name;
    // Spaces replace the characters a tab name may not hold.
    for (QChar &c : safe) {
        switch (c.unicode()) {
        case u'[':
        case u']':
        case u':':
        case u'*':
        case u'?':
        case u'/':
        case u'\\':
            c = u' ';
        }
    }
    // Counting grapheme boundaries keeps an emoji or a letter with combining marks whole at the
    // cut; a name of 31 graphemes or fewer, or an empty one, comes back unchanged.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, safe);
    for (int count = 0; count < maxSheetNameLength; ++count) {
        if (graphemes.toNextBoundary() < 0)
            return safe;
    }
    return safe.left(graphemes.position());
}

QByteArray makeContentTypesXML(int sheetCount)
{
    QByteArray xml = declaration;
    xml += "<Types xmlns=\""_ba + contentTypesNamespace + "\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    // Sheet parts are numbered from 1, matching the paths makeXLSXWorkbook gives them.
    for (int k = 1; k <= sheetCount; ++k) {
        xml += "<Override PartName=\"/xl/worksheets/sheet" + number(k)
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    xml += "</Types>";
    return xml;
}

QByteArray makeWorkbookXML(const QList<XLSXSheet> &sheets)
{
    QByteArray xml = declaration;
    xml += "<workbook xmlns=\""_ba + spreadsheetNamespace + "\" xmlns:r=\"" + officeRelationshipsNamespace
        + "\"><sheets>";
    for (qsizetype k = 1; k <= sheets.size(); ++k) {
        QByteArray name;
        // appendEscaped leaves double quotes alone, and the name sits inside a double-quoted
        // attribute.
        appendEscaped(name, sanitizedSheetName(sheets.at(k - 1).name));
        name.replace('"', "&quot;");
        // sheetId and rId k match the relationship that makeWorkbookRelsXML writes for the k-th
        // sheet.
        xml += "<sheet name=\"" + name + "\" sheetId=\"" + number(k) + "\" r:id=\"rId" + number(k) + "\"/>";
    }
    xml += "</sheets></workbook>";
    return xml;
}

QByteArray makeWorkbookRelsXML(int sheetCount)
{
    QByteArray xml = declaration;
    xml += "<Relationships xmlns=\""_ba + relationshipsNamespace + "\">";
    for (int k = 1; k <= sheetCount; ++k) {
        xml += "<Relationship Id=\"rId" + number(k) + "\" Type=\"" + officeRelationshipsNamespace
            + "/worksheet\" Target=\"worksheets/sheet" + number(k) + ".xml\"/>";
    }
    xml += "</Relationships>";
    return xml;
}

QByteArray makeWorksheetXML(const QList<QList<XLSXCell>> &rows)
{
    QByteArray xml;
    xml.reserve(estimatedWorksheetSize(rows));
    xml += declaration;
    xml += "<worksheet xmlns=\""_ba + spreadsheetNamespace + "\"><dimension ref=\"A1";
    // The used range: 3 rows whose widest has 5 cells give "A1:E3"; an empty sheet gives just
    // "A1".
    if (!rows.isEmpty()) {
        qsizetype width = 0;
        for (const auto &row : rows)
            width = qMax(width, row.size());
        xml += ':' + columnLetters(int(qMax<qsizetype>(width - 1, 0))).toLatin1() + number(rows.size());
    }
    xml += "\"/><sheetData>";

    // Column letters repeat on every row: make them once.
    QList<QByteArray> columns;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QByteArray rowNumber = number(r + 1);
        xml += "<row r=\"" + rowNumber + "\">";
        const auto &row = rows.at(r);
        for (qsizetype j = 0; j < row.size(); ++j) {
            const XLSXCell &cell = row.at(j);
            // Empty cells write nothing but still take their column, since j keeps counting.
            if (cell.isEmpty())
                continue;
            // Letters are cached up to the widest column reached, so each is built once per sheet.
            while (columns.size() <= j)
                columns.append(columnLetters(int(columns.size())).toLatin1());
            xml += "<c r=\"";
            xml += columns.at(j);
            xml += rowNumber;
            if (cell.kind() == XLSXCell::Kind::Text) {
                xml += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                appendEscaped(xml, cell.textValue());
                xml += "</t></is></c>";
            } else if (!std::isfinite(cell.numberValue())) {
                xml += "\" t=\"e\"><v>";
                appendNumber(xml, cell.numberValue());
                xml += "</v></c>";
            } else {
                xml += "\"><v>";
                appendNumber(xml, cell.numberValue());
                xml += "</v></c>";
            }
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

Result<QByteArray, XLSXWriterError> makeXLSXWorkbook(const QList<XLSXSheet> &sheets)
{
    if (sheets.isEmpty())
        return XLSXWriterError{u"A workbook needs at least one sheet."_s};
    // The ZIP limit on entries, checked before any part is built.
    if (sheets.size() > 0xFFFF - 4)
        return XLSXWriterError{u"A workbook of %1 sheets is too large for the ZIP format."_s.arg(sheets.size())};

    const int count = int(sheets.size());
    QList<ZipEntry> entries;
    entries.reserve(4 + count);
    // The parts and paths here must agree with the names written in the content types and in both
    // relationship parts.
    entries.append({u"[Content_Types].xml"_s, makeContentTypesXML(count)});
    entries.append({u"_rels/.rels"_s,
                    QByteArray(declaration) + "<Relationships xmlns=\"" + relationshipsNamespace
                        + "\"><Relationship Id=\"rId1\" Type=\"" + officeRelationshipsNamespace
                        + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    entries.append({u"xl/workbook.xml"_s, makeWorkbookXML(sheets)});
    entries.append({u"xl/_rels/workbook.xml.rels"_s, makeWorkbookRelsXML(count)});
    for (int k = 1; k <= count; ++k)
        entries.append({u"xl/worksheets/sheet%1.xml"_s.arg(k), makeWorksheetXML(sheets.at(k - 1).rows)});
    return makeStoredZip(entries);
}

} // namespace velmo
