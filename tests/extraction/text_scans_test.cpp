#include "extraction/judges/action_extractor.h"
#include "extraction/text/text_terms.h"

#include "test_case.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>

using namespace velmo;

namespace {

// The pattern forms the hand-written scans stand in for.

QStringList patternLines(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]+"));
    return text.split(lineBreaks, Qt::SkipEmptyParts);
}

QString patternSentenceBreaks(const QString &text)
{
    static const QRegularExpression sentenceEnd = text::pattern(QStringLiteral(u"(?<=[.!?])\\s+"));
    QString broken = text;
    broken.replace(sentenceEnd, QStringLiteral(u"\n"));
    return broken;
}

QStringList patternClauses(const QString &text)
{
    static const QRegularExpression separators = text::pattern(QStringLiteral(u"[;\\n•]+"));
    QString broken = patternSentenceBreaks(text);
    broken.replace(separators, QStringLiteral(u"\n"));
    return patternLines(broken);
}

bool searchedContainsAny(const QString &text, std::span<const QStringView> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](QStringView phrase) { return text.contains(phrase); });
}

// Characters where the scans could part from the patterns: every kind of
// blank and line break, the sentence ends, separators, letters in both cases,
// a mark, a surrogate pair and unpaired surrogates.
QString randomText(QRandomGenerator &random)
{
    static const std::array<char16_t, 24> alphabet{
        u'a', u'B', u'.', u'!', u'?', u' ', u'\t', u'\n', u'\r', u'\v', u'\f', 0x85, 0xA0, 0x180E, 0x2003, 0x2028,
        0x3000, 0x200B, u';', u'•', 0x0301, 0x0130, 0xD83D, 0xDE00,
    };
    QString text;
    for (int length = random.bounded(14); length > 0; --length)
        text.append(QChar(alphabet[random.bounded(int(alphabet.size()))]));
    return text;
}

} // namespace

// The keyword tier runs per message, so its line, sentence and clause splits
// and its lower-casing are hand-written scans; they must give what the
// patterns and Qt's full mapping give, including for text that is not valid
// UTF-16.
class TextScansTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void everyCharacterBreaksAsThePatternsDo();
    void randomTextsSplitAsThePatternsDo();
    void lowercasingMatchesTheFullMapping();
    void repeatedTextsAreNotAnsweredStale();
};

void TextScansTest::everyCharacterBreaksAsThePatternsDo()
{
    for (char32_t c = 0; c < 0x10000; ++c) {
        const QString one = QString(QChar(char16_t(c)));
        const QString afterEnd = QStringLiteral("a.") + one + one + QStringLiteral("b");
        const QString between = QStringLiteral("a") + one + QStringLiteral("b");
        QCOMPARE(text::breakAtSentenceEnds(afterEnd), patternSentenceBreaks(afterEnd));
        QCOMPARE(text::lines(between), patternLines(between));
    }
}

void TextScansTest::randomTextsSplitAsThePatternsDo()
{
    constexpr std::array<QStringView, 5> phrases{u"a.", u"B b", u"ab", u"\u2003?", u"\u0301"};
    QRandomGenerator random(47);
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(random);
        QCOMPARE(text::breakAtSentenceEnds(text), patternSentenceBreaks(text));
        QCOMPARE(text::lines(text), patternLines(text));
        QCOMPARE(ActionExtractor::splitClauses(text), patternClauses(text));
        QCOMPARE(text::letterDigitWordCount(text), text::letterDigitWords(text).size());
        QCOMPARE(text::containsAny(text, phrases), searchedContainsAny(text, phrases));
    }
}

void TextScansTest::lowercasingMatchesTheFullMapping()
{
    for (char32_t c = 0; c < 0x20000; ++c) {
        const QString text = QStringLiteral("Ab") + QString::fromUcs4(&c, 1) + QStringLiteral("Z");
        QCOMPARE(text::lowercased(text), text.toLower());
    }
    QRandomGenerator random(47);
    for (int i = 0; i < 2000; ++i) {
        const QString text = randomText(random);
        QCOMPARE(text::lowercased(text), text.toLower());
    }
}

// The lower case of the last text is kept per thread; a changed string, or
// a buffer the string does not own, must be mapped afresh.
void TextScansTest::repeatedTextsAreNotAnsweredStale()
{
    QString text = QStringLiteral("Call ME");
    QCOMPARE(text::lowercased(text), QStringLiteral("call me"));
    QCOMPARE(text::lowercased(text), QStringLiteral("call me"));
    text[0] = QLatin1Char('B');
    QCOMPARE(text::lowercased(text), QStringLiteral("ball me"));
    text.chop(1);
    QCOMPARE(text::lowercased(text), QStringLiteral("ball m"));

    QChar buffer[] = {u'O', u'K'};
    const QString raw = QString::fromRawData(buffer, 2);
    QCOMPARE(text::lowercased(raw), QStringLiteral("ok"));
    buffer[0] = u'N';
    QCOMPARE(text::lowercased(raw), QStringLiteral("nk"));

    constexpr std::array<QStringView, 1> phrases{u"xy"};
    QString phrase = QStringLiteral("ab");
    QVERIFY(!text::containsAny(phrase, phrases));
    phrase = QStringLiteral("xy");
    QVERIFY(text::containsAny(phrase, phrases));
    QCOMPARE(ActionExtractor::stripPreamble(QStringLiteral("Hi! Please call the roofer.")),
             QStringLiteral("Please call the roofer."));
}

VELMO_TEST_CLASS(TextScansTest)
#include "text_scans_test.moc"
