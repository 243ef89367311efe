/*
 * Writes duplicate-decision entries as JSON lines to a size-bounded file and reads them back. An
 * entry passes encodable, is serialised by jsonLine and is collected in a Buffer that appends its
 * batch at once. When the file plus the pending bytes would pass maxBytes, the buffer flushes and
 * rewrite keeps only the newest lines that still parse, within a smaller budget. The toJson and
 * fromJson pair gives the object form that decodes() uses to validate each line. closestPositions
 * and recordDedupDecision cut a comparison list down to the closest ones before appending.
 */
#include "scanner/settling/dedup_trace.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/text/compact_json_writer.h"
#include "foundation/time/clock.h"
#include "foundation/text/strict_json.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Roughly 3170 years of seconds on either side of the reference date; fromJson rejects an "at"
// beyond it.
constexpr double maxReferenceSeconds = 1e11;

void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// JSON has no form for these; an entry holding one is not written.
bool encodable(const DedupTraceEntry &entry)
{
    // An invalid QDateTime has no seconds to write, and a NaN or infinite score has no JSON
    // number, so either one drops the whole entry.
    if (!entry.at.isValid())
        return false;
    return std::all_of(entry.comparisons.cbegin(), entry.comparisons.cend(), [](const DedupComparison &c) {
        return std::isfinite(c.score) && std::isfinite(c.bareScore) && std::isfinite(c.threshold);
    });
}

// Keys are in alphabetical order, the sorted order jsonLine's comment requires; a renamed or added
// key must keep that order.
void writeComparison(CompactJsonWriter &json, const DedupComparison &c)
{
    json.beginObject();
    json.member("bareScore"_L1, c.bareScore);
    json.member("candidateBare"_L1, c.candidateBare);
    json.member("candidateSender"_L1, c.candidateSender);
    json.member("candidateTitle"_L1, c.candidateTitle);
    json.member("candidateType"_L1, c.candidateType);
    json.member("lane"_L1, c.lane);
    json.member("matched"_L1, c.matched);
    json.member("score"_L1, c.score);
    json.member("seenBare"_L1, c.seenBare);
    json.member("seenSender"_L1, c.seenSender);
    json.member("seenTitle"_L1, c.seenTitle);
    json.member("seenType"_L1, c.seenType);
    json.member("threshold"_L1, c.threshold);
    json.endObject();
}

// The bytes QJsonDocument gives toJson()'s object, written directly: the
// members of each object in its sorted key order.
QByteArray jsonLine(const DedupTraceEntry &entry)
{
    QByteArray line;
    // A size guess of 512 bytes for the entry plus 400 per comparison, so 4512 bytes with 10 kept
    // comparisons; the array grows on its own if the guess is short.
    line.reserve(512 + entry.comparisons.size() * 400);
    CompactJsonWriter json(line);
    json.beginObject();
    // Written as seconds since the reference date, the same value toJson stores, so fromJson can
    // turn it back with dateFromReferenceSeconds.
    json.member("at"_L1, secondsSinceReferenceDate(entry.at));
    json.member("candidateSender"_L1, entry.candidateSender);
    json.member("candidateTitle"_L1, entry.candidateTitle);
    json.member("candidateType"_L1, entry.candidateType);
    json.member("comparedCount"_L1, entry.comparedCount);
    json.key("comparisons"_L1);
    json.beginArray();
    for (const DedupComparison &comparison : entry.comparisons)
        writeComparison(json, comparison);
    json.endArray();
    json.member("matchedIndex"_L1, entry.matchedIndex);
    json.member("outcome"_L1, entry.outcome);
    json.endObject();
    // The newline ends the record; rewrite counts content that does not end in one as damaged.
    line.append('\n');
    return line;
}

// A line is valid only if it is well-formed UTF-8, parses as a JSON object and passes
// DedupTraceEntry::fromJson; rewrite drops any line that fails.
bool decodes(const QByteArray &line)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    decoder.decode(line);
    if (decoder.hasError())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    return document.isObject() && DedupTraceEntry::fromJson(document.object()).has_value();
}

} // namespace

