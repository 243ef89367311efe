/*
 * Reads a cloud model's judgment reply into a RawModelJudgment and picks the cloud route for
 * judging and for summaries. parseJudgmentReply slices the outermost braces out of the reply and
 * decodes them as JSON. It reads each field through a lenient reader that treats missing or null
 * as absent but rejects any field of the wrong type. Defaults and guessCategory fill what the
 * model left out. normalizeActionType and cleanOptionalText are also used when the judgment
 * becomes an action.
 */
#include "extraction/judges/action_extractor.h"

#include "extraction/text/text_terms.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace velmo {

namespace {

// Reads optional members of a model's reply: missing and null are none, a
// value of another JSON type spoils the whole reply.
class LenientReplyReader
{
public:
    explicit LenientReplyReader(const QJsonObject &object)
        : m_object(object)
    {
    }

    bool ok() const { return m_ok; }

    std::optional<bool> boolean(const char *key)
    {
        return read<bool>(key, &QJsonValue::isBool, [](const QJsonValue &v) { return v.toBool(); });
    }
    std::optional<double> number(const char *key)
    {
        return read<double>(key, &QJsonValue::isDouble, [](const QJsonValue &v) { return v.toDouble(); });
    }
    std::optional<QString> text(const char *key)
    {
        return read<QString>(key, &QJsonValue::isString, [](const QJsonValue &v) { return v.toString(); });
    }

private:
    // Shared by the three typed readers: it looks up the key, checks the JSON type through the
    // given member test, and only then converts.
    template<typename T, typename Convert>
    std::optional<T> read(const char *key, bool (QJsonValue::*isType)() const, Convert convert)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!(value.*isType)()) {
            // The failure is sticky. Later successful reads never reset m_ok, so callers check
            // ok() once after all reads.
            m_ok = false;
            return std::nullopt;
        }
        return convert(value);
    }

    QJsonObject m_object;
    bool m_ok = true;
};

} // namespace

// Precedence is the managed proxy, then the key override, then the shared own key, then a fresh
// stored-key route. With no provider set and no override, this resolves to the stored Anthropic
// key.
CloudRoute ActionExtractor::judgingRoute() const
{
    if (managed)
        return CloudRoute(managed);
    const AIProvider provider = cloudProvider.value_or(AIProvider::anthropic);
    if (cloudKeyOverride)
        return CloudRoute(ProviderKey::given(provider, *cloudKeyOverride));
    // The shared key is reused only when it belongs to the chosen provider; otherwise the stored
    // key of that provider is read.
    if (ownKey && ownKey->provider() == provider)
        return CloudRoute(ownKey);
    return CloudRoute(ProviderKey::stored(provider));
}

// Unlike judgingRoute, there is no Anthropic fallback and the override is ignored, so no proxy and
// no provider gives an empty route.
CloudRoute ActionExtractor::summaryRoute() const
{
    if (managed)
        return CloudRoute(managed);
    if (!cloudProvider)
        return {};
    if (ownKey && ownKey->provider() == *cloudProvider)
        return CloudRoute(ownKey);
    return CloudRoute(ProviderKey::stored(*cloudProvider));
}

std::optional<ActionExtractor::RawModelJudgment> ActionExtractor::parseJudgmentReply(const QString &reply)
{
    // Taking the first "{" and the last "}" tolerates prose or code fences around the object. For
    // example, "Here: {\"actionable\":false,\"title\":\"\"} ok" decodes the middle part.
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close <= open)
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    // Every field is read before ok() is checked, so a wrong type in any one of them, even an
    // optional one, drops the whole reply.
    LenientReplyReader reader(document.object());
    const std::optional<bool> actionable = reader.boolean("actionable");
    const std::optional<bool> replyWorthy = reader.boolean("replyWorthy");
    const std::optional<double> confidence = reader.number("confidence");
    const std::optional<QString> actionType = reader.text("actionType");
    const std::optional<QString> title = reader.text("title");
    const std::optional<QString> date = reader.text("date");
    const std::optional<QString> time = reader.text("time");
    const std::optional<QString> notes = reader.text("notes");
    const std::optional<QString> priority = reader.text("priority");
    const std::optional<QString> category = reader.text("category");
    if (!reader.ok() || !actionable || !title)
        return std::nullopt;
    // A blank title is accepted only for a non-actionable verdict; an actionable one needs a title
    // with text.
    if (*actionable && text::trimmed(*title).isEmpty())
        return std::nullopt;

    RawModelJudgment judgment;
    judgment.actionable = *actionable;
    judgment.replyWorthy = replyWorthy.value_or(false);
    judgment.confidence = confidence.value_or(0.0);
    judgment.actionType = actionType.value_or(QStringLiteral("info"));
    judgment.title = *title;
    judgment.date = date;
    judgment.time = time;
    judgment.notes = cleanOptionalText(notes);
    // The match is exact and case-sensitive, so "work" or a missing category falls back to
    // guessing from the title.
    if (category == u"Work" || category == u"Personal")
        judgment.category = *category;
    else
        judgment.category = guessCategory(*title);
    // Only "high" in any case is kept. Any other value, including "normal", leaves priority at its
    // empty default.
    if (priority && text::lowercased(*priority) == u"high")
        judgment.priority = QStringLiteral("high");
    judgment.summary = *title; // the cloud reply carries no summary
    return judgment;
}

QString ActionExtractor::normalizeActionType(const QString &type)
{
    // For example, "follow_up" gives "task", "payment" stays as it is, and "meeting" gives "info".
    if (type == u"reminder" || type == u"follow_up")
        return QStringLiteral("task");
    if (type == u"calendar_event" || type == u"task" || type == u"payment" || type == u"info")
        return type;
    return QStringLiteral("info");
}

std::optional<QString> ActionExtractor::cleanOptionalText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString cleaned = text::trimmed(*text);
    // The comparison ignores case, so a model's literal "NULL" or "Null" string counts as no
    // value, just like a blank one.
    if (cleaned.isEmpty() || cleaned.compare(u"null", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return cleaned;
}

} // namespace velmo
