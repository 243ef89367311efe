/*
 * Builds a page holding every shared component, draws it under the light and the dark palette, and
 * checks the result: the page is at least 400 square, its corner pixel is the palette's window
 * colour, and test::undrawnParts reports no direct child of the page as undrawn. Each picture is
 * also saved as an artifact under the row's name.
 */
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/components/stroked_border_overlay.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/common/components/velmo_badge.h"
#include "screens/common/components/velmo_card.h"
#include "screens/common/components/velmo_section_header.h"
#include "screens/common/style/velmo_style.h"
#include "screens/common/components/velmo_wordmark.h"

#include "drawn_pictures.h"
#include "palettes.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every shared component on one page, for a person to look over.
QWidget *buildGallery()
{
    // A QDialog is the top-level page; the caller takes ownership, and every widget added below
    // becomes its child through the layouts.
    auto *page = new QDialog;
    // Background filling is turned on so the grabbed picture's corner shows the palette's window
    // colour.
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(new VelmoWordmark);

    auto *badges = new QHBoxLayout;
    badges->addWidget(new VelmoBadge(0));
    badges->addWidget(new VelmoBadge(7, QColor(0xd9, 0x3a, 0x30)));
    badges->addWidget(new VelmoBadge(12345, QColor(0x2e, 0x9b, 0x4f)));
    badges->addWidget(new VelmoBadge(-3, QColor(0x86, 0x86, 0x8c)));
    badges->addStretch();
    column->addLayout(badges);

    column->addWidget(new VelmoSectionHeader(u"Open items"_s, true, u"tray.full"_s));
    auto *accented = new QLabel(u"An accented card with 16 points of padding."_s);
    column->addWidget(new VelmoCard(accented, true, 16));
    column->addWidget(new VelmoSectionHeader(u"Tools"_s));
    column->addWidget(new VelmoCard(new QLabel(u"A plain card."_s), false, 16));

    auto *editor = new QTextEdit(u"A text editor framed inside its bounds."_s);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFixedHeight(60);
    strokedBorderOverlay(editor, TextTone::Quaternary, 1);
    column->addWidget(editor);

    auto *symbols = new QGridLayout;
    const QStringList names = knownSymbols();
    // Symbols fill a grid ten to a row, so the symbol at index 23 lands in row 2, column 3.
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto *symbol = new SymbolView(names.at(i), 20);
        symbol->setToolTip(names.at(i));
        symbols->addWidget(symbol, int(i / 10), int(i % 10));
    }
    column->addLayout(symbols);

    auto *empty = new ContentUnavailableView(u"wifi.exclamationmark"_s, u"Couldn't load items"_s,
                                             u"Check the connection and try again."_s, u"Try Again"_s);
    empty->setMinimumHeight(200);
    column->addWidget(empty);
    // The close button is parented to the page but not placed in the column.
    new ModalCloseButton(page);
    // Width is fixed at 460, while the height comes from the filled layout's size hint.
    page->resize(460, page->sizeHint().height());
    return page;
}

} // namespace

class GalleryTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void drawsEveryComponentInBothPalettes_data();
    void drawsEveryComponentInBothPalettes();
};

void GalleryTest::drawsEveryComponentInBothPalettes_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("name");
    QTest::newRow("light") << test::lightPalette() << "screens-common-gallery-light";
    QTest::newRow("dark") << test::darkPalette() << "screens-common-gallery-dark";
}

void GalleryTest::drawsEveryComponentInBothPalettes()
{
    QFETCH(QPalette, palette);
    QFETCH(QString, name);
    test::PaletteScope scope(palette);
    // The page is made without a parent, so the unique_ptr deletes it and all its children when
    // the test ends.
    std::unique_ptr<QWidget> gallery(buildGallery());
    gallery->show();
    QVERIFY(QTest::qWaitForWindowExposed(gallery.get()));

    const QImage picture = gallery->grab().toImage();
    QVERIFY(picture.width() >= 400 && picture.height() >= 400);
    // The page takes the palette's window colour, so light and dark differ.
    QCOMPARE(picture.pixelColor(1, 1), palette.color(QPalette::Window));
    // Each component, every symbol among them, shows something of its own.
    const QList<QWidget *> components = gallery->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Layouts parent every added widget to the page, so the direct children include each symbol
    // view and must outnumber the known symbols.
    QVERIFY(components.size() > knownSymbols().size());
    const QStringList undrawn = test::undrawnParts(picture, gallery.get(), components);
    // On failure the message lists every part test::undrawnParts returned, joined by semicolons.
    QVERIFY2(undrawn.isEmpty(), qPrintable(undrawn.join(u"; "_s)));

    // Kept for a person to look over.
    QVERIFY(!test::saveWidgetArtifact(gallery.get(), name).isEmpty());
}

VELMO_TEST_CLASS(GalleryTest)
#include "gallery_test.moc"