namespace DedupTrace {

namespace {

// Keeps the newest lines that parse and fit in budget bytes; always when
// forced, else only when a line does not parse or the file is larger.
void rewrite(qint64 budget, bool forced)
{
    const QString path = filePath();
    QFile current(path);
    // A missing or unreadable file leaves nothing to trim.
    if (!current.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = current.readAll();
    current.close();
    const QList<QByteArray> lines = content.split('\n');
    QList<QByteArray> kept;
    qint64 size = 0;
    // Content that does not end in a newline has a partial last line, so it is marked damaged and
    // rewritten even when under budget.
    bool damaged = !content.isEmpty() && !content.endsWith('\n');
    // Walks from the newest line backwards, so the budget goes to the most recent entries; the
    // empty piece after the final newline is skipped.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->isEmpty())
            continue;
        // A bad line is dropped and the walk goes on, so valid older lines can still be kept.
        if (!decodes(*it)) {
            damaged = true;
            continue;
        }
        // The +1 counts the newline that each kept line gets back. The first line that does not
        // fit stops the walk, so no older line is kept past a gap. Example: with a budget of
        // 1,048,576 bytes and lines of 1000 bytes, 1047 lines fit (1047 × 1001 = 1,048,047).
        if (size + it->size() + 1 > budget)
            break;
        size += it->size() + 1;
        kept.append(*it);
    }
    // Puts the kept lines back in oldest-first order for writing.
    std::reverse(kept.begin(), kept.end());
    // The walk runs even when no rewrite follows, because the walk is what detects damaged lines.
    if (!forced && !damaged && content.size() <= budget)
        return;
    // Written beside the trace and renamed over it, so a crash mid-trim
    // leaves the old trace whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(privateFilePermissions);
    for (const QByteArray &line : std::as_const(kept))
        file.write(line + '\n');
    // Until commit, the old trace stays as it was; a failed commit is ignored like every other
    // failure here.
    file.commit();
}

} // namespace

} // namespace DedupTrace

// Senders are inserted only when present, so fromJson has to accept them as absent.
QJsonObject DedupComparison::toJson() const
{
    QJsonObject object{
        {u"candidateTitle"_s, candidateTitle},
        {u"seenTitle"_s, seenTitle},
        {u"candidateBare"_s, candidateBare},
        {u"seenBare"_s, seenBare},
        {u"candidateType"_s, candidateType},
        {u"seenType"_s, seenType},
        {u"score"_s, score},
        {u"bareScore"_s, bareScore},
        {u"threshold"_s, threshold},
        {u"lane"_s, lane},
        {u"matched"_s, matched},
    };
    insertOptional(object, u"candidateSender"_s, candidateSender);
    insertOptional(object, u"seenSender"_s, seenSender);
    return object;
}

// Each read records a failure in the reader instead of returning early, and ok() checks them all
// at once. The optional senders are read after that: they may be missing, but not of the wrong
// type.
std::optional<DedupComparison> DedupComparison::fromJson(const QJsonObject &object)
{
    DedupComparison comparison;
    StrictJsonReader reader(object);
    reader.read("candidateTitle", comparison.candidateTitle);
    reader.read("seenTitle", comparison.seenTitle);
    reader.read("candidateBare", comparison.candidateBare);
    reader.read("seenBare", comparison.seenBare);
    reader.read("candidateType", comparison.candidateType);
    reader.read("seenType", comparison.seenType);
    reader.read("score", comparison.score);
    reader.read("bareScore", comparison.bareScore);
    reader.read("threshold", comparison.threshold);
    reader.read("lane", comparison.lane);
    reader.read("matched", comparison.matched);
    if (!reader.ok() || !readOptionalMember(object, "candidateSender", comparison.candidateSender)
        || !readOptionalMember(object, "seenSender", comparison.seenSender))
        return std::nullopt;
    return comparison;
}

QString DedupTraceEntry::identity() const
{
    // Uses Unix epoch seconds, not the reference date toJson uses. Example: 1700000000.5 s gives
    // "1700000000.5-Title", and a whole second gives "1700000000.0-Title". Precision is
    // milliseconds, so two entries in the same millisecond with the same title share an identity.
    QString seconds = QString::number(double(at.toMSecsSinceEpoch()) / 1000.0, 'f', QLocale::FloatingPointShortest);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += u".0"_s;
    return seconds + QLatin1Char('-') + candidateTitle;
}

