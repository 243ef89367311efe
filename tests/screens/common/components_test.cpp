/*
 * Tests the shared components and text styles, with the program's style installed before each test
 * and the default locale reset to C after it. It covers digit formatting and sizing of badges,
 * upper-cased plain-text section headers, the fill and border that alone tell accented cards from
 * plain ones, card padding, the wordmark, text styles that scale with the application or inherited
 * font, a style sheet free of fonts, a stroked border kept inside its widget, and the optional
 * action of the content-unavailable view.
 */
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/components/stroked_border_overlay.h"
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
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

class ComponentsTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }
    // badgeShowsPlainDigits switches the default locale to German, so it is put back here for the
    // tests that follow.
    void tearDown() override { QLocale::setDefault(QLocale::c()); }

private slots:
    void badgeShowsPlainDigits_data();
    void badgeShowsPlainDigits();
    void badgeIsAWhiteTextCapsule();
    void headerUpperCasesTitle_data();
    void headerUpperCasesTitle();
    void cardsDifferOnlyInFillAndBorder();
    void cardStretchesContent();
    void wordmarkShowsBadgeImageAndName();
    void textStylesScaleWithApplicationFont();
    void textStylesFollowTheInheritedFont();
    void styleSheetSetsNoFont();
    void borderOverlayStaysInside();
    void contentUnavailableViewHasAtMostOneAction();
};

void ComponentsTest::badgeShowsPlainDigits_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("thousand") << qint64(1000) << "1000";
    QTest::newRow("large") << qint64(12345) << "12345";
    QTest::newRow("negative") << qint64(-3) << "-3";
    QTest::newRow("64-bit") << std::numeric_limits<qint64>::max() << "9223372036854775807";
}

void ComponentsTest::badgeShowsPlainDigits()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    // A locale that groups digits must not reach the badge.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    VelmoBadge badge(count, QColor(Qt::red));
    QCOMPARE(badge.text(), text);
    badge.show();
    QVERIFY(badge.isVisible());
    // Moves the count by one, downwards only at the largest qint64 where adding one would
    // overflow, to show that setCount replaces the text.
    badge.setCount(count + (count == std::numeric_limits<qint64>::max() ? -1 : 1));
    QVERIFY(badge.text() != text);
}

void ComponentsTest::badgeIsAWhiteTextCapsule()
{
    VelmoBadge badge(7, QColor(Qt::darkGreen));
    QCOMPARE(badge.textColor(), QColor(Qt::white));
    QCOMPARE(badge.effectiveFill(), QColor(Qt::darkGreen));
    // Insets of 7 sideways and 2 above and below give the sizes checked below: font height plus 4,
    // and text width plus 14, so 12345 is its advance plus 14 wide.
    QCOMPARE(badge.insets(), QMargins(7, 2, 7, 2));
    QCOMPARE(badge.font().weight(), QFont::Bold);
    QCOMPARE(badge.font().pointSizeF(), textFont(TextStyle::Caption2).pointSizeF());
    const QFontMetrics metrics(badge.font());
    QCOMPARE(badge.sizeHint().height(), metrics.height() + 4);
    // A single digit still sits on a capsule, never a narrow pill.
    QVERIFY(badge.sizeHint().width() >= badge.sizeHint().height());
    VelmoBadge wide(12345, QColor(Qt::darkGreen));
    QCOMPARE(wide.sizeHint().width(), metrics.horizontalAdvance(u"12345"_s) + 14);
}

void ComponentsTest::headerUpperCasesTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no symbol") << "Open items" << QString() << "OPEN ITEMS";
    QTest::newRow("with symbol") << "Today" << "checklist.unchecked" << "TODAY";
    // Markup characters are upper-cased like any other text and shown as written, since the
    // label's format is plain text.
    QTest::newRow("markup stays text") << "<b>x</b> & y" << QString() << "<B>X</B> & Y";
    // Upper-casing is full, so the single sharp s becomes two letters and the shown title is
    // longer than the stored one, which title() returns unchanged.
    QTest::newRow("full upper-casing") << QStringLiteral("straße") << QString() << QStringLiteral("STRASSE");
}

