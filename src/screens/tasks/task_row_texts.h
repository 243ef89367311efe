#pragma once

#include "app_state/tasks/ui_task.h"
#include "platform/calendar/calendar_store.h"

#include <QString>

#include <optional>

namespace velmo::taskrows {

// The selection value of the sidebar's first row: no list filter.
inline constexpr QStringView allLists = u"All";
// The list of every own task, and of the program's own reminder list.
inline constexpr QStringView ownList = u"Velmo";

// A row's second line: in the "urgent", "dueToday" and "low" sections the
// due day (and time unless midnight) or "No due date"; elsewhere the list
// and subtitle text, or "No due date".
QString dueText(const UITask &task, const QString &sectionId, const QString &selectedList);
// The list name (reminders, while every list shows) and the subtitle,
// joined by " · "; none when neither applies.
std::optional<QString> listAndSubtitleText(const UITask &task, const QString &selectedList);
// "Completed 5 min ago".
QString completedText(const QDateTime &completedAt);
// "Urgent (3)".
QString headerText(const QString &title, qsizetype count);
// What the access-needed view says for the reminders authorization status.
QString accessMessage(CalendarStore::AuthorizationStatus status);
// text for a menu entry or a checkbox, its "&" shown rather than taken for
// a keyboard accelerator.
QString escapeMnemonic(QString text);

} // namespace velmo::taskrows
