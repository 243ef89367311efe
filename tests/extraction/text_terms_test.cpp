/*
 * Checks the text_terms helpers against fixed cases. The cases cover grapheme-based truncation and
 * counting, full Unicode lower-casing, and two kinds of trimming. They also cover word and
 * letter-digit word splitting, sentence splitting, and building an escaped alternation into a
 * pattern. Two `_data` slots feed row tables to their namesakes, and the remaining slots compare
 * directly.
 */
#include "extraction/text/text_terms.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

class TextTermsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void firstCharactersCountsGraphemes_data();
    void firstCharactersCountsGraphemes();
    void lowercasingIsTheFullMapping();
    void trimming();
    void wordsAndLetterDigitWords_data();
    void wordsAndLetterDigitWords();
    void sentences();
    void alternationsEscapeListWords();
};

void TextTermsTest::firstCharactersCountsGraphemes_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "abcdef" << 3 << "abc";
    QTest::newRow("shorter whole") << "ab" << 5 << "ab";
    // A combining mark stays with its base letter, so four characters take five UTF-16 units here.
    QTest::newRow("combining mark stays") << "cafe\u0301s" << 4 << "cafe\u0301";
    QTest::newRow("emoji with skin tone") << "👍🏽👍🏽ok" << 1 << "👍🏽";
    QTest::newRow("family emoji") << "👨‍👩‍👧x" << 1 << "👨‍👩‍👧";
    // CR followed by LF is one character, so two characters reach past the LF.
    QTest::newRow("CRLF is one") << "a\r\nb" << 2 << "a\r\n";
    // A pair of regional indicators is one character.
    QTest::newRow("flag") << "🇺🇸🇨🇦" << 1 << "🇺🇸";
    QTest::newRow("zero") << "abc" << 0 << "";
}

void TextTermsTest::firstCharactersCountsGraphemes()
{
    QFETCH(QString, input);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(text::firstCharacters(input, count), expected);
    // The kept prefix has exactly the asked number of characters, or all of them when the input is
    // shorter; for the flag row that is min(1, 2) = 1.
    QCOMPARE(text::characterCount(expected), std::min<qsizetype>(count, text::characterCount(input)));
}

void TextTermsTest::lowercasingIsTheFullMapping()
{
    QCOMPARE(text::lowercased(QStringLiteral(u"İSTANBUL")), QStringLiteral(u"i\u0307stanbul"));
    QCOMPARE(text::lowercased(QStringLiteral(u"ΣΟΦΙΑ Thanks")), QStringLiteral(u"σοφια thanks"));
}

void TextTermsTest::trimming()
{
    const QString padded = QStringLiteral(u"\u00a0\u2003\t call me \u3000\n");
    // trimmed strips every kind of blank at both ends: no-break, em and ideographic spaces, tabs
    // and line feeds.
    QCOMPARE(text::trimmed(padded), QStringLiteral("call me"));
    // trimmedOfSpaces strips the spaces and the tab at the start but stops at the trailing line
    // feed, so the ideographic space before it stays.
    QCOMPARE(text::trimmedOfSpaces(padded), QStringLiteral(u"call me \u3000\n"));
    // When nothing but spaces is at the end, a no-break space there is trimmed as well.
    QCOMPARE(text::trimmedOfSpaces(QStringLiteral(u"\u2003 hi \u00a0")), QStringLiteral("hi"));
}

void TextTermsTest::wordsAndLetterDigitWords_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("letterDigitWords");

    // words splits on blanks only and keeps punctuation; letterDigitWords keeps runs of letters,
    // digits and marks and drops the rest.
    QTest::newRow("punctuation") << "ok!! thank you." << QStringList{"ok!!", "thank", "you."}
                                 << QStringList{"ok", "thank", "you"};
    // CRLF and a line separator both split words.
    QTest::newRow("line breaks") << "a\r\nb\u2028c" << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
    QTest::newRow("combining marks") << "cafe\u0301 ok" << QStringList{"cafe\u0301", "ok"}
                                     << QStringList{"cafe\u0301", "ok"};
    // Emoji count as words but give no letter-digit words.
    QTest::newRow("emoji only") << "👍 🎉" << QStringList{"👍", "🎉"} << QStringList{};
    // A dash splits letter-digit words but not blank-separated words.
    QTest::newRow("digits and dashes") << "123-456" << QStringList{"123-456"} << QStringList{"123", "456"};
    QTest::newRow("empty") << "" << QStringList{} << QStringList{};
}

void TextTermsTest::wordsAndLetterDigitWords()
{
    QFETCH(QString, input);
    QFETCH(QStringList, words);
    QFETCH(QStringList, letterDigitWords);
    QCOMPARE(text::words(input), words);
    // wordCount must agree with the size of the words list.
    QCOMPARE(text::wordCount(input), words.size());
    QCOMPARE(text::letterDigitWords(input), letterDigitWords);
}

void TextTermsTest::sentences()
{
    // Text is split after !, ? or . when blanks, line breaks included, follow, and each piece
    // comes back trimmed.
    QCOMPARE(text::sentences(QStringLiteral("Hi! How are you?\r\n\r\nCall me.  Thanks")),
             QStringList({"Hi!", "How are you?", "Call me.", "Thanks"}));
    // A period with no blank after it does not split.
    QCOMPARE(text::sentences(QStringLiteral("v1.2 is out")), QStringList({"v1.2 is out"}));
}

void TextTermsTest::alternationsEscapeListWords()
{
    const std::array<QStringView, 3> words{u"a/c", u"(x)", u"c++"};
    // literalAlternation must escape the list words; unescaped, the parentheses would form a group
    // and c++ would mean repeated c's.
    const QRegularExpression re = text::pattern(QStringLiteral("\\b") + text::literalAlternation(words));
    QVERIFY(re.isValid());
    QVERIFY(text::matches(re, QStringLiteral("the a/c broke")));
    QVERIFY(text::matches(re, QStringLiteral("learn c++")));
    QVERIFY(!text::matches(re, QStringLiteral("abc")));
}

VELMO_TEST_CLASS(TextTermsTest)
#include "text_terms_test.moc"
