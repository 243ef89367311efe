/*
 * Builds the texts shown around the tasks list: a row's second line, a completed row's line, a
 * section header with its count, the access-needed message and menu-safe text. Each function works
 * only from its arguments, apart from the clock's time zone and the steps text for granting
 * calendar access.
 */
#include "screens/tasks/task_row_texts.h"

#include "foundation/time/clock.h"
#include "foundation/time/relative_time_text.h"
#include "platform/access_steps.h"

#include <QLocale>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace velmo::taskrows {

QString dueText(const UITask &task, const QString &sectionId, const QString &selectedList)
{
    // Only these three sections show the due date; every other section shows the list and subtitle
    // line instead.
    if (sectionId == u"urgent"_s || sectionId == u"dueToday"_s || sectionId == u"low"_s) {
        if (!task.due)
            return u"No due date"_s;
        // English names and AM/PM whatever the user's language.
        const QDateTime local = task.due->toTimeZone(Clock::current().timeZone());
        const QLocale english = QLocale::c();
        // A due time of exactly midnight in the local zone counts as a date without a time, so it
        // shows only the day.
        if (local.time().hour() == 0 && local.time().minute() == 0)
            return english.toString(local, u"ddd, MMM d"_s);
        return english.toString(local, u"ddd, MMM d · h:mm AP"_s);
    }
    // When neither the list name nor a subtitle applies, this falls back to the same "No due date"
    // text.
    return listAndSubtitleText(task, selectedList).value_or(u"No due date"_s);
}

std::optional<QString> listAndSubtitleText(const UITask &task, const QString &selectedList)
{
    QStringList parts;
    // The list name shows only while the sidebar shows every list and the task is not an own task;
    // with list "Home" and subtitle "weekly" the result is "Home · weekly".
    if (selectedList == allLists && !task.isVelmo)
        parts.append(task.listName);
    if (task.subtitle)
        parts.append(*task.subtitle);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u" · "_s);
}

QString completedText(const QDateTime &completedAt)
{
    return u"Completed "_s + relativeTimeText(completedAt);
}

QString headerText(const QString &title, qsizetype count)
{
    return u"%1 (%2)"_s.arg(title).arg(count);
}

QString accessMessage(CalendarStore::AuthorizationStatus status)
{
    using Status = CalendarStore::AuthorizationStatus;
    switch (status) {
    case Status::NotDetermined:
        return u"To let Velmo show your to-dos, "_s + AccessSteps::calendars() + u"."_s;
    case Status::Restricted:
    case Status::Denied:
        return u"Reminders access is off — Velmo can't show your to-dos. To turn it on, "_s + AccessSteps::calendars()
               + u"."_s;
    // Any status other than the three above gets the limited-access text.
    default:
        return u"Velmo has limited Reminders access, so some to-dos are hidden. To grant full access, "_s
               + AccessSteps::calendars() + u"."_s;
    }
}

QString escapeMnemonic(QString text)
{
    // Each "&" is doubled, so "A & B" becomes "A && B".
    return text.replace(u'&', u"&&"_s);
}

} // namespace velmo::taskrows
