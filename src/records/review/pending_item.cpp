/*
 * Gives pending review items their display label and two orderings, and sends JSON decoding,
 * encoding and hashing to the shared record helpers, which walk the field list declared in
 * forEachField. Both orderings use one comparator and differ only in the score a missing
 * confidence counts as.
 */
#include "records/review/pending_item.h"

namespace velmo {

namespace {

// Upper-cases the first letter of each word and lower-cases the rest; words
// are separated by white space, which is kept as written.
QString capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken whole so the case change sees the full code point; a high
        // surrogate in last place is taken alone.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (character.front().isSpace()) {
            result.append(character);
            wordStart = true;
        } else {
            // For example, "sms  text" becomes "Sms  Text", with both spaces kept.
            result.append(wordStart ? character.toUpper() : character.toLower());
            wordStart = false;
        }
        i += length;
    }
    return result;
}

// Higher confidence first (missing counts as the given score), then later
// created first.
bool confidenceThenNewer(const PendingItem &a, const PendingItem &b, double missing)
{
    const double scoreA = a.confidenceScore.value_or(missing);
    const double scoreB = b.confidenceScore.value_or(missing);
    // Equal scores fall back to the creation time; with equal times neither item comes first.
    if (scoreA != scoreB)
        return scoreA > scoreB;
    return a.createdAt > b.createdAt;
}

} // namespace

bool PendingItem::queueOrder(const PendingItem &a, const PendingItem &b)
{
    return confidenceThenNewer(a, b, 0);
}

bool PendingItem::restoreOrder(const PendingItem &a, const PendingItem &b)
{
    return confidenceThenNewer(a, b, 0.5);
}

QString PendingItem::sourceLabel() const
{
    if (sender) {
        const QString trimmed = sender->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    // The comparison is exact, so only lower-case "imessage" gets this spelling, while "IMessage"
    // becomes "Imessage".
    if (sourceType == u"imessage")
        return QStringLiteral("iMessage");
    return capitalizedWords(sourceType);
}

Result<PendingItem, QString> PendingItem::fromJson(const QJsonObject &object, DateCoding coding)
{
    return decodeRecord<PendingItem>(object, coding);
}

std::optional<QJsonObject> PendingItem::toJson(DateCoding coding) const
{
    return encodeRecord(*this, coding);
}

size_t qHash(const PendingItem &item, size_t seed)
{
    return hashRecord(item, seed);
}

} // namespace velmo
