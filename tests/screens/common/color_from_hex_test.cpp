/*
 * Tests colorFromHex from a table: reads_data lists each input with whether it should parse and
 * the colour it should give, and reads checks that the returned optional is empty exactly for the
 * invalid rows and holds an RGB-spec colour of that value otherwise.
 */
#include "screens/common/style/color_from_hex.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

class ColorFromHexTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void ColorFromHexTest::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRgb>("rgb");

    // Hex 1E, 90 and FF are 30, 144 and 255, so each spelling of this colour must give these
    // channels.
    const QRgb dodger = qRgb(30, 144, 255);
    QTest::newRow("number sign") << "#1E90FF" << true << dodger;
    QTest::newRow("lower case, no sign") << "1e90ff" << true << dodger;
    QTest::newRow("spaces around") << " #1E90FF " << true << dodger;
    QTest::newRow("tabs and spaces around") << "\t #1e90FF\t" << true << dodger;
    QTest::newRow("black") << "000000" << true << qRgb(0, 0, 0);
    QTest::newRow("white") << "#ffffff" << true << qRgb(255, 255, 255);
    QTest::newRow("channel order") << "#010203" << true << qRgb(1, 2, 3);

    QTest::newRow("five digits") << "#1E90F" << false << QRgb();
    QTest::newRow("eight digits") << "1E90FF80" << false << QRgb();
    QTest::newRow("not hexadecimal") << "#GG0000" << false << QRgb();
    QTest::newRow("empty") << "" << false << QRgb();
    QTest::newRow("only a number sign") << "#" << false << QRgb();
    QTest::newRow("two number signs") << "##1E90FF" << false << QRgb();
    QTest::newRow("space inside") << "#1E 90FF" << false << QRgb();
    QTest::newRow("space after the sign") << "# 1E90FF" << false << QRgb();
    // Spaces and tabs around the digits are accepted, but a line break is not.
    QTest::newRow("line break around") << "\n1E90FF" << false << QRgb();
    QTest::newRow("sign") << "+1E90F" << false << QRgb();
    QTest::newRow("0x prefix") << "0x1E90" << false << QRgb();
    QTest::newRow("full-width digits") << QStringLiteral("\uFF11E90FF") << false << QRgb();
}

void ColorFromHexTest::reads()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QRgb, rgb);

    const std::optional<QColor> colour = colorFromHex(text);
    QCOMPARE(colour.has_value(), valid);
    if (valid) {
        // rgba() includes alpha and qRgb sets it to 255, so the result must also be fully opaque.
        QCOMPARE(colour->rgba(), rgb);
        QCOMPARE(colour->spec(), QColor::Rgb);
    }
}

VELMO_TEST_CLASS(ColorFromHexTest)
#include "color_from_hex_test.moc"
