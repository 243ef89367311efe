/*
 * Checks the XLSX writer piece by piece and then whole: cell equality, column letters, number text
 * that ignores the locale, XML text escaping, worksheet and workbook XML, the two package
 * relationship parts, and the finished workbook packed as a stored zip. Most outputs are compared
 * byte for byte against strings built from the shared XML declaration. makeXLSXWorkbook must pack
 * its parts in a fixed order and give the same bytes whatever the clock time or default locale,
 * and tearDown resets the locale that some tests switch to German.
 */
#include "diagnostics/xlsx_workbook.h"

#include "manual_clock.h"
#include "test_case.h"
#include "zip_reader.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

using Rows = QList<QList<XLSXCell>>;

Q_DECLARE_METATYPE(velmo::XLSXCell)

namespace {

// Every part starts with this declaration and a line feed; worksheetOpen adds the worksheet start
// tag so tests compare only what follows it.
const QByteArray declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"_ba + '\n';
const QByteArray worksheetOpen =
    declaration + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

XLSXCell text(const QString &value)
{
    return XLSXCell::text(value);
}

XLSXCell number(double value)
{
    return XLSXCell::number(value);
}

} // namespace

class XLSXWorkbookTest : public test::TestCase
{
    Q_OBJECT

protected:
    void tearDown() override { QLocale::setDefault(QLocale::c()); }

private slots:
    void cellEquality();
    void columnLetters_data();
    void columnLetters();
    void formatsNumbers_data();
    void formatsNumbers();
    void escapesText_data();
    void escapesText();
    void writesWorksheets_data();
    void writesWorksheets();
    void writesSheetNames_data();
    void writesSheetNames();
    void writesPackageParts();
    void packsPartsInOrder();
    void sameSheetsGiveSameBytes();
    void refusesAnEmptySheetList();
};

void XLSXWorkbookTest::cellEquality()
{
    // Text and a number that look alike differ, empty text differs from an empty cell, a default
    // cell is empty, and numbers compare as doubles, so 0 equals -0 while NaN never equals itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(text(u"1"_s), text(u"1"_s));
    QVERIFY(text(u"1"_s) != number(1));
    QVERIFY(text(u""_s) != XLSXCell::empty());
    QCOMPARE(XLSXCell::empty(), XLSXCell());
    QCOMPARE(number(0.0), number(-0.0));
    QVERIFY(number(nan) != number(nan));
}

void XLSXWorkbookTest::columnLetters_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("letters");

    // Zero-based and bijective base 26: 27 is 28 = 1×26 + 2, giving "AB", and 702 gives "AAA";
    // negative indices give "A", and INT_MAX still yields the seven letters FXSHRXX.
    const QList<std::pair<int, QString>> cases{{0, u"A"_s},    {25, u"Z"_s},  {26, u"AA"_s},   {27, u"AB"_s},
                                               {51, u"AZ"_s},  {52, u"BA"_s}, {701, u"ZZ"_s},  {702, u"AAA"_s},
                                               {18, u"S"_s},   {-1, u"A"_s},  {-5000, u"A"_s}, {16383, u"XFD"_s},
                                               {2147483647, u"FXSHRXX"_s}};
    for (const auto &[index, letters] : cases)
        QTest::addRow("%d", index) << index << letters;
}

void XLSXWorkbookTest::columnLetters()
{
    QFETCH(int, index);
    QFETCH(QString, letters);
    QCOMPARE(velmo::columnLetters(index), letters);
}

