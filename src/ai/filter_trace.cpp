#include "ai/filter_trace.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/text/compact_json_writer.h"
#include "foundation/text/strict_json.h"

#include <QFile>
#include <QSaveFile>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringDecoder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr double maxReferenceSeconds = 1e11;

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QList<QByteArray> nonEmptyLines(const QByteArray &content)
{
    QList<QByteArray> lines = content.split('\n');
    lines.removeIf([](const QByteArray &line) { return line.isEmpty(); });
    return lines;
}

// Each line is checked on its own, so one damaged line neither hides the
// others nor keeps the file from being trimmed.
std::optional<FilterTraceEntry> decodeLine(const QByteArray &line)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    return FilterTraceEntry::fromJson(document.object());
}

// The bytes QJsonDocument gives toJson()'s object, written directly: the
// members in the object's sorted key order.
void appendLine(QByteArray &out, const FilterTraceEntry &entry)
{
    CompactJsonWriter json(out);
    json.beginObject();
    json.member("actionType"_L1, entry.actionType);
    json.member("at"_L1, secondsSinceReferenceDate(entry.at));
    json.member("context"_L1, entry.context);
    json.member("reason"_L1, entry.reason);
    json.member("score"_L1, entry.score);
    json.member("segIndex"_L1, entry.segIndex);
    json.member("sender"_L1, entry.sender);
    json.member("surfaced"_L1, entry.surfaced);
    json.member("text"_L1, entry.text);
    json.member("title"_L1, entry.title);
    json.endObject();
    out.append('\n');
}

} // namespace

bool FilterTraceEntry::operator==(const FilterTraceEntry &other) const
{
    return at == other.at && sender == other.sender && text == other.text && context == other.context
        && score == other.score && actionType == other.actionType && title == other.title
        && surfaced == other.surfaced && reason == other.reason && segIndex == other.segIndex;
}

QString FilterTraceEntry::identity() const
{
    QString seconds = QString::number(double(at.toMSecsSinceEpoch()) / 1000.0, 'f', QLocale::FloatingPointShortest);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    return seconds + QLatin1Char('-') + title + QLatin1Char('-') + QString::number(segIndex.value_or(0));
}

QJsonObject FilterTraceEntry::toJson() const
{
    QJsonObject object{
        {QStringLiteral("at"), secondsSinceReferenceDate(at)},
        {QStringLiteral("text"), text},
        {QStringLiteral("context"), QJsonArray::fromStringList(context)},
        {QStringLiteral("score"), score},
        {QStringLiteral("title"), title},
        {QStringLiteral("surfaced"), surfaced},
        {QStringLiteral("reason"), reason},
    };
    if (sender)
        object.insert(QStringLiteral("sender"), *sender);
    if (actionType)
        object.insert(QStringLiteral("actionType"), *actionType);
    if (segIndex)
        object.insert(QStringLiteral("segIndex"), *segIndex);
    return object;
}

std::optional<FilterTraceEntry> FilterTraceEntry::fromJson(const QJsonObject &object)
{
    FilterTraceEntry entry;
    double at = 0;
    StrictJsonReader reader(object);
    reader.read("at", at);
    reader.read("text", entry.text);
    reader.read("context", entry.context);
    reader.read("score", entry.score);
    reader.read("title", entry.title);
    reader.read("surfaced", entry.surfaced);
    reader.read("reason", entry.reason);
    // Beyond a few thousand years the instant no longer fits a date.
    if (!reader.ok() || std::abs(at) > maxReferenceSeconds)
        return std::nullopt;
    if (!readOptionalMember(object, "sender", entry.sender) || !readOptionalMember(object, "actionType", entry.actionType)
        || !readOptionalMember(object, "segIndex", entry.segIndex))
        return std::nullopt;
    entry.at = dateFromReferenceSeconds(at);
    return entry;
}

size_t qHash(const FilterTraceEntry &entry, size_t seed)
{
    return qHashMulti(seed, entry.at.toMSecsSinceEpoch(), entry.sender.value_or(QString()), entry.sender.has_value(),
                      entry.text, entry.context, entry.score, entry.actionType.value_or(QString()),
                      entry.actionType.has_value(), entry.title, entry.surfaced, entry.reason,
                      entry.segIndex.value_or(0), entry.segIndex.has_value());
}

namespace FilterTrace {

QString filePath()
{
    return appDataDirectory() + QStringLiteral("/filter-trace.jsonl");
}

void trim()
{
    const QString path = filePath();
    const std::optional<QByteArray> content = readFile(path);
    if (!content)
        return;
    const QList<QByteArray> lines = nonEmptyLines(*content);
    if (lines.size() <= keptLines)
        return;
    // Written beside the trace and renamed over it, so a crash mid-trim
    // leaves the old trace whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(privateFilePermissions);
    file.write(lines.sliced(lines.size() - keptLines).join('\n') + '\n');
    file.commit();
}

void append(const FilterTraceEntry &entry)
{
    Buffer buffer;
    buffer.append(entry);
}

Buffer::~Buffer()
{
    flush();
}

void Buffer::append(const FilterTraceEntry &entry)
{
    // JSON has no form for these; such an entry is not written.
    if (!entry.at.isValid() || !std::isfinite(entry.score))
        return;
    appendLine(m_lines, entry);
}

void Buffer::flush()
{
    if (m_lines.isEmpty())
        return;
    appendToPrivateFile(filePath(), m_lines);
    m_lines.truncate(0);
}

void Buffer::rewind(qsizetype mark)
{
    Q_ASSERT(mark <= m_lines.size());
    m_lines.truncate(mark);
}

QList<FilterTraceEntry> readAll(int limit)
{
    QList<FilterTraceEntry> entries;
    if (limit <= 0)
        return entries;
    const std::optional<QByteArray> content = readFile(filePath());
    if (!content)
        return entries;
    const QList<QByteArray> lines = nonEmptyLines(*content);
    for (auto it = lines.crbegin(); it != lines.crend() && entries.size() < limit; ++it) {
        if (std::optional<FilterTraceEntry> entry = decodeLine(*it))
            entries.append(std::move(*entry));
    }
    return entries;
}

} // namespace FilterTrace

} // namespace velmo
