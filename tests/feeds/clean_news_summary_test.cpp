/*
 * Runs cleanNewsSummary over a table of raw feed descriptions and over long inputs, checking
 * either the summary text or, where the expected column holds a null string, that no summary comes
 * back. The cases pin down how markup and entities are handled, where a summary stops at a
 * sentence end or at a prompt such as "Follow", "Sign up", "Continue reading" or "Read more", and
 * the length cap, which is counted in user-perceived characters.
 */
#include "feeds/clean_news_summary.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

class CleanNewsSummaryTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void cleansDescriptions_data();
    void cleansDescriptions();
    void longTextsAreCutAtWholeCharacters();
};

void CleanNewsSummaryTest::cleansDescriptions_data()
{
    QTest::addColumn<QString>("description");
    // A null QString stands for an expected nullopt, so an empty result and no result stay
    // distinct.
    QTest::addColumn<QString>("summary"); // null: none

    QTest::newRow("markup") << u"<p>Rates rise</p>"_s << u"Rates rise"_s;
    QTest::newRow("too short after markup") << u"  <p>Hi</p>  "_s << QString();
    QTest::newRow("blank") << u" \n\t "_s << QString();
    // The period here sits at index 11, so the text is kept whole; in the next row it sits at
    // index 23, and the cut is made after it.
    QTest::newRow("sentence end before index 15")
        << u"Stocks fell. Investors worried about rates."_s << u"Stocks fell. Investors worried about rates."_s;
    QTest::newRow("first sentence") << u"Markets slid on Tuesday. Investors sold banks."_s
                                    << u"Markets slid on Tuesday."_s;
    QTest::newRow("closing quote ends a sentence")
        << u"He said it was \u201Cdone\u201D. Then he left the room."_s << u"He said it was \u201Cdone\u201D."_s;
    QTest::newRow("newsletter prompt") << u"Prices rose sharply in March. Follow our live coverage"_s
                                       << u"Prices rose sharply in March."_s;
    QTest::newRow("follow anywhere") << u"Investors follow the Fed closely."_s << u"Investors"_s;
    QTest::newRow("nothing before the prompt") << u"Follow our live blog for updates"_s << QString();
    QTest::newRow("sign up") << u"A quiet day for shares. Sign up for our newsletter"_s
                             << u"A quiet day for shares."_s;
    QTest::newRow("continue reading") << u"Short note Continue reading..."_s << u"Short note"_s;
    QTest::newRow("entities") << u"Tom &amp; Jerry&rsquo;s"_s << u"Tom & Jerrys"_s;
    // "&amp;" is decoded before "&#39;", so "&amp;#39;" first becomes "&#39;" and then an
    // apostrophe.
    QTest::newRow("ampersand first") << u"Rock &amp;#39;n&amp;#39; roll"_s << u"Rock 'n' roll"_s;
    QTest::newRow("quotes and spaces") << u"&quot;Yes&quot;&nbsp;said the board"_s << u"\"Yes\" said the board"_s;
    QTest::newRow("numeric and capital entities stay") << u"Tom&#8217;s &Eacute;clair"_s
                                                       << u"Tom&#8217;s &Eacute;clair"_s;
    QTest::newRow("capital after abbreviation")
        << u"Shares in the company rose after U.S. regulators approved it."_s
        << u"Shares in the company rose after U.S. regulators approved it."_s;
    QTest::newRow("teaser runs into link text")
        << u"The council approved the new budget for the yearRead more at the site"_s
        << u"The council approved the new budget for the year"_s;
    // "Read more" glued to a word at index 12 does not cut, while the same glue at index 48 in the
    // row above does.
    QTest::newRow("glued word before index 40") << u"Short teaserRead more"_s << u"Short teaserRead more"_s;
}

void CleanNewsSummaryTest::cleansDescriptions()
{
    QFETCH(QString, description);
    QFETCH(QString, summary);
    const std::optional<QString> cleaned = cleanNewsSummary(description);
    QCOMPARE(cleaned.value_or(QString()), summary);
    // This is checked separately because value_or maps both nullopt and an empty string to an
    // empty QString.
    QCOMPARE(cleaned.has_value(), !summary.isNull());
}

void CleanNewsSummaryTest::longTextsAreCutAtWholeCharacters()
{
    QCOMPARE(cleanNewsSummary(std::nullopt), std::nullopt);

    // 300 characters without a sentence end: 177 kept, trailing spaces cut.
    const QString plain = QString(176, u'x') + u"  "_s + QString(122, u'y');
    QCOMPARE(cleanNewsSummary(plain), QString(176, u'x') + u"\u2026"_s);
    const QString exactly180 = QString(180, u'x');
    // Exactly 180 characters is not over the cap, so nothing is cut and no ellipsis is added.
    QCOMPARE(cleanNewsSummary(exactly180), exactly180);

    // Counted in user-perceived characters: an accent stays with its letter.
    const QString accented = QString(u"e\u0301"_s).repeated(200);
    QCOMPARE(cleanNewsSummary(accented), QString(u"e\u0301"_s).repeated(177) + u"\u2026"_s);
}

VELMO_TEST_CLASS(CleanNewsSummaryTest)
#include "clean_news_summary_test.moc"
