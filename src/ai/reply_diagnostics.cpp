#include "ai/reply_diagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace velmo {

namespace {

const char *const judgmentKeys[] = {"actionable", "confidence", "actionType", "title", "date",
                                    "time",       "notes",      "priority",   "category"};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Characters as a reader counts them: grapheme clusters.
QList<QStringView> graphemes(const QString &text)
{
    QList<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(QStringView(text).sliced(start, end - start));
        start = end;
    }
    return result;
}

void describeBody(const QJsonObject &root, QMap<QString, QString> &map)
{
    if (const QJsonValue stop = root.value(QLatin1String("stop_reason")); stop.isString())
        map.insert(QStringLiteral("stop_reason"), stop.toString());
    if (const QJsonValue type = root.value(QLatin1String("type")); type.isString())
        map.insert(QStringLiteral("resp_type"), type.toString());
    if (const QJsonValue error = root.value(QLatin1String("error")); error.isObject()) {
        const QJsonValue type = error.toObject().value(QLatin1String("type"));
        map.insert(QStringLiteral("error_type"), type.isString() ? type.toString() : QStringLiteral("unknown"));
    }

    const QJsonValue content = root.value(QLatin1String("content"));
    if (content.isUndefined()) {
        map.insert(QStringLiteral("content_blocks"), QStringLiteral("absent"));
        return;
    }
    const QJsonArray elements = content.toArray();
    const bool arrayOfObjects = content.isArray() && std::all_of(elements.begin(), elements.end(), [](const QJsonValue &e) {
                                    return e.isObject();
                                });
    if (!arrayOfObjects) {
        map.insert(QStringLiteral("content_blocks"), QStringLiteral("non_array"));
        return;
    }
    map.insert(QStringLiteral("content_blocks"), QString::number(elements.size()));
    QStringList types;
    for (const QJsonValue &element : elements) {
        const QJsonValue type = element.toObject().value(QLatin1String("type"));
        if (type.isString())
            types.append(type.toString());
    }
    map.insert(QStringLiteral("block_types"), types.join(QLatin1Char('+')));
}

} // namespace

QString classifyLastCharacter(QStringView character)
{
    if (character == u"}")
        return QStringLiteral("close_brace");
    if (character == u"{")
        return QStringLiteral("open_brace");
    if (character == u"\"")
        return QStringLiteral("quote");
    if (character == u",")
        return QStringLiteral("comma");
    if (character == u"]")
        return QStringLiteral("close_bracket");
    const QList<uint> codePoints = character.toUcs4();
    if (codePoints.isEmpty())
        return QStringLiteral("other");
    // A cluster takes the class of its base character.
    const char32_t base = codePoints.first();
    if (QChar::isNumber(base))
        return QStringLiteral("digit");
    if (QChar::isLetter(base))
        return QStringLiteral("letter");
    if (QChar::isSpace(base))
        return QStringLiteral("space");
    return QStringLiteral("other");
}

QMap<QString, QString> buildReplyDiagnostics(const QString &stage, int httpStatus, const QByteArray &body,
                                             const QString &replyText, qint64 outTokens, qint64 ceiling)
{
    QMap<QString, QString> map;
    map.insert(QStringLiteral("stage"), stage);
    map.insert(QStringLiteral("http_status"), QString::number(httpStatus));
    map.insert(QStringLiteral("body_bytes"), QString::number(body.size()));
    map.insert(QStringLiteral("text_len"), QString::number(graphemes(replyText).size()));
    map.insert(QStringLiteral("out_tokens"), QString::number(outTokens));
    map.insert(QStringLiteral("ceiling"), QString::number(ceiling));

    const QJsonDocument document = QJsonDocument::fromJson(body);
    bool stoppedAtCeiling = false;
    if (document.isObject()) {
        describeBody(document.object(), map);
        stoppedAtCeiling = document.object().value(QLatin1String("stop_reason")).toString()
            == QLatin1String("max_tokens");
    } else {
        map.insert(QStringLiteral("content_blocks"), QStringLiteral("body_not_json"));
    }

    const QString trimmed = replyText.trimmed();
    const bool opens = trimmed.contains(QLatin1Char('{'));
    const bool closes = trimmed.contains(QLatin1Char('}'));
    map.insert(QStringLiteral("text_empty"), boolText(trimmed.isEmpty()));
    map.insert(QStringLiteral("has_open_brace"), boolText(opens));
    map.insert(QStringLiteral("has_close_brace"), boolText(closes));
    if (!trimmed.isEmpty())
        map.insert(QStringLiteral("last_char_class"), classifyLastCharacter(graphemes(trimmed).last()));
    map.insert(QStringLiteral("looks_truncated"), boolText((opens && !closes) || stoppedAtCeiling));
    map.insert(QStringLiteral("looks_refusal"), boolText(!trimmed.isEmpty() && !opens));

    QStringList present;
    for (const char *key : judgmentKeys) {
        if (trimmed.contains(QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"')))
            present.append(QLatin1String(key));
    }
    map.insert(QStringLiteral("keys_present"), present.join(QLatin1Char(',')));
    return map;
}

} // namespace velmo
