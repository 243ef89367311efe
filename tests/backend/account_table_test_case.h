/*
 * Adds to the table test base the extra tables that account flows use, plus builders for rows
 * shaped as the backend stores them. setUp defines the digest, task, event and sources tables on
 * the fake store, with a fixed generated_at from the manual clock for digests and a completed
 * value of false for tasks. The static builders make JSON rows with lowercase, brace-less ids and
 * backend-format timestamps, so tests can seed the store directly and compare what the service
 * reads back. filter reads a column's value from a request the fake recorded.
 */
#pragma once

#include "manual_clock.h"
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QJsonArray>

namespace velmo::test {

// A table test that also has the digest, own-task, own-event and sources
// tables, with stored rows made as the backend keeps them.
class AccountTableTestCase : public TableTestCase
{
protected:
    void setUp() override
    {
        // The base setUp must run first so the store, clock and service exist. The user_id and
        // date columns given for daily_velmos are what let a second upsert of one day replace the
        // first row.
        TableTestCase::setUp();
        // The backend stamps generated_at; the fake stamps a fixed time.
        m_store->defineTable(QStringLiteral("daily_velmos"), {QStringLiteral("user_id"), QStringLiteral("date")},
                             QJsonObject{{QStringLiteral("generated_at"),
                                          FakeTableStore::backendTimestamp(clock().now())}});
        // Tasks get no key columns, and completed is false when an insert leaves it out.
        m_store->defineTable(QStringLiteral("velmo_tasks"), {},
                             QJsonObject{{QStringLiteral("completed"), false}});
        // Events and sources are defined with neither key columns nor defaults.
        m_store->defineTable(QStringLiteral("velmo_events"));
        m_store->defineTable(QStringLiteral("sources"));
        // The first look for a stored session writes the keychain's lines.
        m_service->currentUserID();
        // Records the log length after that lookup, so lines counted from m_logMark come only from
        // the test itself.
        m_logMark = logMessages().size();
    }

    // QUuid prints lowercase hex, and WithoutBraces drops the braces, which matches the text form
    // of ids in stored rows.
    static QString lowerId(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

    static QJsonObject digestContent(const QString &day)
    {
        return QJsonObject{{QStringLiteral("date"), day},
                           {QStringLiteral("onYourPlate"), QJsonArray{QStringLiteral("Call the bank")}},
                           {QStringLiteral("news"), QJsonArray()}};
    }

    // generated_at is passed in instead of taken from the clock, so tests can seed digests of
    // different ages; push_sent_at starts as JSON null.
    static QJsonObject digestRow(const QUuid &user, const QString &day, const QDateTime &generatedAt)
    {
        return QJsonObject{{QStringLiteral("id"), lowerId(QUuid::createUuid())},
                           {QStringLiteral("user_id"), lowerId(user)},
                           {QStringLiteral("date"), day},
                           {QStringLiteral("content_json"), digestContent(day)},
                           {QStringLiteral("generated_at"), FakeTableStore::backendTimestamp(generatedAt)},
                           {QStringLiteral("push_sent_at"), QJsonValue::Null}};
    }

    // completed_at equals createdAt only for completed tasks and is JSON null otherwise; due date
    // and time are fixed for every task.
    static QJsonObject taskRow(const QUuid &user, const QString &title, const QDateTime &createdAt,
                               bool completed = false)
    {
        return QJsonObject{{QStringLiteral("id"), lowerId(QUuid::createUuid())},
                           {QStringLiteral("user_id"), lowerId(user)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("due_date"), QStringLiteral("2026-01-20")},
                           {QStringLiteral("due_time"), QStringLiteral("09:00")},
                           {QStringLiteral("completed"), completed},
                           {QStringLiteral("completed_at"),
                            completed ? QJsonValue(FakeTableStore::backendTimestamp(createdAt)) : QJsonValue()},
                           {QStringLiteral("created_at"), FakeTableStore::backendTimestamp(createdAt)}};
    }

    // A missing start date is stored as JSON null; created_at is always the same fixed time,
    // whatever the arguments.
    static QJsonObject eventRow(const QUuid &user, const QString &title, const std::optional<QString> &startDate)
    {
        return QJsonObject{{QStringLiteral("id"), lowerId(QUuid::createUuid())},
                           {QStringLiteral("user_id"), lowerId(user)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("start_date"), startDate ? QJsonValue(*startDate) : QJsonValue()},
                           {QStringLiteral("created_at"), FakeTableStore::backendTimestamp(QDateTime(
                                                              QDate(2026, 1, 10), QTime(8, 0), Qt::UTC))}};
    }

    // QUuid::fromString gives a null QUuid when the id is missing or not a valid UUID.
    static QUuid idOf(const QJsonObject &row) { return QUuid::fromString(row.value(QLatin1String("id")).toString()); }

    // The filter value a request sent for the column ("eq.ABC").
    static QString filter(const RecordedRequest &request, const QString &column)
    {
        // Gives an empty string when the request had no such column; FullyDecoded turns
        // percent-escapes back into plain text before comparing.
        return request.query.queryItemValue(column, QUrl::FullyDecoded);
    }
};

} // namespace velmo::test