// Unlike jsonLine's output, matchedIndex and comparedCount appear here only when they are set.
QJsonObject DedupTraceEntry::toJson() const
{
    QJsonArray compared;
    for (const DedupComparison &comparison : comparisons)
        compared.append(comparison.toJson());
    QJsonObject object{
        {u"at"_s, secondsSinceReferenceDate(at)},
        {u"candidateTitle"_s, candidateTitle},
        {u"candidateType"_s, candidateType},
        {u"comparisons"_s, compared},
        {u"outcome"_s, outcome},
    };
    insertOptional(object, u"candidateSender"_s, candidateSender);
    if (matchedIndex)
        object.insert(u"matchedIndex"_s, *matchedIndex);
    if (comparedCount)
        object.insert(u"comparedCount"_s, *comparedCount);
    return object;
}

// Required members go through the reader. The comparisons member must be an array holding only
// objects that each parse, and one bad comparison rejects the whole entry.
std::optional<DedupTraceEntry> DedupTraceEntry::fromJson(const QJsonObject &object)
{
    DedupTraceEntry entry;
    // Read as a plain double and range-checked before it is turned into a date.
    double at = 0;
    StrictJsonReader reader(object);
    reader.read("at", at);
    reader.read("candidateTitle", entry.candidateTitle);
    reader.read("candidateType", entry.candidateType);
    reader.read("outcome", entry.outcome);
    const QJsonValue compared = object.value(u"comparisons"_s);
    // Beyond a few thousand years the instant no longer fits a date.
    if (!reader.ok() || std::abs(at) > maxReferenceSeconds || !compared.isArray())
        return std::nullopt;
    for (const QJsonValue &value : compared.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        std::optional<DedupComparison> comparison = DedupComparison::fromJson(value.toObject());
        if (!comparison)
            return std::nullopt;
        entry.comparisons.append(std::move(*comparison));
    }
    if (!readOptionalMember(object, "candidateSender", entry.candidateSender)
        || !readOptionalMember(object, "matchedIndex", entry.matchedIndex)
        || !readOptionalMember(object, "comparedCount", entry.comparedCount))
        return std::nullopt;
    // Converted only after every check has passed.
    entry.at = dateFromReferenceSeconds(at);
    return entry;
}

// Each optional contributes both its value (an empty string when absent) and its presence, so an
// absent sender and an empty one hash apart, as the defaulted operator== tells them apart.
size_t qHash(const DedupComparison &c, size_t seed)
{
    return qHashMulti(seed, c.candidateTitle, c.seenTitle, c.candidateBare, c.seenBare,
                      c.candidateSender.value_or(QString()), c.candidateSender.has_value(),
                      c.seenSender.value_or(QString()), c.seenSender.has_value(), c.candidateType, c.seenType,
                      c.score, c.bareScore, c.threshold, c.lane, c.matched);
}

// Each comparison is folded into the running hash in list order, so reordering the comparisons
// changes the hash just as it changes equality.
size_t qHash(const DedupTraceEntry &entry, size_t seed)
{
    size_t hash = qHashMulti(seed, entry.at.toMSecsSinceEpoch(), entry.candidateTitle,
                             entry.candidateSender.value_or(QString()), entry.candidateSender.has_value(),
                             entry.candidateType, entry.outcome, entry.matchedIndex.value_or(0),
                             entry.matchedIndex.has_value(), entry.comparedCount.value_or(0),
                             entry.comparedCount.has_value());
    for (const DedupComparison &comparison : entry.comparisons)
        hash = qHash(comparison, hash);
    return hash;
}

