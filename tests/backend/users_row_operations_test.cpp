/*
 * Exercises the SupabaseService calls that read and write the signed-in user's row in the users
 * table, against the fake store from TableTestCase. setUp adds a users table keyed and owned by
 * id, and resets the shared ErrorReporter so its queue holds only this test's reports. Each test
 * signs in through signInWithRow, which can seed columns with a direct REST update. From then on
 * newRequests and newLogMessages show only what follows. Failure paths use failUsersRequests or
 * dropColumn to make the store refuse requests. The tests then check the log line, the queued
 * report, and whether the call still returns a value or an error.
 */
#include "backend/auth/auth_client.h"
#include "backend/error_reporter.h"
#include "backend/rest/rest_client.h"
#include "backend/wire/away_request.h"
#include "backend/wire/profile_row.h"
#include "backend/wire/push_address.h"
#include "manual_clock.h"
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

const QString users = QStringLiteral("users");
// The expected bodies put this text in last_seen, away_state_at and scan_paused_at, so the service
// must write the time the test clock reports in this form.
const QString nowText = QStringLiteral("2026-01-15T12:00:00Z");

QJsonObject bodyOf(const RecordedRequest &request)
{
    return request.json().object();
}

ScriptedResponse serverError()
{
    // A 500 with a JSON body. Its message text is what the failure log lines below quote after the
    // colon.
    return ScriptedResponse::json(QByteArray(R"({"code":"XX000","message":"users is down"})"), 500);
}

} // namespace

class UsersRowOperationsTest : public TableTestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        TableTestCase::setUp();
        // users is defined here, not in TableTestCase, with id as its column list and also as its
        // owner column.
        m_store->defineTable(users, {QStringLiteral("id")});
        m_store->setOwnerColumn(users, QStringLiteral("id"));
        // The reporter is shared across tests, so pending reports from an earlier test would
        // otherwise leak into reportedMessages.
        ErrorReporter::resetShared();
    }

    // Signs in (which writes the identity row) and sets columns of the row.
    QUuid signInWithRow(const QJsonObject &columns = {})
    {
        const QUuid user = signIn();
        if (!columns.isEmpty()) {
            // Seeding goes through the raw REST client rather than a service method, so the set-up
            // does not depend on the code under test.
            RestClient::Update update;
            QJsonObject values = columns;
            update.table = users;
            update.values = QJsonDocument(values).toJson(QJsonDocument::Compact);
            // The filter limits the update to the signed-in user's row by its text id.
            update.filters.eq(QStringLiteral("id"), uuidText(user));
            // A failed seed only warns; the test's own comparisons then report the mismatch.
            if (!await(m_service->rest().update(update)).value)
                qWarning("users row set-up failed");
        }
        // The mark is taken after seeding, so newRequests leaves out the sign-in and seed
        // requests.
        m_requestMark = tableRequests(users).size();
        return user;
    }

    QList<RecordedRequest> newRequests() const { return tableRequests(users).mid(m_requestMark); }

    QStringList reportedMessages() const
    {
        QStringList messages;
        // pending() holds reports queued and not yet sent, which is where every report made during
        // the test lands.
        for (const ErrorLogInsert &row : ErrorReporter::shared().pending())
            messages.append(row.message);
        return messages;
    }

    void failUsersRequests()
    {
        // Matching on the path suffix fails every users request, read or write, with the 500.
        // Returning nullopt lets the store answer requests to other tables normally.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(QLatin1String("/users")))
                return serverError();
            return std::nullopt;
        });
    }

    qsizetype m_requestMark = 0;

