#pragma once

#include "foundation/result.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One of the user's own tasks, a row of velmo_tasks as read back. Days are
// "yyyy-MM-dd", times "HH:mm".
struct VelmoTask
{
    QUuid id{};
    QUuid userId{};
    QString title{};
    std::optional<QString> dueDate{};
    std::optional<QString> dueTime{};
    std::optional<QString> notes{};
    bool completed = false;
    std::optional<QDateTime> completedAt{};
    // The pending item the task was routed from.
    std::optional<QUuid> sourceItemId{};
    QDateTime createdAt{};
    std::optional<qint64> sortIndex{};
    // As written by the priority change ("high", "normal", "low"); readers
    // lower-case it and take anything else as no priority.
    std::optional<QString> priority{};

    bool operator==(const VelmoTask &) const = default;

    static Result<VelmoTask, QString> fromJson(const QJsonObject &object,
                                               DateCoding coding = DateCoding::backendTimestamp);
    QJsonObject toJson(DateCoding coding = DateCoding::backendTimestamp) const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("user_id", s.userId);
        f("title", s.title);
        f("due_date", s.dueDate);
        f("due_time", s.dueTime);
        f("notes", s.notes);
        f("completed", s.completed);
        f("completed_at", s.completedAt);
        f("source_item_id", s.sourceItemId);
        f("created_at", s.createdAt);
        f("sort_index", s.sortIndex);
        f("priority", s.priority);
    }
};

size_t qHash(const VelmoTask &task, size_t seed = 0);

// The body of one insert into velmo_tasks; the table supplies the id, the
// creation time and completed = false.
struct VelmoTaskInsert
{
    QUuid userId{};
    QString title{};
    std::optional<QString> dueDate{};
    std::optional<QString> dueTime{};
    std::optional<QString> notes{};
    std::optional<QUuid> sourceItemId{};

    QJsonObject toJson() const;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("title", s.title);
        f("due_date", s.dueDate);
        f("due_time", s.dueTime);
        f("notes", s.notes);
        f("source_item_id", s.sourceItemId);
    }
};

} // namespace velmo
