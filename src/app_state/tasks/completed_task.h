#pragma once

#include <QDateTime>
#include <QString>

namespace velmo {

// A task the user has just completed, kept for display and undo. Identity is
// id: "velmo:" + the own task's id or "apple:" + the reminder's identifier.
struct CompletedTask
{
    QString id{};
    QString title{};
    QDateTime completedAt{};
    // True for the program's own tasks.
    bool isVelmo = false;

    bool operator==(const CompletedTask &) const = default;

    // Strict comes-before predicate: later completed first.
    static bool newestFirst(const CompletedTask &a, const CompletedTask &b);
};

size_t qHash(const CompletedTask &task, size_t seed = 0);

} // namespace velmo