void ComponentsTest::headerUpperCasesTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(QString, shown);

    std::optional<QString> image;
    if (!symbol.isEmpty())
        image = symbol;
    VelmoSectionHeader header(title, false, image);
    header.show();
    QCOMPARE(header.titleLabel()->text(), shown);
    QCOMPARE(header.titleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(header.symbolView()->isVisible(), image.has_value());
    QCOMPARE(header.title(), title);

    const QFont font = header.titleLabel()->font();
    QCOMPARE(font.weight(), QFont::DemiBold);
    QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(font.letterSpacing(), 0.5);
    QCOMPARE(font.pointSizeF(), textFont(TextStyle::Caption).pointSizeF());
    if (image) {
        QCOMPARE(header.symbolView()->symbol(), symbol);
        // geometry().right() is the last pixel column of the symbol, so subtracting it and one
        // more from the label's x gives a gap of 6 pixels between them.
        QCOMPARE(header.titleLabel()->x() - header.symbolView()->geometry().right() - 1, 6);
    }
}

void ComponentsTest::cardsDifferOnlyInFillAndBorder()
{
    // Each check runs under the light and then the dark palette, with a PaletteScope for each
    // pass.
    for (const QPalette &palette : {test::lightPalette(), test::darkPalette()}) {
        test::PaletteScope scope(palette);
        VelmoCard accented(new QLabel(u"A"_s), true, 16);
        VelmoCard plain(new QLabel(u"A"_s), false, 16);
        QCOMPARE(accented.layout()->contentsMargins(), plain.layout()->contentsMargins());
        QCOMPARE(accented.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
        QCOMPARE(accented.sizeHint(), plain.sizeHint());

        const CardLook on = accented.look();
        const CardLook off = plain.look();
        QVERIFY(on.fill != off.fill);
        QVERIFY(on.border != off.border);
        QCOMPARE(off.fill, palette.color(QPalette::Base));
        const QColor text = palette.color(QPalette::WindowText);
        // The plain card fills with the Base colour and borders with the window text at 8% alpha;
        // the accented card uses the brand accent at 6% alpha for its fill and 25% for its border,
        // checked to within 0.005.
        QVERIFY(test::hasComponents(off.border, text.redF(), text.greenF(), text.blueF(), 0.08));
        QCOMPARE(on.fill.rgb(), brandAccent(palette).rgb());
        QVERIFY(qAbs(on.fill.alphaF() - 0.06) < 0.005);
        QVERIFY(qAbs(on.border.alphaF() - 0.25) < 0.005);
    }
}

void ComponentsTest::cardStretchesContent()
{
    auto *content = new QLabel(u"Short"_s);
    VelmoCard card(content, false, 10);
    card.resize(400, 200);
    card.show();
    QCOMPARE(content->geometry().left(), 10);
    QCOMPARE(content->geometry().top(), 10);
    // A 400-wide card with padding 10 leaves 380 for the content, so the label stretches well
    // beyond its short text.
    QCOMPARE(content->width(), 380);
    QCOMPARE(card.content(), content);
    QCOMPARE(content->parentWidget(), &card);

    card.setPadding(0);
    QCOMPARE(card.padding(), 0);
    // The new padding takes effect through a relayout that may wait for the event loop, so this
    // check retries until the label spans the full 400.
    QTRY_COMPARE(content->width(), 400);
}

void ComponentsTest::wordmarkShowsBadgeImageAndName()
{
    VelmoWordmark wordmark;
    wordmark.show();
    QCOMPARE(wordmark.textLabel()->text(), u"Velmo"_s);
    QCOMPARE(wordmark.textLabel()->font().weight(), QFont::Bold);
    QCOMPARE(wordmark.textLabel()->font().pointSizeF(), textFont(TextStyle::Headline).pointSizeF());
    // The label and the pixmap's size in device-independent pixels must both be 22 by 22, and the
    // name sits 6 pixels to its right.
    QCOMPARE(wordmark.imageLabel()->size(), QSize(22, 22));
    const QPixmap image = wordmark.imageLabel()->pixmap();
    QVERIFY(!image.isNull());
    QCOMPARE(image.deviceIndependentSize().toSize(), QSize(22, 22));
    QCOMPARE(wordmark.textLabel()->x() - wordmark.imageLabel()->geometry().right() - 1, 6);
}

void ComponentsTest::textStylesScaleWithApplicationFont()
{
    const QFont original = QApplication::font();
    QFont body = original;
    body.setPointSizeF(13);
    QApplication::setFont(body);

    struct Expected
    {
        TextStyle style;
        qreal points;
        int weight;
    };
    // With a 13-point body, Caption and Caption2 both come out at 10 points, and only Headline is
    // heavier than normal.
    const Expected table[] = {
        {TextStyle::Body, 13, QFont::Normal},      {TextStyle::Title, 22, QFont::Normal},
        {TextStyle::Title2, 17, QFont::Normal},    {TextStyle::Title3, 15, QFont::Normal},
        {TextStyle::Headline, 13, QFont::DemiBold}, {TextStyle::Callout, 12, QFont::Normal},
        {TextStyle::Subheadline, 11, QFont::Normal}, {TextStyle::Caption, 10, QFont::Normal},
        {TextStyle::Caption2, 10, QFont::Normal},
    };
    for (const Expected &row : table) {
        QCOMPARE(textFont(row.style).pointSizeF(), row.points);
        QCOMPARE(textFont(row.style).weight(), row.weight);
    }

    // A larger text size reaches labels already on screen.
    VelmoSectionHeader header(u"Soon"_s, false, u"chevron.down"_s);
    // The header's title uses Caption, 10 points at a body of 13; after the body doubles to 26 it
    // must read 20, and Title 44, while keeping its DemiBold weight and 0.5 letter spacing.
    QCOMPARE(header.titleLabel()->font().pointSizeF(), 10.0);
    const int symbolSide = header.symbolView()->sizeHint().height();
    // The symbol's side follows the Caption line height, so a larger body font must grow it too.
    QCOMPARE(symbolSide, QFontMetrics(textFont(TextStyle::Caption)).height());
    body.setPointSizeF(26);
    QApplication::setFont(body);
    QVERIFY(header.symbolView()->sizeHint().height() > symbolSide);
    QCOMPARE(textFont(TextStyle::Title).pointSizeF(), 44.0);
    QCOMPARE(header.titleLabel()->font().pointSizeF(), 20.0);
    QCOMPARE(header.titleLabel()->font().weight(), QFont::DemiBold);
    QCOMPARE(header.titleLabel()->font().letterSpacing(), 0.5);

    QApplication::setFont(original);
}

void ComponentsTest::textStylesFollowTheInheritedFont()
{
    const QFont original = QApplication::font();
    QFont body = original;
    body.setPointSizeF(13);
    QApplication::setFont(body);

    // A window's text size reaches a styled label two levels down, and again
    // when it changes; the label keeps its weight.
    QWidget window;
    auto *card = new QWidget(&window);
    auto *column = new QVBoxLayout(card);
    auto *title = new QLabel(u"Today"_s, card);
    applyTextStyle(title, TextStyle::Title, {QFont::Bold});
    // Title is 22 points at a body of 13; the window's 26 doubles it to 44, and 19.5, one and a
    // half times 13, makes it 33.
    QCOMPARE(title->font().pointSizeF(), 22.0);
    QFont larger = body;
    larger.setPointSizeF(26);
    window.setFont(larger);
    QCOMPARE(title->font().pointSizeF(), 44.0);
    QCOMPARE(title->font().weight(), QFont::Bold);
    larger.setPointSizeF(19.5);
    window.setFont(larger);
    QCOMPARE(title->font().pointSizeF(), 33.0);

    // A styled label made before its parent takes the parent's size once
    // placed, and drops it when moved out.
    auto *caption = new QLabel(u"3 items"_s);
    applyTextStyle(caption, TextStyle::Caption);
    QCOMPARE(caption->font().pointSizeF(), 10.0);
    column->addWidget(caption);
    // Added to the column, the caption is reparented to the card inside the 19.5-point window, so
    // its 10 points become 15; parented nowhere, it falls back to the 13-point application font
    // and 10.
    QCOMPARE(caption->font().pointSizeF(), 15.0);
    caption->setParent(nullptr);
    QCOMPARE(caption->font().pointSizeF(), 10.0);
    delete caption;

    // Styling twice keeps one size, not a size on a size.
    applyTextStyle(title, TextStyle::Title, {QFont::Bold});
    // The result is 22 scaled by 1.5 once; scaling the already scaled 33 would have given 49.5.
    QCOMPARE(title->font().pointSizeF(), 33.0);

    // The application font still scales a window that sets none.
    window.setFont(QFont());
    // Given a default QFont, the window follows the 13-point application font again and Title
    // returns to 22; a 6.5-point application font then halves it to 11.
    QCOMPARE(title->font().pointSizeF(), 22.0);
    body.setPointSizeF(6.5);
    QApplication::setFont(body);
    QCOMPARE(title->font().pointSizeF(), 11.0);

    QApplication::setFont(original);
}

void ComponentsTest::styleSheetSetsNoFont()
{
    // A font in the sheet would win over every inherited size.
    QVERIFY(!velmoStyleSheet(test::lightPalette()).contains(u"font"_s, Qt::CaseInsensitive));
    QVERIFY(!velmoStyleSheet(test::darkPalette()).contains(u"font"_s, Qt::CaseInsensitive));
}

void ComponentsTest::borderOverlayStaysInside()
{
    QTextEdit editor;
    editor.resize(300, 120);
    StrokedBorderOverlay *overlay = strokedBorderOverlay(&editor, TextTone::Quaternary, 1);
    editor.show();
    QCOMPARE(overlay->geometry(), editor.rect());
    // A stroke of width 1 is centred on a line half a pixel inside each edge, so on 300 by 120 its
    // rectangle starts at 0.5 and is 299 by 119.
    QCOMPARE(overlay->strokeRect(), QRectF(0.5, 0.5, 299, 119));
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    editor.resize(200, 80);
    QCOMPARE(overlay->geometry(), editor.rect());
    QCOMPARE(overlay->strokeRect(), QRectF(0.5, 0.5, 199, 79));

    StrokedBorderOverlay thick(&editor, TextTone::Secondary, 4);
    // The 4-wide overlay is made after the editor became 200 by 80, so its stroke is inset by half
    // the width, 2, giving 196 by 76.
    QCOMPARE(thick.strokeRect(), QRectF(2, 2, 196, 76));
}

void ComponentsTest::contentUnavailableViewHasAtMostOneAction()
{
    ContentUnavailableView bare(u"wifi.exclamationmark"_s, u"Couldn't load"_s, u"<i>Check</i> the network."_s);
    // Without an action title no button is created at all, and the description stays plain text
    // even though it contains tags.
    QCOMPARE(bare.actionButton(), nullptr);
    QCOMPARE(bare.findChildren<QPushButton *>().size(), 0);
    QCOMPARE(bare.descriptionLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(bare.titleLabel()->text(), u"Couldn't load"_s);

    ContentUnavailableView withAction(u"calendar.badge.exclamationmark"_s, u"No access"_s, u"Allow it."_s,
                                      u"Open Settings"_s);
    QSignalSpy triggered(&withAction, &ContentUnavailableView::actionTriggered);
    withAction.show();
    QVERIFY(withAction.actionButton());
    QCOMPARE(withAction.actionButton()->text(), u"Open Settings"_s);
    QTest::mouseClick(withAction.actionButton(), Qt::LeftButton);
    QCOMPARE(triggered.size(), 1);
}

VELMO_TEST_CLASS(ComponentsTest)
#include "components_test.moc"