void XLSXWorkbookTest::formatsNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("written");

    const double inf = std::numeric_limits<double>::infinity();
    // Whole values print without a point and -0 prints as 0; from 1e15 the text switches to
    // exponent form while 999999999999999 stays plain; other values use the shortest text that
    // round-trips, as 0.1 + 0.2 shows; NaN and infinities become #NUM!.
    QTest::newRow("whole") << 3.0 << u"3"_s;
    QTest::newRow("negative whole") << -7.0 << u"-7"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("half") << 2.5 << u"2.5"_s;
    QTest::newRow("tenth") << 0.1 << u"0.1"_s;
    QTest::newRow("quarter") << 0.25 << u"0.25"_s;
    QTest::newRow("largest integer form") << 999999999999999.0 << u"999999999999999"_s;
    QTest::newRow("10^15") << 1e15 << u"1e+15"_s;
    QTest::newRow("-10^15") << -1e15 << u"-1e+15"_s;
    QTest::newRow("tiny") << 1.5e-9 << u"1.5e-09"_s;
    QTest::newRow("shortest round trip") << 0.1 + 0.2 << u"0.30000000000000004"_s;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << u"#NUM!"_s;
    QTest::newRow("infinity") << inf << u"#NUM!"_s;
    QTest::newRow("-infinity") << -inf << u"#NUM!"_s;
}

void XLSXWorkbookTest::formatsNumbers()
{
    QFETCH(double, value);
    QFETCH(QString, written);
    QCOMPARE(formatCellNumber(value), written);
    // A locale with a decimal comma changes nothing, in the cell either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(formatCellNumber(value), written);
    // Non-finite values become error cells with t="e" and #NUM! as their value; finite ones carry
    // no type attribute.
    const QByteArray type = std::isfinite(value) ? "" : " t=\"e\"";
    QVERIFY(makeWorksheetXML({{number(value)}}).contains("<c r=\"A1\"" + type + "><v>" + written.toLatin1() + "</v></c>"));
}

void XLSXWorkbookTest::escapesText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    // Only &, < and > are escaped in cell text and quotes stay. Controls below 0x20 other than
    // tab, line feed and carriage return, U+FFFE, U+FFFF and any unpaired surrogate become one
    // space each, while DEL, U+FFFD and valid pairs pass through.
    QTest::newRow("markup") << u"a<b & c>d"_s << u"a&lt;b &amp; c&gt;d"_s;
    QTest::newRow("entity text stays literal") << u"&amp;"_s << u"&amp;amp;"_s;
    QTest::newRow("quotes unchanged") << u"\"it's\""_s << u"\"it's\""_s;
    QTest::newRow("bell") << u"ding\u0007dong"_s << u"ding dong"_s;
    QTest::newRow("NUL and escape") << QString(u"a\0b\x1b"_s) << u"a b "_s;
    QTest::newRow("tab, line feed, carriage return") << u"\ta\nb\r"_s << u"\ta\nb\r"_s;
    QTest::newRow("outer spaces") << u"  draft  "_s << u"  draft  "_s;
    QTest::newRow("DEL is allowed") << u"\u007f"_s << u"\u007f"_s;
    QTest::newRow("U+FFFE and U+FFFF") << u"a\ufffeb\uffffc"_s << u"a b c"_s;
    QTest::newRow("U+FFFD stays") << u"\ufffd"_s << u"\ufffd"_s;
    QTest::newRow("emoji pair stays") << u"ok 👍🏽"_s << u"ok 👍🏽"_s;
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + u"x"_s << u" x"_s;
    QTest::newRow("lone high surrogate at the end") << u"x"_s + QChar(0xD83D) << u"x "_s;
    QTest::newRow("lone low surrogate") << u"x"_s + QChar(0xDC4D) << u"x "_s;
    // A low surrogate before a high one is two unpaired halves, so it becomes two spaces.
    QTest::newRow("reversed pair") << QString(QChar(0xDC4D)) + QChar(0xD83D) << u"  "_s;
    QTest::newRow("empty") << QString() << QString();
    // A long input in which escaping lengthens the text many times over.
    QTest::newRow("long, every character grows") << u"&<€"_s.repeated(5000) << u"&amp;&lt;€"_s.repeated(5000);
}

void XLSXWorkbookTest::escapesText()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(escapeXMLText(text), escaped);
    // The same escaped text must sit inside a space-preserving inline string in a one-cell sheet.
    QVERIFY(makeWorksheetXML({{XLSXCell::text(text)}}).contains("preserve\">" + escaped.toUtf8() + "</t>"));
}

