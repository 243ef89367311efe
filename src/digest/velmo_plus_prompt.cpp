/*
 * Builds the text of the single batched model call for custom sections and reads its reply back
 * into answers keyed by instruction number. The prompt gives the date, a one-phrase sense of the
 * day's load, up to eight plate lines and the numbered instructions. The reply is handled in
 * stages: a leading code fence is stripped, the text is cut to the span from the first "[" to the
 * last "]", that span is parsed as a JSON array, and each entry is turned into bullets. The caller
 * matches the reply's numbers against instruction positions counted from 1.
 */
#include "digest/velmo_plus_prompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Plate lines beyond this count are left out of the prompt, though describeDay still counts every
// one of them.
constexpr qsizetype maxPlateLines = 8;
// Bullets past this count in one entry are dropped, keeping the first five in reply order.
constexpr qsizetype maxBullets = 5;

// "n" as the instruction number it names: the integer part of any JSON number.
std::optional<int> entryNumber(const QJsonValue &value)
{
    // Only JSON numbers are taken, so a string such as "1" gives no number.
    if (!value.isDouble())
        return std::nullopt;
    // Truncation goes toward zero: 1.9 gives 1 and -0.5 gives 0.
    const double whole = std::trunc(value.toDouble());
    // Far outside any instruction's number; also keeps the cast defined.
    if (!std::isfinite(whole) || std::abs(whole) > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(whole);
}

std::optional<QStringList> entryBullets(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList bullets;
    for (const QJsonValue &bullet : value.toArray()) {
        // One non-string bullet rejects the whole entry, not just that bullet.
        if (!bullet.isString())
            return std::nullopt;
        const QString text = bullet.toString().trimmed();
        if (!text.isEmpty())
            bullets.append(text);
    }
    // An entry whose bullets are all blank counts as unanswered.
    if (bullets.isEmpty())
        return std::nullopt;
    return bullets.first(std::min(bullets.size(), maxBullets));
}

} // namespace

QString velmoPlusSystemPrompt()
{
    return u"You generate a user's personal daily velmoing modules. For EACH numbered instruction, produce "
           u"2\u20135 short, information-dense bullets (max ~14 words each), in the voice of a crisp morning velmo. "
           u"Be specific and useful; no preamble, no fluff, no markdown, no headings. When an instruction refers "
           u"to the user's day, use the provided context. Stay strictly within a daily-velmoing / planning frame. "
           u"Respond with ONLY a JSON array, one object per instruction, echoing its number: "
           u"[{\"n\": 1, \"bullets\": [\"\u2026\", \"\u2026\"]}]."_s;
}

QString describeDay(qsizetype plateLineCount, int eventCount)
{
    const qsizetype total = plateLineCount + eventCount;
    // Plate lines and events weigh the same: 2 to-dos and 1 event make 3, a moderate day, while 4
    // things of either kind make a heavy one.
    if (total <= 0)
        return u"a quiet, open day"_s;
    const QString counts = u"(%1 to-dos, %2 events)"_s.arg(plateLineCount).arg(eventCount);
    return (total > 3 ? u"a heavy day "_s : u"a moderate day "_s) + counts;
}

QString buildVelmoPlusPrompt(const QStringList &instructions, const QString &dateText, const QStringList &plateTexts,
                             int eventCount)
{
    QStringList lines{u"Today is "_s + dateText + u". The day looks like: "_s
                      + describeDay(plateTexts.size(), eventCount) + u"."_s};
    if (!plateTexts.isEmpty()) {
        const QStringList shown = plateTexts.first(std::min(plateTexts.size(), maxPlateLines));
        lines.append(u"On the user's plate: "_s + shown.join(u"; "_s) + u"."_s);
    }
    // The empty entry becomes a blank line between the day context and the instruction list.
    lines.append(QString());
    lines.append(u"Instructions:"_s);
    // Numbering from 1 is what the reply's "n" values, and the runner's lookups of position plus
    // one, rely on.
    for (qsizetype i = 0; i < instructions.size(); ++i)
        lines.append(QString::number(i + 1) + u". "_s + instructions.at(i));
    return lines.join(u'\n');
}

QString unfencedReply(const QString &reply)
{
    QString text = reply.trimmed();
    // For "```json\n[...]\n```" the first line "```json" goes, then everything from the last fence
    // on, leaving "[...]\n"; the trailing break is left for extractJSONArrayText, which only looks
    // for brackets.
    if (text.startsWith(u"```"_s)) {
        const qsizetype lineEnd = text.indexOf(u'\n');
        if (lineEnd >= 0)
            text.remove(0, lineEnd + 1);
        const qsizetype fence = text.lastIndexOf(u"```"_s);
        if (fence >= 0)
            text.truncate(fence);
    }
    return text;
}

QString extractJSONArrayText(const QString &reply)
{
    const QString text = unfencedReply(reply);
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = text.lastIndexOf(u']');
    // Also empty when the last "]" comes before the first "[", as in "] then [".
    if (open < 0 || close < open)
        return {};
    return text.mid(open, close - open + 1);
}

QMap<int, QStringList> parseVelmoPlusReply(const QString &reply)
{
    const QString arrayText = extractJSONArrayText(reply);
    if (arrayText.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(arrayText.toUtf8());
    if (!document.isArray())
        return {};
    const QJsonArray entries = document.array();
    // A single non-object entry discards every answer, while a bad field inside an object only
    // drops that entry.
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue &entry) { return entry.isObject(); }))
        return {};

    QMap<int, QStringList> answers;
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const std::optional<int> number = entryNumber(object.value("n"_L1));
        const std::optional<QStringList> bullets = entryBullets(object.value("bullets"_L1));
        // insert replaces any earlier value under the same key.
        if (number && bullets)
            answers.insert(*number, *bullets);
    }
    return answers;
}

} // namespace velmo