namespace DedupTrace {

QString filePath()
{
    return appDataDirectory() + u"/dedup-trace.jsonl"_s;
}

void trim()
{
    // Not forced, so the file is left untouched when every line parses and it is already within
    // half the bound.
    rewrite(maxBytes / 2, false);
}

void append(const DedupTraceEntry &entry)
{
    // A throwaway buffer whose destructor flushes the one line before append returns.
    Buffer buffer;
    buffer.append(entry);
}

Buffer::~Buffer()
{
    flush();
}

void Buffer::append(const DedupTraceEntry &entry)
{
    // Entries JSON cannot represent are dropped silently.
    if (!encodable(entry))
        return;
    const QByteArray line = jsonLine(entry);
    // A line over half the bound could not fit even after a trim to half, so it is dropped.
    if (line.size() > maxBytes / 2)
        return;
    // The file size is read once per batch; the bytes pending in m_lines stand for what this
    // buffer has added since that read.
    if (!m_fileSize)
        m_fileSize = QFileInfo(filePath()).size();
    // Example: a 2,050,000-byte file, 40,000 bytes pending and a 10,000-byte line total 2,100,000,
    // which is over 2,097,152. The buffer flushes, then rewrite keeps the newest lines within
    // 1,048,576 − 10,000 bytes.
    if (*m_fileSize + m_lines.size() + line.size() > maxBytes) {
        // The lines before this one reach the file before it is trimmed.
        flush();
        // Forced because the flush has just grown the file. The budget leaves room for this line,
        // so the file is still within half the bound once the line is appended.
        rewrite(maxBytes / 2 - line.size(), true);
        // Set from the trimmed file, since m_lines is now empty and the next check needs the new
        // size.
        m_fileSize = QFileInfo(filePath()).size();
    }
    m_lines.append(line);
}

void Buffer::flush()
{
    // Read again at the next line: what was written may differ from what
    // was asked, and other writers may come between two batches.
    m_fileSize.reset();
    if (m_lines.isEmpty())
        return;
    // A failed append is not reported; the batch is cleared either way, so nothing is written
    // twice.
    appendToPrivateFile(filePath(), m_lines);
    m_lines.truncate(0);
}

} // namespace DedupTrace

QList<qsizetype> closestPositions(qsizetype count, bool lastMatched, const std::function<double(qsizetype)> &rank)
{
    const qsizetype kept = DedupTrace::keptComparisons;
    QList<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    // At most keptComparisons positions means all of them are kept, already in order.
    if (count <= kept)
        return order;
    // With a match in last place, one slot is held back for it and the last position is left out
    // of the sort.
    const auto cut = order.begin() + (lastMatched ? kept - 1 : kept);
    const auto candidates = lastMatched ? order.end() - 1 : order.end();
    // Only the top slots are sorted: highest rank first, with a tie going to the lower position,
    // so the choice is deterministic. Example: count 12, kept 10, last matched gives the best 9 of
    // positions 0–10 plus position 11.
    std::partial_sort(order.begin(), cut, candidates, [&rank](qsizetype a, qsizetype b) {
        const double left = rank(a);
        const double right = rank(b);
        return left != right ? left > right : a < b;
    });
    QList<qsizetype> chosen(order.begin(), cut);
    if (lastMatched)
        chosen.append(count - 1);
    // Back to position order, so the trace lists the comparisons in the order they were made.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

void recordDedupDecision(const ExtractedAction &action, const QList<ChatDatabase::RawMessage> &unitMessages,
                         const QList<DedupComparison> &comparisons, const QString &outcome,
                         std::optional<qint64> matchedIndex, std::optional<qsizetype> compared)
{
    // The buffer is destroyed on return, so the line is written before this function returns.
    DedupTrace::Buffer trace;
    recordDedupDecision(trace, action, unitMessages, comparisons, outcome, matchedIndex, compared);
}

void recordDedupDecision(DedupTrace::Buffer &trace, const ExtractedAction &action,
                         const QList<ChatDatabase::RawMessage> &unitMessages, const QList<DedupComparison> &comparisons,
                         const QString &outcome, std::optional<qint64> matchedIndex, std::optional<qsizetype> compared)
{
    // Only the last comparison is checked, since a match always ends the comparison list.
    const bool matched = !comparisons.isEmpty() && comparisons.constLast().matched;
    const QList<qsizetype> chosen = closestPositions(comparisons.size(), matched, [&comparisons](qsizetype i) {
        return std::max(comparisons.at(i).score, comparisons.at(i).bareScore);
    });
    DedupTraceEntry entry;
    entry.at = Clock::current().now();
    entry.candidateTitle = action.title;
    // The first message of the unit gives the sender; with no messages there is no sender.
    entry.candidateSender = unitMessages.isEmpty() ? std::nullopt : unitMessages.constFirst().senderHandle;
    entry.candidateType = action.actionType;
    entry.comparisons.reserve(chosen.size());
    for (const qsizetype index : chosen)
        entry.comparisons.append(comparisons.at(index));
    // A caller that passes compared has already trimmed the list. comparedCount is set only when
    // some comparisons were left out.
    const qsizetype total = compared.value_or(comparisons.size());
    if (entry.comparisons.size() < total)
        entry.comparedCount = total;
    entry.outcome = outcome;
    entry.matchedIndex = matchedIndex;
    trace.append(entry);
}

} // namespace velmo
