#pragma once

#include "foundation/result.h"
#include "records/record_json.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// One row of error_logs. Also the element of the error reporter's local
// queue, the one place it is read back from.
struct ErrorLogInsert
{
    // None while the row waits in the queue; set when it is sent.
    std::optional<QUuid> userId{};
    QString platform{};
    QString appVersion{};
    QString buildSha{};
    // "warning", "error", "critical", or "info" for informational events.
    QString severity{};
    QString subsystem{};
    QString message{};
    // Written as an object of texts, empty when there are no details.
    QMap<QString, QString> context{};

    QJsonObject toJson() const;
    // "context" must be an object whose values are all texts.
    static Result<ErrorLogInsert, QString> fromJson(const QJsonObject &object);

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("user_id", s.userId);
        f("platform", s.platform);
        f("severity", s.severity);
        f("subsystem", s.subsystem);
        f("message", s.message);
        f("context", s.context);
        f("app_version", s.appVersion);
        f("build_sha", s.buildSha);
    }
};

} // namespace velmo
