/*
 * Table-driven test of capitalizeWords. Only spaces split words, runs of spaces collapse to one,
 * and leading and trailing spaces go. Each word's first character is fully upper-cased and the
 * rest is kept as written.
 */
#include "foundation/text/capitalize_words.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

class CapitalizeWordsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void capitalizes_data();
    void capitalizes();
};

void CapitalizeWordsTest::capitalizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("words") << "ada lovelace" << "Ada Lovelace";
    QTest::newRow("rest kept as written") << "mcDONALD o'neil" << "McDONALD O'neil";
    QTest::newRow("runs of spaces collapse") << "  mary   jane " << "Mary Jane";
    QTest::newRow("only spaces") << "   " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("tabs and line feeds do not split") << "ann\tbo\ncy dee" << "Ann\tbo\ncy Dee";
    // ß upper-cases to two letters, so the result is one character longer than the input.
    QTest::newRow("full upper-casing") << QStringLiteral("ßeta") << QStringLiteral("SSeta");
    // The combining accent stays attached after the capitalized base letter.
    QTest::newRow("letter with a combining mark") << QStringLiteral("e\u0301mile") << QStringLiteral("E\u0301mile");
    QTest::newRow("digits and marks unchanged") << "3rd 'quoted'" << "3rd 'quoted'";
}

void CapitalizeWordsTest::capitalizes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(capitalizeWords(text), expected);
}

VELMO_TEST_CLASS(CapitalizeWordsTest)
#include "capitalize_words_test.moc"