private slots:
    void heartbeat_data()
    {
        QTest::addColumn<std::optional<bool>>("fda");
        QTest::addColumn<QString>("droppedColumn");
        QTest::addColumn<QList<QJsonObject>>("bodies");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QStringList>("reports");

        // full is sent when FDA access is known. minimal is the last_seen-only body used when
        // access is unknown or the full patch is refused.
        const QJsonObject full{{QStringLiteral("last_seen"), nowText}, {QStringLiteral("fda_granted"), true}};
        const QJsonObject minimal{{QStringLiteral("last_seen"), nowText}};
        QTest::newRow("accepted") << std::optional<bool>(true) << QString() << QList<QJsonObject>{full} << QString()
                                  << QStringList{};
        QTest::newRow("unknown access sends last_seen alone")
            << std::optional<bool>() << QString() << QList<QJsonObject>{minimal} << QString() << QStringList{};
        // Dropping fda_granted makes the full patch fail, so two requests are seen, full then
        // minimal. The degraded write only logs and files no report.
        QTest::newRow("full refused")
            << std::optional<bool>(true) << QStringLiteral("fda_granted") << QList<QJsonObject>{full, minimal}
            << QStringLiteral("⚠️ heartbeat degraded to last_seen only — fda_granted NOT published: Could not find "
                              "the 'fda_granted' column of 'users' in the schema cache")
            << QStringList{};
        // Dropping last_seen makes both bodies fail. Only then is a report filed, tagged with the
        // minimal write.
        QTest::newRow("both refused")
            << std::optional<bool>(true) << QStringLiteral("last_seen") << QList<QJsonObject>{full, minimal}
            << QStringLiteral("⚠️ write FAILED [heartbeat(min)]: Could not find the 'last_seen' column of 'users' "
                              "in the schema cache")
            << QStringList{QStringLiteral("write_failed:heartbeat(min)")};
    }

    void heartbeat()
    {
        QFETCH(std::optional<bool>, fda);
        QFETCH(QString, droppedColumn);
        QFETCH(QList<QJsonObject>, bodies);
        QFETCH(QString, logLine);
        QFETCH(QStringList, reports);

        const QUuid user = signInWithRow();
        if (!droppedColumn.isEmpty())
            m_store->dropColumn(users, droppedColumn);
        // The retry carries the same time even when the clock moved on.
        m_store->setInterceptor([this](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            // Every request moves the clock five seconds before the store answers. A retry that
            // re-read the clock would carry a later last_seen than minimal holds.
            clock().advance(std::chrono::seconds(5));
            return std::nullopt;
        });
        // The call yields a value even when both writes fail; failures show only in the log and
        // the reporter.
        QVERIFY(await(m_service->sendHeartbeat(fda)).value);

        const QList<RecordedRequest> requests = newRequests();
        QCOMPARE(requests.size(), bodies.size());
        for (qsizetype i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests.at(i).method, QByteArray("PATCH"));
            // Every attempt, the retry included, targets the user's row with an eq filter on the
            // lower-case id.
            QCOMPARE(requests.at(i).query.queryItemValue(QStringLiteral("id")), QStringLiteral("eq.") + uuidText(user));
            QCOMPARE(bodyOf(requests.at(i)), bodies.at(i));
        }
        if (!logLine.isEmpty())
            QVERIFY2(newLogMessages().contains(logLine), qPrintable(newLogMessages().join(u'\n')));
        QCOMPARE(reportedMessages(), reports);
    }

    void scanPause_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("droppedColumn");
        QTest::addColumn<QList<QJsonObject>>("bodies");
        QTest::addColumn<QStringList>("reports");

        // pause carries a timestamp, while resuming sends the flag alone.
        const QJsonObject pause{{QStringLiteral("scan_paused"), true}, {QStringLiteral("scan_paused_at"), nowText}};
        const QJsonObject pauseOnly{{QStringLiteral("scan_paused"), true}};
        QTest::newRow("pause") << true << QString() << QList<QJsonObject>{pause} << QStringList{};
        QTest::newRow("resume sends the flag alone")
            << false << QString() << QList<QJsonObject>{{{QStringLiteral("scan_paused"), false}}} << QStringList{};
        // Losing scan_paused_at makes the service retry with the flag only, and that success
        // reports nothing.
        QTest::newRow("pause time refused") << true << QStringLiteral("scan_paused_at")
                                            << QList<QJsonObject>{pause, pauseOnly} << QStringList{};
        QTest::newRow("both refused") << true << QStringLiteral("scan_paused") << QList<QJsonObject>{pause, pauseOnly}
                                      << QStringList{QStringLiteral("write_failed:setScanPaused")};
    }

    void scanPause()
    {
        QFETCH(bool, paused);
        QFETCH(QString, droppedColumn);
        QFETCH(QList<QJsonObject>, bodies);
        QFETCH(QStringList, reports);

        signInWithRow();
        if (!droppedColumn.isEmpty())
            m_store->dropColumn(users, droppedColumn);
        QVERIFY(await(m_service->setScanPaused(paused)).value);

        const QList<RecordedRequest> requests = newRequests();
        QCOMPARE(requests.size(), bodies.size());
        for (qsizetype i = 0; i < requests.size(); ++i)
            QCOMPARE(bodyOf(requests.at(i)), bodies.at(i));
        QCOMPARE(reportedMessages(), reports);
        // Only the final failure writes a line.
        const QStringList lines = newLogMessages();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("⚠️ write FAILED [setScanPaused]: "));
        });
        // A failure line must appear exactly when a report is expected, so an intermediate refusal
        // writes no line.
        QCOMPARE(logged, !reports.isEmpty());
    }

    void capabilities()
    {
        const QUuid user = signInWithRow();
        // With true and false both given, both columns are sent.
        QVERIFY(await(m_service->publishCapabilities(true, false)).value);
        // A nullopt cloud flag leaves cloud_ai_configured out of the body, so its stored value
        // from the first call stays false, as checked below.
        QVERIFY(await(m_service->publishCapabilities(false, std::nullopt)).value);

        const QList<RecordedRequest> requests = newRequests();
        QCOMPARE(requests.size(), 2);
        // select=id makes the update return the matched rows, which is how a zero-row match is
        // detected in the next test.
        QCOMPARE(requests.first().query.queryItemValue(QStringLiteral("select")), QStringLiteral("id"));
        QCOMPARE(bodyOf(requests.first()), (QJsonObject{{QStringLiteral("apple_intelligence_available"), true},
                                                        {QStringLiteral("cloud_ai_configured"), false}}));
        QCOMPARE(bodyOf(requests.last()), (QJsonObject{{QStringLiteral("apple_intelligence_available"), false}}));
        QCOMPARE(newLogMessages().filter(QStringLiteral("Capabilities published")),
                 (QStringList{QStringLiteral("Capabilities published: apple_intelligence_available=true, "
                                             "cloud_ai_configured=false."),
                              QStringLiteral("Capabilities published: apple_intelligence_available=false.")}));
        QVERIFY(reportedMessages().isEmpty());
        // The signed-in user's row is the only one in users, so first() is that row.
        QCOMPARE(m_store->rows(users).first().value(QLatin1String("cloud_ai_configured")), QJsonValue(false));
        Q_UNUSED(user);
    }

    void capabilitiesMatchingNoRow()
    {
        const QUuid user = signInWithRow();
        // The row belongs to someone else now.
        m_store->setInterceptor([](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            // Every request, on any table, is answered with an empty array. The update succeeds at
            // the HTTP level but matches nothing.
            return ScriptedResponse::json(QByteArray("[]"));
        });
        // A zero-row match still yields a value; it is reported instead of failing the call.
        QVERIFY(await(m_service->publishCapabilities(true, true)).value);

        // No success line is written when nothing matched.
        QCOMPARE(newLogMessages().filter(QStringLiteral("Capabilities published")), QStringList{});
        QVERIFY(newLogMessages().contains(
            QStringLiteral("⚠️ capabilities UPDATE MATCHED 0 ROWS — apple_intelligence_available is NOT set for ")
            + uuidText(user)
            + QStringLiteral(". The users row is missing or the session is for another account; iOS will keep "
                             "falling back to the PHONE's capability.")));
        QCOMPARE(reportedMessages(), QStringList{QStringLiteral("capabilities_update_matched_zero_rows")});
        // The report carries the user id as context.
        QCOMPARE(ErrorReporter::shared().pending().first().context,
                 (QMap<QString, QString>{{QStringLiteral("user_id"), uuidText(user)}}));
    }

    void capabilitiesFailing()
    {
        signInWithRow();
        failUsersRequests();
        // The call still yields a value; the failure shows only in the log and the report.
        QVERIFY(await(m_service->publishCapabilities(true, true)).value);
        QVERIFY(newLogMessages().contains(QStringLiteral("⚠️ write FAILED [capabilities]: users is down")));
        QCOMPARE(reportedMessages(), QStringList{QStringLiteral("write_failed:capabilities")});
    }

    void filterConfig()
    {
        signInWithRow();
        QVERIFY(await(m_service->publishFilterConfig(QStringLiteral("cloud_ai"), QStringLiteral("balanced"))).value);
        // Both settings go in a single PATCH body.
        QCOMPARE(bodyOf(newRequests().last()), (QJsonObject{{QStringLiteral("ai_filter_tier"), QStringLiteral("cloud_ai")},
                                                             {QStringLiteral("filter_sensitivity"),
                                                              QStringLiteral("balanced")}}));

        failUsersRequests();
        QVERIFY(await(m_service->publishFilterConfig(QStringLiteral("smart_filter"), QStringLiteral("permissive"))).value);
        QVERIFY(newLogMessages().contains(QStringLiteral("⚠️ filter config publish FAILED — tier/sensitivity/"
                                                         "chief-of-staff are NOT up to date on the server: users is "
                                                         "down")));
        QCOMPARE(reportedMessages(), QStringList{QStringLiteral("filter_config_publish_failed")});
        // This failure is filed as a warning, while the away state failure below is filed as an
        // error.
        QCOMPARE(ErrorReporter::shared().pending().first().severity, QStringLiteral("warning"));
    }

    void awayRequests_data()
    {
        QTest::addColumn<QJsonObject>("columns");
        QTest::addColumn<bool>("present");

        const QJsonValue null(QJsonValue::Null);
        // All-null columns and never-set columns both mean no request. Any single non-null column
        // makes one present.
        QTest::newRow("all null") << QJsonObject{{QStringLiteral("away_msg_request"), null},
                                                 {QStringLiteral("away_ends_request"), null},
                                                 {QStringLiteral("away_enable_request"), null}}
                                  << false;
        QTest::newRow("never set") << QJsonObject{} << false;
        // A false enable flag still counts as a request, so presence depends on a column being
        // non-null, not on its value.
        QTest::newRow("enable only") << QJsonObject{{QStringLiteral("away_enable_request"), false}} << true;
        QTest::newRow("message and end")
            << QJsonObject{{QStringLiteral("away_msg_request"), QStringLiteral("Back Monday")},
                           {QStringLiteral("away_ends_request"), QStringLiteral("2026-01-19T08:00:00.000000+00:00")}}
            << true;
    }

    void awayRequests()
    {
        QFETCH(QJsonObject, columns);
        QFETCH(bool, present);

        signInWithRow(columns);
        const Outcome<std::optional<SupabaseService::AwayRequest>> read = await(m_service->fetchAwayRequests());
        QVERIFY(read.value);
        QCOMPARE(read.value->has_value(), present);
        // Only the three request columns are selected; away_request_at is left out.
        QCOMPARE(newRequests().first().query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded),
                 QStringLiteral("away_msg_request,away_ends_request,away_enable_request"));
        if (!present)
            return;
        const SupabaseService::AwayRequest request = **read.value;
        if (columns.contains(QLatin1String("away_enable_request")))
            QCOMPARE(request.away_enable_request, std::optional<bool>(false));
        if (columns.contains(QLatin1String("away_ends_request"))) {
            QCOMPARE(request.away_msg_request, std::optional<QString>(QStringLiteral("Back Monday")));
            // The microsecond backend text parses to a UTC QDateTime at the whole minute.
            QCOMPARE(request.away_ends_request,
                     std::optional<QDateTime>(QDateTime(QDate(2026, 1, 19), QTime(8, 0), Qt::UTC)));
            // A column that was not seeded comes back empty.
            QVERIFY(!request.away_enable_request);
        }
    }

    void awayRequestClearSendsFourNulls()
    {
        signInWithRow({{QStringLiteral("away_enable_request"), true}});
        QVERIFY(await(m_service->clearAwayRequests()).value);
        const QJsonValue null(QJsonValue::Null);
        QCOMPARE(bodyOf(newRequests().last()),
                 (QJsonObject{{QStringLiteral("away_msg_request"), null}, {QStringLiteral("away_ends_request"), null},
                              {QStringLiteral("away_enable_request"), null}, {QStringLiteral("away_request_at"), null}}));
        // After the clear, reading again finds no request.
        QVERIFY(!await(m_service->fetchAwayRequests()).value->has_value());

        failUsersRequests();
        // The clear still yields a value when the server fails.
        QVERIFY(await(m_service->clearAwayRequests()).value);
        QVERIFY(newLogMessages().contains(QStringLiteral("⚠️ away request clear FAILED — it will re-apply: users is down")));
        // This failure is only logged, unlike the other write failures, which are also reported.
        QVERIFY(reportedMessages().isEmpty());
    }

    void awayState()
    {
        signInWithRow({{QStringLiteral("away_message"), QStringLiteral("Travelling")}});
        QVERIFY(await(m_service->publishAwayState(false, std::nullopt)).value);
        // Turning away mode off without a message sends no away_message key.
        QCOMPARE(bodyOf(newRequests().last()), (QJsonObject{{QStringLiteral("away_mode_state"), QStringLiteral("off")},
                                                             {QStringLiteral("away_state_at"), nowText}}));
        // The stored away_message survives because the patch did not mention it.
        QCOMPARE(m_store->rows(users).first().value(QLatin1String("away_message")).toString(), QStringLiteral("Travelling"));
        QVERIFY(await(m_service->publishAwayState(true, QStringLiteral("In Lisbon"))).value);
        QCOMPARE(bodyOf(newRequests().last()).value(QLatin1String("away_mode_state")).toString(), QStringLiteral("on"));
        QCOMPARE(bodyOf(newRequests().last()).value(QLatin1String("away_message")).toString(), QStringLiteral("In Lisbon"));

        failUsersRequests();
        // The call still yields a value on failure.
        QVERIFY(await(m_service->publishAwayState(true, std::nullopt)).value);
        QVERIFY(newLogMessages().contains(
            QStringLiteral("⚠️ away state publish FAILED (phone cannot see away mode): users is down")));
        QCOMPARE(reportedMessages(), QStringList{QStringLiteral("away_state_publish_failed")});
        QCOMPARE(ErrorReporter::shared().pending().first().severity, QStringLiteral("error"));
    }

    void singleValueReads()
    {
        signInWithRow({{QStringLiteral("scan_paused"), true},
                       {QStringLiteral("away_kill"), QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("scan_requested_at"), QStringLiteral("2026-01-15T11:59:30.123456+00:00")}});
        QCOMPARE(await(m_service->fetchScanPaused()).value, std::optional<bool>(true));
        // A null away_kill reads as false.
        QCOMPARE(await(m_service->fetchAwayKill()).value, std::optional<bool>(false));
        // Microsecond text is kept only to milliseconds in the QDateTime.
        QCOMPARE(*await(m_service->fetchScanRequestedAt()).value,
                 std::optional<QDateTime>(QDateTime(QDate(2026, 1, 15), QTime(11, 59, 30, 123), Qt::UTC)));
        // A column never seeded reads as an empty optional.
        QCOMPARE(*await(m_service->fetchIOSLastOpen()).value, std::optional<QDateTime>());
        // Single-value reads ask for one row.
        QCOMPARE(newRequests().first().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("1"));

        // Failed reads answer like a missing row, silently.
        failUsersRequests();
        const qsizetype lines = newLogMessages().size();
        // With the server failing, fetchScanPaused answers false, the same as for a missing row.
        QCOMPARE(await(m_service->fetchScanPaused()).value, std::optional<bool>(false));
        QCOMPARE(*await(m_service->fetchScanRequestedAt()).value, std::optional<QDateTime>());
        // The failed reads add no log lines.
        QCOMPARE(newLogMessages().size(), lines);
    }

    void awayKillWrites()
    {
        signInWithRow();
        QVERIFY(await(m_service->setAwayKill(true)).value);
        QCOMPARE(bodyOf(newRequests().last()), (QJsonObject{{QStringLiteral("away_kill"), true}}));
        QCOMPARE(await(m_service->fetchAwayKill()).value, std::optional<bool>(true));

        failUsersRequests();
        // Unlike the publish calls, a failed setAwayKill returns an error to the caller.
        QVERIFY(await(m_service->setAwayKill(false)).error);
    }

    void zipCode_data()
    {
        QTest::addColumn<QJsonValue>("storedZip");
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");

        QTest::newRow("from the row") << QJsonValue(QStringLiteral("94110")) << false << QStringLiteral("94110") << false;
        // An empty stored zip is treated like a missing one and falls back to the session
        // metadata.
        QTest::newRow("empty falls back") << QJsonValue(QString()) << false << QStringLiteral("10001") << false;
        // A failed read also falls back to the session metadata, and this case alone logs.
        QTest::newRow("failed read falls back") << QJsonValue(QStringLiteral("94110")) << true
                                                << QStringLiteral("10001") << true;
    }

    void zipCode()
    {
        QFETCH(QJsonValue, storedZip);
        QFETCH(bool, failRead);
        QFETCH(QString, expected);
        QFETCH(bool, logged);

        signInWithRow({{QStringLiteral("zip_code"), storedZip}});
        AuthClient::UserAttributes attributes;
        attributes.data = QJsonObject{{QStringLiteral("zip_code"), QStringLiteral("10001")}};
        // The session user's metadata gets a different zip, so the result shows which source
        // answered.
        QVERIFY(await(m_service->auth().update(attributes)).value);
        if (failRead)
            failUsersRequests();

        QCOMPARE(*await(m_service->fetchZipCode()).value, std::optional<QString>(expected));
        const QStringList zipLines = newLogMessages().filter(QStringLiteral("zip: "));
        // Only the failed-read case writes a zip line.
        QCOMPARE(zipLines.size(), logged ? 1 : 0);
        if (logged) {
            QCOMPARE(zipLines.first(), QStringLiteral("zip: profile read failed (users is down) — using this session's "
                                                      "cached metadata, which may be stale"));
        }
    }

    void profileReadFailsWholeOnAWrongType()
    {
        // zip_code is valid but scan_paused is a string, and the read fails as a whole rather than
        // returning the zip alone.
        signInWithRow({{QStringLiteral("scan_paused"), QStringLiteral("yes")}, {QStringLiteral("zip_code"), QStringLiteral("1")}});
        const Outcome<std::optional<SupabaseService::ProfileRow>> read = await(m_service->fetchProfile());
        QVERIFY(read.error);
        // The profile read selects every column.
        QCOMPARE(newRequests().last().query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded),
                 QStringLiteral("*"));
    }

    void pushToken_data()
    {
        QTest::addColumn<QJsonObject>("columns");
        QTest::addColumn<bool>("present");

        QTest::newRow("token and environment")
            << QJsonObject{{QStringLiteral("apns_token"), QStringLiteral("abcd")},
                           {QStringLiteral("apns_environment"), QStringLiteral("sandbox")}}
            << true;
        // An empty token counts as no push address.
        QTest::newRow("empty token") << QJsonObject{{QStringLiteral("apns_token"), QString()}} << false;
        QTest::newRow("no token") << QJsonObject{} << false;
    }

    void pushToken()
    {
        QFETCH(QJsonObject, columns);
        QFETCH(bool, present);

        const QUuid user = signInWithRow(columns);
        // The user id is passed in explicitly here, not taken from the session.
        const Outcome<std::optional<SupabaseService::PushAddress>> read = await(m_service->fetchPushToken(user));
        QVERIFY(read.value);
        QCOMPARE(read.value->has_value(), present);
        if (present) {
            QCOMPARE((*read.value)->token, QStringLiteral("abcd"));
            QCOMPARE((*read.value)->environment, std::optional<QString>(QStringLiteral("sandbox")));
        }
        // Unlike the single-value reads, this request carries no limit.
        QVERIFY(!newRequests().last().query.hasQueryItem(QStringLiteral("limit")));
    }

    void profileRowUpsertMerges()
    {
        const QUuid user = signInWithRow({{QStringLiteral("first_name"), QStringLiteral("Ann")},
                                          {QStringLiteral("zip_code"), QStringLiteral("94110")}});
        UsersProfileRow row;
        row.id = user;
        row.email = QStringLiteral("ann@example.com");
        row.aiFilterTier = QStringLiteral("apple_intelligence");
        row.onboardingCompleted = true;
        QVERIFY(await(m_service->upsertProfileRow(row)).value);

        const RecordedRequest request = newRequests().last();
        // on_conflict=id together with merge-duplicates makes the POST an upsert that merges into
        // the existing row.
        QCOMPARE(request.query.queryItemValue(QStringLiteral("on_conflict")), QStringLiteral("id"));
        QVERIFY(request.header("Prefer").contains("resolution=merge-duplicates"));
        // The body holds only the fields set on row, so first_name and zip_code are not sent and
        // survive the merge.
        QCOMPARE(bodyOf(request), (QJsonObject{{QStringLiteral("id"), uuidText(user)},
                                               {QStringLiteral("email"), QStringLiteral("ann@example.com")},
                                               {QStringLiteral("ai_filter_tier"), QStringLiteral("apple_intelligence")},
                                               {QStringLiteral("onboarding_completed"), true}}));
        const QJsonObject stored = m_store->rows(users).first();
        // zip_code, seeded before the upsert, remains, while ai_filter_tier takes the new value.
        QCOMPARE(stored.value(QLatin1String("zip_code")).toString(), QStringLiteral("94110"));
        QCOMPARE(stored.value(QLatin1String("ai_filter_tier")).toString(), QStringLiteral("apple_intelligence"));

        failUsersRequests();
        // A failed upsert returns an error rather than a value.
        QVERIFY(await(m_service->upsertProfileRow(row)).error);
    }

    void signedOutSendsNothing()
    {
        // With no sign-in, writes still yield values and reads answer false or empty. Nothing
        // reaches the store or the reporter.
        QVERIFY(await(m_service->sendHeartbeat(true)).value);
        QVERIFY(await(m_service->setScanPaused(true)).value);
        QVERIFY(await(m_service->publishCapabilities(true, true)).value);
        QVERIFY(await(m_service->publishFilterConfig(QStringLiteral("cloud_ai"), QStringLiteral("balanced"))).value);
        QVERIFY(await(m_service->clearAwayRequests()).value);
        QVERIFY(await(m_service->publishAwayState(true, std::nullopt)).value);
        QVERIFY(await(m_service->setAwayKill(true)).value);
        QCOMPARE(await(m_service->fetchScanPaused()).value, std::optional<bool>(false));
        QCOMPARE(await(m_service->fetchAwayKill()).value, std::optional<bool>(false));
        QVERIFY(!await(m_service->fetchAwayRequests()).value->has_value());
        QVERIFY(!await(m_service->fetchProfile()).value->has_value());
        QVERIFY(!await(m_service->fetchZipCode()).value->has_value());
        QVERIFY(!await(m_service->fetchScanRequestedAt()).value->has_value());
        QVERIFY(!await(m_service->fetchIOSLastOpen()).value->has_value());

        // No users request is made at all, so the service must check for a session before sending.
        QVERIFY(tableRequests(users).isEmpty());
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
    }
};

VELMO_TEST_CLASS(UsersRowOperationsTest)
#include "users_row_operations_test.moc"
