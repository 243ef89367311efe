/*
 * Table-driven Qt tests for two helpers that read outbound text. leadingAddresseeName returns the
 * name a message opens with, or nothing. cutAtSentenceEnd cuts text at its first sentence end.
 * Each `_data` slot builds rows that QTest passes one at a time to the slot of the same name,
 * which fetches the columns and compares the helper's result with the expected value.
 */
#include "extraction/outbound/sent_text_parsing.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

// QTest can use std::optional<QString> as a column type only after it is registered as a metatype.
Q_DECLARE_METATYPE(std::optional<QString>)

class SentTextParsingTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void addressee_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("name");
        // An empty optional is the expected value in every row where no name may be found.
        const std::optional<QString> none;
        QTest::newRow("name and comma") << u"Sam, can you send the deck?"_s << std::optional(u"Sam"_s);
        QTest::newRow("greeting, two words") << u"hey Team Lead, are you coming?"_s << std::optional(u"Team Lead"_s);
        QTest::newRow("greeting in capitals") << u"HELLO Sam, are you in?"_s << std::optional(u"Sam"_s);
        // Leading tabs and spaces, and the blank before the comma, are trimmed off the name.
        QTest::newRow("blanks around") << u" \tSam ,  hi"_s << std::optional(u"Sam"_s);
        QTest::newRow("lower-case name") << u"sam, can you call?"_s << none;
        // This row and the next three show that a period, hyphen, apostrophe or digit in the
        // candidate gives no name.
        QTest::newRow("period") << u"Dr. Sam, call me"_s << none;
        QTest::newRow("hyphen") << u"Co-Lead, call me"_s << none;
        QTest::newRow("apostrophe") << u"Sam's Team, call me"_s << none;
        QTest::newRow("digit") << u"Sam2, call me"_s << none;
        // At most two words may follow an optional greeting; three give nothing.
        QTest::newRow("three pieces") << u"Sam Team Lead, call me"_s << none;
        // Eleven letters, a space and twelve letters make 24 characters, the longest accepted; the
        // next row adds one and fails.
        QTest::newRow("24 characters") << u"Maximiliana Bartholomews, hi"_s << std::optional(u"Maximiliana Bartholomews"_s);
        QTest::newRow("25 characters") << u"Maximiliana Bartholomewss, hi"_s << none;
        QTest::newRow("no comma") << u"Sam can you call"_s << none;
        QTest::newRow("starts with a comma") << u", Sam"_s << none;
        // Any capitalised word before the comma counts, whether or not it is a name.
        QTest::newRow("any capitalised word") << u"Thanks, I will send it"_s << std::optional(u"Thanks"_s);
        // A greeting is skipped only when a space follows it, so a greeting alone before the comma
        // is returned as the name.
        QTest::newRow("greeting needs its space") << u"Hey, can you call?"_s << std::optional(u"Hey"_s);
        // Only one leading greeting is skipped, so two in a row give nothing.
        QTest::newRow("one greeting only") << u"hi hello Sam, are you in?"_s << none;
        QTest::newRow("accented letters") << u"Zoë, ok"_s << std::optional(u"Zoë"_s);
        // A combining accent counts as part of the name's letters.
        QTest::newRow("combining accent") << u"Jose\u0301, ok"_s << std::optional(u"Jose\u0301"_s);
    }

    void addressee()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(leadingAddresseeName(text), name);
    }

    void sentenceEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cut");
        // The cut drops the ending mark and everything after it.
        QTest::newRow("question") << u"Can you call him? Thanks"_s << u"Can you call him"_s;
        QTest::newRow("none") << u"Send it tomorrow"_s << u"Send it tomorrow"_s;
        // A mark at the very start leaves an empty string.
        QTest::newRow("leading period") << u".hello"_s << QString();
        // Any period ends the sentence, even one between digits.
        QTest::newRow("decimal point") << u"Budget is 3.5k"_s << u"Budget is 3"_s;
        QTest::newRow("line feed") << u"first\nsecond"_s << u"first"_s;
        // A lone line feed ends a sentence, but a carriage return before it stops that, so CRLF
        // text comes back whole.
        QTest::newRow("CRLF ends nothing") << u"first\r\nsecond"_s << u"first\r\nsecond"_s;
        // Leading blanks are kept; only the text from the mark on is dropped.
        QTest::newRow("exclamation, untrimmed") << u"  go now! ok"_s << u"  go now"_s;
    }

    void sentenceEnd()
    {
        QFETCH(QString, text);
        QFETCH(QString, cut);
        QCOMPARE(cutAtSentenceEnd(text), cut);
    }
};

VELMO_TEST_CLASS(SentTextParsingTest)
#include "sent_text_parsing_test.moc"
