#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace velmo {

// The texts of the one batched model call of the custom sections, and the
// reading of its reply.

// The system prompt of every custom-section call.
QString velmoPlusSystemPrompt();

// "a quiet, open day", or "a moderate day (3 to-dos, 0 events)" up to three
// things, "a heavy day (…)" beyond.
QString describeDay(qsizetype plateLineCount, int eventCount);

// The day, at most 8 plate lines, then the instructions numbered from 1.
QString buildVelmoPlusPrompt(const QStringList &instructions, const QString &dateText, const QStringList &plateTexts,
                             int eventCount);

// The reply trimmed, and when it opens with a code fence, without the fence's
// first line and without everything from the last closing fence on.
QString unfencedReply(const QString &reply);

// The text from the first "[" to the last "]" of a reply, a code fence
// around it removed; empty when there is no such span.
QString extractJSONArrayText(const QString &reply);

// The answer of each numbered instruction: its trimmed, non-empty bullets,
// at most five. Entries the reply gets wrong are passed over; the last entry
// for a number wins.
QMap<int, QStringList> parseVelmoPlusReply(const QString &reply);

} // namespace velmo
