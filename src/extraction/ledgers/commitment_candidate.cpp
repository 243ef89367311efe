/*
 * Finds a first-person promise in one sent text. detect tries promisePhrases in array order, not
 * text order, and takes the sentence holding the first phrase found. It reads a date phrase from
 * that sentence, tidies the sentence into display text and turns the date into a due moment in the
 * clock's zone. parseDueDateTime also serves the AI capture, which passes the model's date and
 * time strings.
 */
#include "extraction/ledgers/commitment_candidate.h"

#include "extraction/ledgers/ledger_text_p.h"
#include "extraction/outbound/sent_text_parsing.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_phrase_parser.h"

#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velmo {

// These are matched against lower-cased text, so every entry is lower case. An earlier entry wins
// even when a later one appears sooner in the text.
const std::array<QStringView, 18> promisePhrases{
    u"i'll ",          u"i will ",         u"ill ",           u"i'm going to ",   u"im going to ",
    u"i'm gonna ",     u"im gonna ",       u"imma ",          u"i can get you ",  u"i can have ",
    u"i can send ",    u"i'll get you ",   u"let me get you ", u"let me send you ", u"you'll have ",
    u"i promise to ",  u"i'll have ",      u"i'll get ",
};

namespace {

constexpr qsizetype longestSentText = 600;
constexpr qsizetype longestPromise = 140;

// A line feed counts as a sentence end, so each line of a message is judged on its own.
bool isSentenceEnd(QStringView character)
{
    return character == u"?" || character == u"." || character == u"!" || character == u"\n";
}

} // namespace

QString sentenceContainingPhrase(const QString &text, QStringView phrase)
{
    QString piece;
    const auto matches = [&phrase](const QString &sentence) {
        return !sentence.isEmpty() && text::lowercased(sentence).contains(phrase);
    };
    for (const QString &character : ledger_text::characters(text)) {
        if (!isSentenceEnd(character)) {
            piece += character;
            continue;
        }
        if (matches(piece))
            return text::trimmedOfSpaces(piece);
        piece.clear();
    }
    // A final piece with no closing punctuation is checked here, after the loop.
    if (matches(piece))
        return text::trimmedOfSpaces(piece);
    // With no matching sentence, the whole text comes back as given, untrimmed.
    return text;
}

std::optional<QString> cleanPromiseText(const QString &text)
{
    QString cleaned = ledger_text::trimmedOf(text, u" ,.;:");
    // The leading addressee is cut only when the text has a comma and leadingAddresseeName reports
    // a name; the text after the first comma is kept.
    if (cleaned.contains(u',') && leadingAddresseeName(cleaned))
        cleaned = text::trimmedOfSpaces(cleaned.mid(cleaned.indexOf(u',') + 1));
    if (ledger_text::spacePieces(cleaned).size() < 2 || text::characterCount(cleaned) < 4)
        return std::nullopt;
    return ledger_text::capitalizedFirst(ledger_text::cappedWithEllipsis(cleaned, longestPromise));
}

std::optional<QDateTime> parseDueDateTime(const std::optional<QString> &day, const std::optional<QString> &time)
{
    // The static patterns are compiled once and reused by every call.
    static const QRegularExpression dayPattern(u"^(\\d{4})-(\\d{2})-(\\d{2})$"_s);
    static const QRegularExpression timePattern(u"^(\\d{2}):(\\d{2})$"_s);
    if (!day)
        return std::nullopt;
    const QRegularExpressionMatch dayMatch = dayPattern.match(*day);
    if (!dayMatch.hasMatch())
        return std::nullopt;
    // A string can match the pattern and still name no real day, such as month 13. QDate is then
    // invalid and the result is none.
    const QDate date(dayMatch.captured(1).toInt(), dayMatch.captured(2).toInt(), dayMatch.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime clockTime(0, 0);
    if (time) {
        const QRegularExpressionMatch timeMatch = timePattern.match(*time);
        // A time that is present but unreadable voids the whole result instead of falling back to
        // midnight.
        if (!timeMatch.hasMatch())
            return std::nullopt;
        clockTime = QTime(timeMatch.captured(1).toInt(), timeMatch.captured(2).toInt());
        if (!clockTime.isValid())
            return std::nullopt;
    }
    // The moment is checked because building it in a time zone can yield an invalid QDateTime.
    const QDateTime moment(date, clockTime, Clock::current().timeZone());
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

std::optional<CommitmentCandidate> CommitmentCandidate::detect(const QString &text, const QDateTime &referenceDate)
{
    const QString trimmed = text::trimmed(text);
    // Texts over 600 characters are not scanned at all.
    if (trimmed.isEmpty() || text::characterCount(trimmed) > longestSentText)
        return std::nullopt;
    const QString lowered = text::lowercased(trimmed);
    const auto phrase = std::find_if(promisePhrases.begin(), promisePhrases.end(),
                                     [&lowered](QStringView p) { return lowered.contains(p); });
    if (phrase == promisePhrases.end())
        return std::nullopt;
    // The sentence comes from the trimmed text in its original case; only the phrase search used
    // the lowered copy.
    const QString sentence = sentenceContainingPhrase(trimmed, *phrase);
    const DatePhrase when = parseDatePhrase(sentence, referenceDate);
    std::optional<QString> cleaned = cleanPromiseText(sentence);
    if (!cleaned)
        return std::nullopt;
    // The recipient is read from the start of the whole text, not from the promise sentence.
    return CommitmentCandidate{*std::move(cleaned), parseDueDateTime(when.day, when.time),
                               leadingAddresseeName(trimmed)};
}

} // namespace velmo
