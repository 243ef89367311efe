#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace velmo {

// One decision of the smart filter about a message (or a segment of one).
struct FilterTraceEntry
{
    QDateTime at;
    std::optional<QString> sender;
    QString text;
    QStringList context;   // earlier messages the judge saw
    double score = 0;      // the judged confidence
    std::optional<QString> actionType;
    QString title;         // may be empty
    bool surfaced = false; // the decision put an item in front of the user
    QString reason;        // the scanner's short explanation, e.g. "surfaced"
    std::optional<qint64> segIndex;

    bool operator==(const FilterTraceEntry &other) const;

    // For lists: Unix seconds as the shortest text that reads back as the same
    // double (".0" when whole), "-", title, "-", segment index (0 when
    // absent).
    QString identity() const;

    // One line's object: "at" in seconds since 2001-01-01 UTC; absent optional
    // members are left out.
    QJsonObject toJson() const;
    // None when a required member is missing or any member has the wrong type.
    static std::optional<FilterTraceEntry> fromJson(const QJsonObject &object);
};

size_t qHash(const FilterTraceEntry &entry, size_t seed = 0);

// The filter trace: "filter-trace.jsonl" in the app data folder, one compact
// JSON object per line, oldest first. Written by the scanner, read by the
// diagnostics screens. Every failure is silent: a diagnostic log never stops
// a scan.
namespace FilterTrace {

inline constexpr int keptLines = 300;
inline constexpr int viewLimit = 150;

QString filePath();

// Keeps the newest 300 lines; a file of 300 lines or fewer is left untouched.
void trim();
void append(const FilterTraceEntry &entry);

// Lines held in memory and appended together, so a batch of decisions
// opens the file once. The file gets the bytes append() would give it, when
// flush() is called or the buffer is destroyed.
class Buffer
{
public:
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer();

    void append(const FilterTraceEntry &entry);
    void flush();
    // What the buffer holds now; rewind() drops the lines appended since,
    // when no flush() came between.
    qsizetype mark() const { return m_lines.size(); }
    void rewind(qsizetype mark);

private:
    QByteArray m_lines;
};
// The newest limit entries that decode, newest first.
QList<FilterTraceEntry> readAll(int limit);

} // namespace FilterTrace

} // namespace velmo
