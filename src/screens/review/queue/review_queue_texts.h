#pragma once

#include "records/review/pending_item.h"
#include "screens/common/style/text_styles.h"

#include <QHash>
#include <QString>

#include <optional>

namespace velmo::reviewqueue {

// The route choices of the routing bar's menu, in the order offered.
QStringList routeChoices();

// An item's confidence: its score, or 0.5 when it has none or the score is
// not a finite number.
double confidence(const PendingItem &item);
// Green at 0.8 and above, orange at 0.6 and above, else gray.
SystemColor confidenceColor(double confidence);
// Cards below 0.4 are drawn faded.
bool isDimmed(double confidence);
// The confidence as a whole percentage, halves rounded up ("88%").
QString confidenceText(double confidence);

// The contact's name for exactly the stored sender, else the source label.
QString senderName(const PendingItem &item, const QHash<QString, QString> &contactNames);
// "iMessage" for "imessage", else the source type with capitalised words.
QString sourceText(const PendingItem &item);

// "→ Calendar" for calendar events, else "→ Reminder".
QString destinationText(const std::optional<QString> &actionType);

// The detail's date field: "When" with the day (and " · " time), "Time"
// with the time alone, or none.
std::optional<std::pair<QString, QString>> whenField(const PendingItem &item);

QString keyboardHint(qsizetype selected);
QString remindersButtonTitle(qsizetype selected);
QString calendarButtonTitle(qsizetype selected);
QString allClearTitle(const QString &displayName);
QString scanningText(const std::optional<QString> &progress);
QString bulkDismissText(qsizetype count);

} // namespace velmo::reviewqueue
