#pragma once

#include "app_state/tasks/ui_task.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// One entry of the tasks list's sidebar; its identity is name.
struct ListSummary
{
    QString name;
    std::optional<QString> colorHex;
    qsizetype count = 0;

    bool operator==(const ListSummary &) const = default;
};

size_t qHash(const ListSummary &summary, size_t seed = 0);

// One entry per list of the rows: its first colour and its number of rows.
// "Velmo" first, then the other names in code-point order.
QList<ListSummary> listSummaries(const QList<UITask> &rows);

} // namespace velmo
