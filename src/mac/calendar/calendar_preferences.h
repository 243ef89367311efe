#pragma once

#include "mac/calendar/event_kit_service.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velmo {

// The user's show or hide choice per calendar or list, from the standard
// defaults "calendar.selection.v1"; values that are not Booleans are skipped.
QHash<QString, bool> loadCalendarSelection();
// Stores one choice, keeping the other Boolean ones.
void saveCalendarSelection(const QString &id, bool shown);

// The ids of the shown event calendars or reminder lists among calendars:
// the stored choice, else the entry's defaultOn. The choices are read anew
// for each entry.
QSet<QString> enabledEventCalendarIDs(const QList<EventKitService::CalInfo> &calendars);
QSet<QString> enabledReminderListIDs(const QList<EventKitService::CalInfo> &calendars);

// The calendars in the user's stored order ("calendar.order.v1"): listed
// ones by their stored position, unlisted ones after them in their given
// order. Unchanged when no order is stored.
QList<EventKitService::CalInfo> orderCalendars(const QList<EventKitService::CalInfo> &calendars);
// Replaces the stored order.
void saveCalendarOrder(const QStringList &ids);

// The whole list with one group's positions refilled in the group's new
// order: A B C D E with B, D dragged to D, B gives A D C B E. Ids of other
// groups keep their places.
QStringList mergeCalendarOrder(const QStringList &whole, const QStringList &sectionOrder);

// Whether the calendar panel shows ("calendar.panel.visible.v1"); false
// when nothing or no Boolean is stored.
bool loadCalendarPanelVisible();
void saveCalendarPanelVisible(bool visible);

} // namespace velmo
