// Reads a written workbook back with real programs: LibreOffice for the
// cells, unzip for the archive layout and xmllint for every XML part.
#include "diagnostics/xlsx_workbook.h"

#include "libre_office_sheets.h"
#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <limits>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Short wrappers that keep the cell tables below compact.
XLSXCell text(const QString &value)
{
    return XLSXCell::text(value);
}

XLSXCell number(double value)
{
    return XLSXCell::number(value);
}

// Longer than the 31-character sheet-name limit, so the CSV file for this sheet is found through
// its shortened, sanitized name.
const QString fortyCharacters = u"Forty characters of sheet name, all kept"_s;

// Two sheets chosen to stress the round trip: CSV-special quotes, commas and line breaks, control
// characters, U+FFFF and a lone surrogate that XML cannot hold, joined emoji, -0.0, an empty row,
// an empty text cell, formula-like text "=1+1" that must stay text, and rows with gaps of empty
// cells.
QList<XLSXSheet> trickySheets()
{
    const QString loneSurrogate = u"lone "_s + QChar(0xD83D) + u" surrogate"_s;
    return {
        {u"Tricky/cells"_s,
         {
             {text(u"say \"hi\""_s), text(u"a, b, c"_s), text(u"line\nfeed"_s), text(u"<&>"_s), XLSXCell::empty(),
              text(u"bell\u0007here"_s), number(1e15)},
             {text(u"max\uffffchar"_s), text(loneSurrogate), text(u"family 👨‍👩‍👧 thumbs 👍🏽"_s), number(-0.0),
              number(0.1), text(u"  blanks kept  "_s), text(QString())},
             {},
             {number(42), number(-7.25), number(999999999999999.0), number(1.5e-9), text(u"tab\there"_s),
              text(u"'quote\" \"\"mixed,\n\"end"_s), text(u"=1+1"_s)},
             {text(u"Ünïcödé ✓ 漢字"_s)},
         }},
        {fortyCharacters,
         {
             {text(u"second sheet"_s), number(2.5)},
             {XLSXCell::empty(), XLSXCell::empty(), text(u"last"_s)},
         }},
    };
}

// What a reader should see for a text cell: the characters XML cannot hold
// are written as spaces.
QString readable(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF
                   || (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Searches PATH and returns an empty string when the program is absent, which initTestCase turns
// into a failure.
QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace

class SpreadsheetCheckTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void libreOfficeReadsEveryCellBack();
    void unzipListsStoredEntriesInOrder();
    void everyPartIsWellFormedXml();
    void nonFiniteNumbersStillOpen();

private:
    QTemporaryDir m_dir;
    QString m_book;
    std::unique_ptr<test::LibreOfficeSheets> m_libreOffice;
};

void SpreadsheetCheckTest::initTestCase()
{
    // A missing tool fails the whole class instead of skipping it, and the message points at the
    // bootstrap script.
    for (const QString &name : {u"soffice"_s, u"unzip"_s, u"xmllint"_s}) {
        if (tool(name).isEmpty())
            QFAIL(qPrintable(name + u" is not installed: run scripts/bootstrap.sh"_s));
    }
    QVERIFY(m_dir.isValid());
    m_book = m_dir.filePath(u"book.xlsx"_s);
    // The tricky workbook is written once here and shared by the tests that read it back.
    const auto book = makeXLSXWorkbook(trickySheets());
    QVERIFY(book.ok());
    QFile file(m_book);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the written count with the size catches a short write before any tool opens the
    // file.
    QCOMPARE(file.write(book.value()), book.value().size());
    file.close();

    // The helper works inside the temporary directory; its environment is reused below for the
    // unzip and xmllint runs.
    m_libreOffice = std::make_unique<test::LibreOfficeSheets>(m_dir.path());
}

void SpreadsheetCheckTest::libreOfficeReadsEveryCellBack()
{
    const QString outDir = m_dir.filePath(u"out"_s);
    const std::optional<QString> failure = m_libreOffice->convertToCsv(m_book, outDir);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));

    for (const XLSXSheet &sheet : trickySheets()) {
        // LibreOffice writes one CSV per sheet, named after the book and the sanitized sheet name.
        const QString csvPath = outDir + u"/book-"_s + sanitizedSheetName(sheet.name) + u".csv"_s;
        QFile csvFile(csvPath);
        QVERIFY2(csvFile.open(QIODevice::ReadOnly),
                 qPrintable(csvPath + u" missing; written: "_s + QDir(outDir).entryList(QDir::Files).join(u", "_s)));
        const QString csv = QString::fromUtf8(csvFile.readAll());
        const QList<QStringList> records = test::LibreOfficeSheets::parseCsv(csv);
        // Every row, the empty one included, must come back as its own record.
        QVERIFY2(records.size() == sheet.rows.size(), qPrintable(csv));

        for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
            const auto &cells = sheet.rows.at(r);
            const QStringList &fields = records.at(r);
            // Going to the longer of the two catches both missing and extra fields; past the end
            // of a row the cell counts as empty and the field as blank.
            for (qsizetype j = 0; j < qMax(cells.size(), fields.size()); ++j) {
                const XLSXCell cell = j < cells.size() ? cells.at(j) : XLSXCell::empty();
                const QString field = j < fields.size() ? fields.at(j) : QString();
                const QString where = u"%1 row %2 column %3: read %4"_s.arg(sheet.name).arg(r + 1).arg(j + 1).arg(field);
                switch (cell.kind()) {
                case XLSXCell::Kind::Text:
                    QVERIFY2(field == readable(cell.textValue()), qPrintable(where));
                    break;
                case XLSXCell::Kind::Number: {
                    bool ok = false;
                    // Numbers are parsed in the C locale and compared exactly, so any loss in the
                    // written text fails; -0.0 passes because it equals 0.0.
                    const double value = QLocale::c().toDouble(field, &ok);
                    QVERIFY2(ok && value == cell.numberValue(), qPrintable(where));
                    break;
                }
                case XLSXCell::Kind::Empty:
                    QVERIFY2(field.isEmpty(), qPrintable(where));
                    break;
                }
            }
        }
    }
}

