/*
 * Turns pending items and selection counts into the review queue's visible strings, and maps a
 * confidence score to a colour, a faded flag and a percentage. All functions are free functions
 * with no shared state. confidence() produces the number that the other confidence helpers take.
 */
#include "screens/review/queue/review_queue_texts.h"

#include "app_state/rules/action_type.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velmo::reviewqueue {

QStringList routeChoices()
{
    return {u"To-Do"_s, u"Calendar"_s, u"Work"_s, u"Personal"_s};
}

double confidence(const PendingItem &item)
{
    // A missing, NaN or infinite score falls back to 0.5. That shows gray, reads "50%" and is not
    // dimmed.
    if (!item.confidenceScore || !std::isfinite(*item.confidenceScore))
        return 0.5;
    return *item.confidenceScore;
}

SystemColor confidenceColor(double confidence)
{
    // The thresholds are inclusive: 0.8 is green, 0.79 and 0.6 are orange, 0.59 is gray.
    if (confidence >= 0.8)
        return SystemColor::Green;
    if (confidence >= 0.6)
        return SystemColor::Orange;
    return SystemColor::Gray;
}

bool isDimmed(double confidence)
{
    return confidence < 0.4;
}

// Example: 0.875 becomes 87.5, which rounds to 88 and reads "88%".
QString confidenceText(double confidence)
{
    // std::round takes halves away from zero.
    return QString::number(qint64(std::round(confidence * 100))) + u'%';
}

QString senderName(const PendingItem &item, const QHash<QString, QString> &contactNames)
{
    if (item.sender) {
        // The lookup is exact and case-sensitive on the stored sender string.
        const auto found = contactNames.constFind(*item.sender);
        if (found != contactNames.constEnd())
            return *found;
    }
    return item.sourceLabel();
}

QString sourceText(const PendingItem &item)
{
    // The source label of an item without a sender names the source.
    PendingItem source;
    source.sourceType = item.sourceType;
    return source.sourceLabel();
}

QString destinationText(const std::optional<QString> &actionType)
{
    return isCalendarActionType(actionType) ? u"→ Calendar"_s : u"→ Reminder"_s;
}

std::optional<std::pair<QString, QString>> whenField(const PendingItem &item)
{
    // The date wins. A date "Mon" with time "9:00" gives ("When", "Mon · 9:00"), while a time
    // alone gives ("Time", "9:00").
    if (item.suggestedDate) {
        QString value = *item.suggestedDate;
        if (item.suggestedTime)
            value += u" · "_s + *item.suggestedTime;
        return std::pair{u"When"_s, value};
    }
    if (item.suggestedTime)
        return std::pair{u"Time"_s, *item.suggestedTime};
    return std::nullopt;
}

QString keyboardHint(qsizetype selected)
{
    // The multi-item hint leaves out the draft and edit keys that the single-item hint lists.
    if (selected == 0)
        return u"Select items — Ctrl+A all, Ctrl-click multi-select"_s;
    if (selected == 1)
        return u"Space → Reminders · C → Calendar · ↵ draft · Esc dismiss · E edit"_s;
    return QString::number(selected) + u" selected — Space → Reminders · C → Calendar · Esc dismiss"_s;
}

QString remindersButtonTitle(qsizetype selected)
{
    // Counts below 2, including 0, keep the singular title. A count of 3 gives "Send all to
    // Reminders (3)".
    if (selected < 2)
        return u"Send to Reminders"_s;
    return u"Send all to Reminders (%1)"_s.arg(selected);
}

QString calendarButtonTitle(qsizetype selected)
{
    if (selected < 2)
        return u"Send to Calendar"_s;
    return u"Send all to Calendar (%1)"_s.arg(selected);
}

QString allClearTitle(const QString &displayName)
{
    // An empty name drops the comma as well.
    if (displayName.isEmpty())
        return u"You're all caught up"_s;
    return u"You're all caught up, "_s + displayName;
}

QString scanningText(const std::optional<QString> &progress)
{
    if (progress)
        return u"Scanning "_s + *progress + u'…';
    return u"Scanning…"_s;
}

QString bulkDismissText(qsizetype count)
{
    // The text always says "items", even for a count of 1.
    return u"Dismissed %1 items"_s.arg(count);
}

} // namespace velmo::reviewqueue