void XLSXWorkbookTest::writesWorksheets_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("body"); // after the root element's start tag

    // With no rows the dimension is A1 alone; otherwise it runs from A1 to the widest row's last
    // column and the last row, so rows of 2, 0 and 5 cells give A1:E3.
    QTest::newRow("no rows") << Rows{} << R"(<dimension ref="A1"/><sheetData></sheetData></worksheet>)"_ba;
    QTest::newRow("empty rows only")
        << Rows{{}, {}}
        << R"(<dimension ref="A1:A2"/><sheetData><row r="1"></row><row r="2"></row></sheetData></worksheet>)"_ba;
    // Empty cells write nothing but keep the column of later cells, so the fifth cell of row 3 is
    // E3; an empty row still gets its row element.
    QTest::newRow("rows of 2, 0 and 5 cells")
        << Rows{{number(1), number(2)}, {}, {number(1), {}, {}, {}, text(u"e"_s)}}
        << R"(<dimension ref="A1:E3"/><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"
           R"(<row r="2"></row><row r="3"><c r="A3"><v>1</v></c>)"
           R"(<c r="E3" t="inlineStr"><is><t xml:space="preserve">e</t></is></c></row></sheetData></worksheet>)"_ba;
    QTest::newRow("text, empty, number")
        << Rows{{text(u"x"_s), XLSXCell::empty(), number(0.5)}}
        << R"(<dimension ref="A1:C1"/><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">x</t>)"
           R"(</is></c><c r="C1"><v>0.5</v></c></row></sheetData></worksheet>)"_ba;
    // Empty text is kept as an inline-string cell, unlike an empty cell.
    QTest::newRow("empty string is still a cell")
        << Rows{{text(QString())}}
        << R"(<dimension ref="A1:A1"/><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">)"
           R"(</t></is></c></row></sheetData></worksheet>)"_ba;
}

void XLSXWorkbookTest::writesWorksheets()
{
    QFETCH(Rows, rows);
    QFETCH(QByteArray, body);
    QCOMPARE(makeWorksheetXML(rows), worksheetOpen + body);
}

void XLSXWorkbookTest::writesSheetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    QTest::newRow("forbidden characters") << u"Q1/Q2: [draft]"_s << u"Q1 Q2   draft "_s;
    QTest::newRow("all seven") << u"[]:*?/\\"_s << u"       "_s;
    QTest::newRow("40 characters") << u"abcdefghijklmnopqrstuvwxyz0123456789ABCD"_s
                                   << u"abcdefghijklmnopqrstuvwxyz01234"_s;
    QTest::newRow("31 characters") << u"abcdefghijklmnopqrstuvwxyz01234"_s << u"abcdefghijklmnopqrstuvwxyz01234"_s;
    // Each family emoji is several code points joined into one cluster, so 35 clusters are cut to
    // 31 without splitting any.
    QTest::newRow("cut by graphemes") << u"👨‍👩‍👧"_s.repeated(35) << u"👨‍👩‍👧"_s.repeated(31);
    QTest::newRow("combining marks") << u"e\u0301"_s.repeated(33) << u"e\u0301"_s.repeated(31);
    QTest::newRow("double quotation mark") << u"say \"hi\""_s << u"say &quot;hi&quot;"_s;
    QTest::newRow("markup and apostrophe") << u"<R&D>'s"_s << u"&lt;R&amp;D&gt;'s"_s;
    QTest::newRow("control character") << u"a\u0007b"_s << u"a b"_s;
    // An empty name is written empty, with no fallback.
    QTest::newRow("empty stays empty") << QString() << QString();
}

void XLSXWorkbookTest::writesSheetNames()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    // The second sheet shows the numbering: sheetId and rId count from 1 in list order.
    const QByteArray xml = makeWorkbookXML({{name, {}}, {u"Two"_s, {}}});
    QCOMPARE(xml,
             declaration
                 + R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                   R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                   R"(<sheet name=")"
                 + written.toUtf8()
                 + R"(" sheetId="1" r:id="rId1"/><sheet name="Two" sheetId="2" r:id="rId2"/></sheets></workbook>)");
}