void SpreadsheetCheckTest::unzipListsStoredEntriesInOrder()
{
    const test::ToolRun listed = test::runTool(tool(u"unzip"_s), {u"-v"_s, m_book}, m_libreOffice->environment());
    QVERIFY2(listed.exitCode == 0, listed.err);

    // "  Length  Method  Size  Cmpr  Date  Time  CRC-32  Name" rows.
    static const QRegularExpression entryLine(
        uR"(^\s*(\d+)\s+(\S+)\s+(\d+)\s+\S+\s+(\S+)\s+(\S+)\s+([0-9a-f]{8})\s+(.+)$)"_s);
    QStringList names;
    // Header, separator and total lines do not match and are skipped; each entry line must show
    // the Stored method, equal length and size, and the fixed 1980-01-01 00:00 stamp, in either
    // date order unzip may print.
    for (const QString &line : QString::fromUtf8(listed.out).split(u'\n')) {
        const auto match = entryLine.match(line);
        if (!match.hasMatch())
            continue;
        names << match.captured(7).trimmed();
        QCOMPARE(match.captured(2), u"Stored"_s);
        QCOMPARE(match.captured(1), match.captured(3));
        QVERIFY2(match.captured(4) == u"1980-01-01"_s || match.captured(4) == u"01-01-1980"_s, qPrintable(line));
        QCOMPARE(match.captured(5), u"00:00"_s);
    }
    QCOMPARE(names,
             (QStringList{u"[Content_Types].xml"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s,
                          u"xl/_rels/workbook.xml.rels"_s, u"xl/worksheets/sheet1.xml"_s,
                          u"xl/worksheets/sheet2.xml"_s}));

    // unzip -t reads every entry back and checks its CRC-32.
    const test::ToolRun tested = test::runTool(tool(u"unzip"_s), {u"-t"_s, m_book}, m_libreOffice->environment());
    QVERIFY2(tested.exitCode == 0, tested.out + tested.err);
}

void SpreadsheetCheckTest::everyPartIsWellFormedXml()
{
    // The brackets in the content-types name are escaped because unzip treats member names as
    // wildcard patterns, where brackets form a character class.
    for (const QString &part :
         {uR"(\[Content_Types\].xml)"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s, u"xl/_rels/workbook.xml.rels"_s,
          u"xl/worksheets/sheet1.xml"_s, u"xl/worksheets/sheet2.xml"_s}) {
        const test::ToolRun extracted = test::runTool(tool(u"unzip"_s), {u"-p"_s, m_book, part}, m_libreOffice->environment());
        QVERIFY2(extracted.exitCode == 0 && !extracted.out.isEmpty(), qPrintable(part));
        // xmllint reads the extracted part from standard input ("-") and with --noout prints only
        // errors, so a non-zero exit means the part is not well-formed.
        const test::ToolRun checked = test::runTool(tool(u"xmllint"_s), {u"--noout"_s, u"-"_s}, m_libreOffice->environment(), 60'000, extracted.out);
        QVERIFY2(checked.exitCode == 0, qPrintable(part + u": "_s + QString::fromUtf8(checked.err)));
    }
}

void SpreadsheetCheckTest::nonFiniteNumbersStillOpen()
{
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities are written as error cells; LibreOffice must still open the file,
    // read all three as #NUM!, and keep the text cell after them.
    const auto book = makeXLSXWorkbook(
        {{u"Odd"_s, {{number(std::numeric_limits<double>::quiet_NaN()), number(inf), number(-inf), text(u"after"_s)}}}});
    QVERIFY(book.ok());
    const QString path = m_dir.filePath(u"odd.xlsx"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(book.value());
    file.close();

    const QString outDir = m_dir.filePath(u"odd"_s);
    const std::optional<QString> failure = m_libreOffice->convertToCsv(path, outDir);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    // The CSV name joins the book name "odd" and the sheet name "Odd".
    const std::optional<QList<QStringList>> records = test::LibreOfficeSheets::readCsv(outDir + u"/odd-Odd.csv"_s);
    QVERIFY(records);
    QCOMPARE(records->size(), 1);
    QCOMPARE(records->first(), (QStringList{u"#NUM!"_s, u"#NUM!"_s, u"#NUM!"_s, u"after"_s}));
}

VELMO_TEST_CLASS(SpreadsheetCheckTest)
#include "spreadsheet_check_test.moc"
