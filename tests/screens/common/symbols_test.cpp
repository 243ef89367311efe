#include "screens/common/style/symbols.h"

#include "test_case.h"
#include "test_environment.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Opaque pixels of a pixmap: a drawn symbol has some, and not all.
qsizetype inkedPixels(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    qsizetype inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128;
    }
    return inked;
}

} // namespace

class SymbolsTest : public test::TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        m_searchPaths = QIcon::themeSearchPaths();
        m_theme = QIcon::themeName();
        // A theme folder with no icons at all: every symbol must fall back.
        const QString empty = test::temporaryHome() + u"/empty-icons"_s;
        QDir().mkpath(empty + u"/velmo-empty"_s);
        QIcon::setThemeSearchPaths({empty});
        QIcon::setThemeName(u"velmo-empty"_s);
    }
    void tearDown() override
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_theme);
    }

private slots:
    void everySymbolHasAnIcon();
    void tintKeepsTheShape();
    void unknownSymbolHasNone();

private:
    QStringList m_searchPaths;
    QString m_theme;
};

void SymbolsTest::everySymbolHasAnIcon()
{
    const QStringList symbols = knownSymbols();
    QVERIFY(symbols.contains(u"xmark.circle.fill"_s));
    QCOMPARE(QSet<QString>(symbols.begin(), symbols.end()).size(), symbols.size());
    for (const QString &symbol : symbols) {
        const QPixmap pixmap = symbolIcon(symbol).pixmap(32, 32);
        QVERIFY2(!pixmap.isNull(), qPrintable(symbol));
        const qsizetype inked = inkedPixels(pixmap);
        QVERIFY2(inked > 0 && inked < 32 * 32, qPrintable(symbol));
    }
}

void SymbolsTest::tintKeepsTheShape()
{
    const QPixmap tinted = tintedSymbol(u"xmark.circle.fill", QColor(200, 10, 10), 24, 2.0);
    QCOMPARE(tinted.size(), QSize(48, 48));
    QCOMPARE(tinted.devicePixelRatio(), 2.0);
    const QImage image = tinted.toImage().convertToFormat(QImage::Format_ARGB32);
    // Every inked pixel is the tint; the cross in the middle stays clear.
    QCOMPARE(QColor(image.pixel(8, 24)).rgb(), qRgb(200, 10, 10));
    QCOMPARE(qAlpha(image.pixel(24, 24)), 0);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void SymbolsTest::unknownSymbolHasNone()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no icon for the symbol"_s));
    QVERIFY(symbolIcon(u"no.such.symbol").isNull());
    QVERIFY(tintedSymbol(u"chevron.right", Qt::black, 0, 1.0).isNull());
}

VELMO_TEST_CLASS(SymbolsTest)
#include "symbols_test.moc"