void XLSXWorkbookTest::writesPackageParts()
{
    // Both parts list one entry per worksheet, numbered from 1, alongside their fixed entries.
    QCOMPARE(makeContentTypesXML(2),
             declaration
                 + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                   R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                   R"(<Default Extension="xml" ContentType="application/xml"/>)"
                   R"(<Override PartName="/xl/workbook.xml" )"
                   R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                   R"(<Override PartName="/xl/worksheets/sheet1.xml" )"
                   R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                   R"(<Override PartName="/xl/worksheets/sheet2.xml" )"
                   R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                   R"(</Types>)");
    QCOMPARE(makeWorkbookRelsXML(2),
             declaration
                 + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" )"
                   R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
                   R"(Target="worksheets/sheet1.xml"/>)"
                   R"(<Relationship Id="rId2" )"
                   R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
                   R"(Target="worksheets/sheet2.xml"/>)"
                   R"(</Relationships>)");
}

void XLSXWorkbookTest::packsPartsInOrder()
{
    // Three sheets, one with no rows, give seven parts: the four package parts, then sheet1 to
    // sheet3 in list order.
    const QList<XLSXSheet> sheets{{u"One"_s, {{text(u"a"_s)}}}, {u"Two"_s, {}}, {u"Three"_s, {{number(3)}}}};
    const auto book = makeXLSXWorkbook(sheets);
    QVERIFY(book.ok());
    const auto listing = test::readZip(book.value());
    QVERIFY(listing.ok);

    QStringList names;
    for (const auto &entry : listing.entries) {
        names << entry.name;
        // Every entry is stored with zero time and date 0x21 and begins with the XML declaration.
        QCOMPARE(entry.method, quint16(0));
        QCOMPARE(entry.date, quint16(0x21));
        QCOMPARE(entry.time, quint16(0));
        QVERIFY2(entry.data.startsWith(declaration), qPrintable(entry.name));
    }
    QCOMPARE(names,
             (QStringList{u"[Content_Types].xml"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s,
                          u"xl/_rels/workbook.xml.rels"_s, u"xl/worksheets/sheet1.xml"_s, u"xl/worksheets/sheet2.xml"_s,
                          u"xl/worksheets/sheet3.xml"_s}));
    QCOMPARE(listing.entries.at(0).data, makeContentTypesXML(3));
    // The package relationships point at the workbook part only.
    QCOMPARE(listing.entries.at(1).data,
             declaration
                 + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" )"
                   R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
                   R"(Target="xl/workbook.xml"/></Relationships>)");
    QCOMPARE(listing.entries.at(2).data, makeWorkbookXML(sheets));
    QCOMPARE(listing.entries.at(3).data, makeWorkbookRelsXML(3));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(listing.entries.at(4 + k).data, makeWorksheetXML(sheets.at(k).rows));
}

void XLSXWorkbookTest::sameSheetsGiveSameBytes()
{
    const QList<XLSXSheet> sheets{{u"Data"_s, {{text(u"ä"_s), number(0.1)}, {}, {number(-0.0)}}}};
    const auto first = makeXLSXWorkbook(sheets);
    // Advancing the test clock 49 hours and switching to a German locale between the two builds
    // must not change one byte.
    clock().advance(std::chrono::hours(49));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto second = makeXLSXWorkbook(sheets);
    QVERIFY(first.ok() && second.ok());
    QCOMPARE(first.value(), second.value());
}

void XLSXWorkbookTest::refusesAnEmptySheetList()
{
    // An empty sheet list yields an error with a description rather than a workbook with no
    // sheets.
    const auto book = makeXLSXWorkbook({});
    QVERIFY(!book.ok());
    QVERIFY(!book.error().description.isEmpty());
}

VELMO_TEST_CLASS(XLSXWorkbookTest)
#include "xlsx_workbook_test.moc"
