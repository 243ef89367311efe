#pragma once

#include "records/record_json.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmo {

// A promise found in one sent text, before it enters the ledger.
struct CommitmentCandidate
{
    QString text;
    std::optional<QDateTime> due;
    std::optional<QString> recipient;

    bool operator==(const CommitmentCandidate &) const = default;

    // The first promise phrase's sentence, tidied, with its due date read
    // against referenceDate (the message's date) and the opening name as
    // recipient. None for an empty or over-long text, no phrase, or a
    // sentence too short to be a promise.
    static std::optional<CommitmentCandidate> detect(const QString &text, const QDateTime &referenceDate);

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("text", s.text);
        f("due", s.due);
        f("recipient", s.recipient);
    }
};

inline size_t qHash(const CommitmentCandidate &candidate, size_t seed = 0)
{
    return hashRecord(candidate, seed);
}

// First-person promise phrases in the order they are tried; each ends in a
// space, so "I'll." matches none.
extern const std::array<QStringView, 18> promisePhrases;

// The first sentence (split at "?", ".", "!" and line feeds) whose lower-case
// form holds phrase, trimmed of blanks; the text unchanged when none does.
QString sentenceContainingPhrase(const QString &text, QStringView phrase);

// A promise sentence as shown: without edge punctuation and a leading
// addressee, capped at 140 characters plus "…", first letter upper-case.
// None below two words or four characters.
std::optional<QString> cleanPromiseText(const QString &text);

// The start of day ("yyyy-MM-dd"), or that day at time ("HH:mm"), in the
// clock's time zone. None without a day, or when either does not read.
std::optional<QDateTime> parseDueDateTime(const std::optional<QString> &day, const std::optional<QString> &time);

} // namespace velmo
