/*
 * Tests that the colours of the shared components follow the palette. isDarkPalette decides from
 * the window colour's lightness which brand accent brandAccent returns, and the header, wordmark,
 * badge and card must pick up a change of application palette without being rebuilt. It also
 * checks the secondary header colour, the alpha of each text tone, the brighter red on dark, and
 * that the installed style sheet is computed from the palette alone and installed once.
 */
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/components/velmo_badge.h"
#include "screens/common/components/velmo_card.h"
#include "screens/common/components/velmo_section_header.h"
#include "screens/common/style/velmo_style.h"
#include "screens/common/components/velmo_wordmark.h"

#include "palettes.h"
#include "test_case.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace velmo;
using test::hasComponents;
using namespace Qt::Literals::StringLiterals;

namespace {

bool isDarkAccent(const QColor &c)
{
    // These are the accent's expected red, green and blue fractions on a dark palette;
    // isLightAccent holds those of the light accent.
    return hasComponents(c, 0.58, 0.70, 0.98);
}

bool isLightAccent(const QColor &c)
{
    return hasComponents(c, 0.10, 0.16, 0.34);
}

QColor textColour(const QWidget *widget)
{
    // Reads the text colour the widget would paint with, from its own palette and foreground role,
    // so a change on the widget itself is seen.
    return widget->palette().color(widget->foregroundRole());
}

} // namespace

class PaletteSwitchTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void accentFollowsPalette_data();
    void accentFollowsPalette();
    void componentsFollowWithoutRebuilding();
    void plainHeaderIsSecondaryText();
    void tonesShadeTheTextColour();
    void styleSheetIsOneFunctionOfThePalette();
};

void PaletteSwitchTest::accentFollowsPalette_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("dark");

    QTest::newRow("white") << QColor(Qt::white) << false;
    QTest::newRow("black") << QColor(Qt::black) << true;
    // Lightness 128 on the 0 to 255 scale counts as light and 127 as dark, so the cut-off lies
    // between them.
    QTest::newRow("lightness 128 counts as light") << QColor::fromHsl(0, 0, 128) << false;
    QTest::newRow("lightness 127 counts as dark") << QColor::fromHsl(0, 0, 127) << true;
}

void PaletteSwitchTest::accentFollowsPalette()
{
    QFETCH(QColor, window);
    QFETCH(bool, dark);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    QCOMPARE(isDarkPalette(palette), dark);
    // A palette classed dark must give the pale accent, and a light one the deep accent.
    QVERIFY(dark ? isDarkAccent(brandAccent(palette)) : isLightAccent(brandAccent(palette)));
}

void PaletteSwitchTest::componentsFollowWithoutRebuilding()
{
    test::PaletteScope scope(test::lightPalette());
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *header = new VelmoSectionHeader(u"Open items"_s, true, u"tray.full"_s);
    auto *wordmark = new VelmoWordmark;
    auto *card = new VelmoCard(new QLabel(u"Body"_s), true);
    auto *badge = new VelmoBadge(3);
    // The pointers are cast to QWidget * so the braced list has one element type.
    for (QWidget *part : {static_cast<QWidget *>(header), static_cast<QWidget *>(wordmark),
                          static_cast<QWidget *>(card), static_cast<QWidget *>(badge)})
        column->addWidget(part);
    window.show();

    // The lambda reads the colours afresh on each call, so each check sees the palette then in
    // force.
    const auto accentParts = [&] {
        return QList<QColor>{textColour(header->titleLabel()), textColour(header->symbolView()),
                             textColour(wordmark->textLabel()), badge->effectiveFill()};
    };
    for (const QColor &c : accentParts())
        QVERIFY2(isLightAccent(c), qPrintable(c.name()));
    QVERIFY(hasComponents(card->look().border, 0.10, 0.16, 0.34, 0.25));

    // Only the application palette changes here; the same widgets must now show the dark accent,
    // with the card fill at 6% and its border at 25% alpha of it.
    QApplication::setPalette(test::darkPalette());
    for (const QColor &c : accentParts())
        QVERIFY2(isDarkAccent(c), qPrintable(c.name()));
    QVERIFY(hasComponents(card->look().fill, 0.58, 0.70, 0.98, 0.06));
    QVERIFY(hasComponents(card->look().border, 0.58, 0.70, 0.98, 0.25));

    QApplication::setPalette(test::lightPalette());
    for (const QColor &c : accentParts())
        QVERIFY2(isLightAccent(c), qPrintable(c.name()));
    QVERIFY(hasComponents(card->look().fill, 0.10, 0.16, 0.34, 0.06));
}

void PaletteSwitchTest::plainHeaderIsSecondaryText()
{
    test::PaletteScope scope(test::darkPalette());
    VelmoSectionHeader header(u"Later"_s);
    header.show();
    const QColor text = test::darkPalette().color(QPalette::WindowText);
    // A plain header's title is the window text at half alpha, and setAccent switches it to the
    // accent and back.
    QVERIFY(hasComponents(textColour(header.titleLabel()), text.redF(), text.greenF(), text.blueF(), 0.5));

    header.setAccent(true);
    QVERIFY(isDarkAccent(textColour(header.titleLabel())));
    header.setAccent(false);
    QVERIFY(hasComponents(textColour(header.titleLabel()), text.redF(), text.greenF(), text.blueF(), 0.5));
}

void PaletteSwitchTest::tonesShadeTheTextColour()
{
    const struct
    {
        TextTone tone;
        qreal alpha;
    } table[] = {{TextTone::Primary, 1.0}, {TextTone::Secondary, 0.5}, {TextTone::Tertiary, 0.26},
                 {TextTone::Quaternary, 0.1}};
    // Each tone is the window text with only its alpha lowered, from 1.0 for Primary down to 0.1
    // for Quaternary, under both palettes.
    for (const QPalette &palette : {test::lightPalette(), test::darkPalette()}) {
        const QColor text = palette.color(QPalette::WindowText);
        for (const auto &row : table)
            QVERIFY(hasComponents(toneColor(row.tone, palette), text.redF(), text.greenF(), text.blueF(), row.alpha));
    }
    // Status colours brighten on a dark palette.
    QVERIFY(systemColor(SystemColor::Red, test::darkPalette()).lightness()
            > systemColor(SystemColor::Red, test::lightPalette()).lightness());
}

void PaletteSwitchTest::styleSheetIsOneFunctionOfThePalette()
{
    test::PaletteScope scope(test::darkPalette());
    QCOMPARE(qApp->styleSheet(), velmoStyleSheet(test::darkPalette()));
    QVERIFY(velmoStyleSheet(test::darkPalette()) != velmoStyleSheet(test::lightPalette()));
    // Installing twice keeps one filter and one sheet.
    VelmoStyle::install(qApp);
    QCOMPARE(qApp->findChildren<VelmoStyle *>().size(), 1);
}

VELMO_TEST_CLASS(PaletteSwitchTest)
#include "palette_switch_test.moc"
