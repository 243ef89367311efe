/*
 * Checks boldMarkupToHtml: each pair of double asterisks becomes a <b> element, HTML special
 * characters are escaped inside and outside bold spans, and markers without a partner stay as
 * written.
 */
#include "screens/common/style/inline_markup.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class InlineMarkupTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void boldWordsAndEscaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << u"Nothing bold"_s << u"Nothing bold"_s;
        QTest::newRow("one pair") << u"Click **Open** below."_s << u"Click <b>Open</b> below."_s;
        QTest::newRow("two pairs") << u"**A** and **B**"_s << u"<b>A</b> and <b>B</b>"_s;
        QTest::newRow("escaped inside and out") << u"If <x>, choose **Quit & Reopen**"_s
                                                << u"If &lt;x&gt;, choose <b>Quit &amp; Reopen</b>"_s;
        QTest::newRow("unpaired stays") << u"a ** b"_s << u"a ** b"_s;
        // Markers pair from the left, so the third of three ** has no partner and is left as text.
        QTest::newRow("third unpaired") << u"**a** **b"_s << u"<b>a</b> **b"_s;
        // Two markers side by side still pair, giving an empty bold element.
        QTest::newRow("empty pair") << u"x****y"_s << u"x<b></b>y"_s;
    }
    void boldWordsAndEscaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(boldMarkupToHtml(text), html);
    }
};

VELMO_TEST_CLASS(InlineMarkupTest)
#include "inline_markup_test.moc"
