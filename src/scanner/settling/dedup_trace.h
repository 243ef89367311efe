#pragma once

#include "extraction/judges/extracted_action.h"
#include "mac/messages/chat_database.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// One comparison of a new item with a known one during the duplicate check.
struct DedupComparison
{
    QString candidateTitle;
    QString seenTitle;
    QString candidateBare;
    QString seenBare;
    std::optional<QString> candidateSender;
    std::optional<QString> seenSender;
    QString candidateType;
    QString seenType;
    double score = 0;
    double bareScore = 0;
    double threshold = 0.8;
    // "number-guard", "group-similarity", "same-sender-nearduplicate",
    // "same-thread-calendar" or "none".
    QString lane;
    bool matched = false;

    friend bool operator==(const DedupComparison &, const DedupComparison &) = default;

    // Absent optionals are left out.
    QJsonObject toJson() const;
    // None when a required member is missing or any member has the wrong type.
    static std::optional<DedupComparison> fromJson(const QJsonObject &object);
};

// One duplicate decision: the candidate, every comparison made and the
// outcome ("kept", "merged" or "suppressed").
struct DedupTraceEntry
{
    QDateTime at;
    QString candidateTitle;
    std::optional<QString> candidateSender;
    QString candidateType;
    QList<DedupComparison> comparisons;
    QString outcome;
    std::optional<qint64> matchedIndex;
    // How many known items were compared, when comparisons keeps only the
    // closest of them.
    std::optional<qint64> comparedCount;

    friend bool operator==(const DedupTraceEntry &, const DedupTraceEntry &) = default;

    // For lists: Unix seconds as the shortest text that reads back as the same
    // double (".0" when whole), "-", the candidate's title.
    QString identity() const;

    // "at" in seconds since 2001-01-01 UTC; absent optionals are left out.
    QJsonObject toJson() const;
    static std::optional<DedupTraceEntry> fromJson(const QJsonObject &object);
};

size_t qHash(const DedupComparison &comparison, size_t seed = 0);
size_t qHash(const DedupTraceEntry &entry, size_t seed = 0);

// "dedup-trace.jsonl" in the app data folder: one compact JSON object per
// duplicate decision, for whoever investigates a merge or a suppression.
// Every failure is silent: a diagnostic log never stops a scan.
namespace DedupTrace {

// The file never grows past maxBytes: a trim keeps the newest lines that
// fit in half of it, so appends have room until the next one.
inline constexpr qint64 maxBytes = 2 * 1024 * 1024;
// The comparisons one line keeps: the closest ones, the match among them.
inline constexpr qsizetype keptComparisons = 10;

QString filePath();
// At scan start: drops the lines that do not parse (a damaged file is
// replaced, never appended to) and, past half the bound, the oldest lines.
// The file is rewritten beside the old one and renamed over it.
void trim();
// Trims first when the line would take the file past its bound; a line of
// more than half the bound is not written.
void append(const DedupTraceEntry &entry);

// Lines held in memory and appended together, so a batch of decisions
// opens the file once. The file gets the bytes and the trims append() would
// give it, line by line, when flush() is called or the buffer is destroyed;
// nothing else may write the file meanwhile.
class Buffer
{
public:
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer();

    void append(const DedupTraceEntry &entry);
    void flush();

private:
    QByteArray m_lines;
    // The file's size before m_lines, read at the first line after a flush.
    std::optional<qint64> m_fileSize;
};

} // namespace DedupTrace

// Of count comparisons ranked by rank (higher first, the earlier on a tie),
// the positions of the keptComparisons closest, in order; when the last one
// is a match, it is always among them.
QList<qsizetype> closestPositions(qsizetype count, bool lastMatched, const std::function<double(qsizetype)> &rank);

// Writes one trace line for a duplicate decision about a judged action from a
// unit with these messages, stamped now. Of many comparisons the line keeps
// the closest (closestPositions by the larger of the two scores) and the
// count of all: compared, when comparisons already holds only the closest.
void recordDedupDecision(DedupTrace::Buffer &trace, const ExtractedAction &action,
                         const QList<ChatDatabase::RawMessage> &unitMessages, const QList<DedupComparison> &comparisons,
                         const QString &outcome, std::optional<qint64> matchedIndex,
                         std::optional<qsizetype> compared = std::nullopt);
// The same, written at once.
void recordDedupDecision(const ExtractedAction &action, const QList<ChatDatabase::RawMessage> &unitMessages,
                         const QList<DedupComparison> &comparisons, const QString &outcome,
                         std::optional<qint64> matchedIndex, std::optional<qsizetype> compared = std::nullopt);

} // namespace velmo
