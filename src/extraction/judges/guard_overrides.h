#pragma once

#include "extraction/judges/extracted_action.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The three guard stages, in order: spam and misdirection, title and calendar
// notice, summary from title. text is the judged (trimmed) message text,
// context the earlier thread lines, fromCloud whether the cloud judge decided.
ExtractedAction applyGuards(const ExtractedAction &verdict, const QString &text, const QStringList &context,
                            const std::optional<QString> &userName, bool fromCloud);

// The task is the user's own narration or asks someone to contact the user.
bool isMisdirectedOrNarration(const QString &title, const QString &summary, const std::optional<QString> &userName);

// No keyword of the title occurs in the message or its last six context lines.
bool isMisattributedTitle(const QString &title, const QString &text, const QStringList &context);

} // namespace velmo
