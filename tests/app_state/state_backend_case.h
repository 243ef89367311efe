#pragma once

#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "manual_clock.h"
#include "test_case.h"

#include "app_state/state/app_state.h"
#include "backend/error_reporter.h"
#include "backend/supabase_service.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "records/uuid_text.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace velmo::test {

// The state object over the fake backend's tables (pending_items,
// daily_velmos, users, error_logs, review_outcomes), with any request
// made to fail on demand and a helper that runs a task while moving the
// manual clock over the state's own pauses.
class StateBackendCase : public TestCase
{
protected:
    using Intercept = std::function<std::optional<ScriptedResponse>(const RecordedRequest &)>;

    void setUp() override
    {
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        ErrorReporter::resetShared();
        m_intercept = nullptr;
        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        m_store->defineTable(QStringLiteral("pending_items"), {}, {{QStringLiteral("status"), QStringLiteral("pending")}});
        m_store->defineTable(QStringLiteral("daily_velmos"), {QStringLiteral("user_id"), QStringLiteral("date")});
        m_store->defineTable(QStringLiteral("users"), {QStringLiteral("id")});
        m_store->setOwnerColumn(QStringLiteral("users"), QStringLiteral("id"));
        m_store->defineTable(QStringLiteral("error_logs"));
        m_store->defineTable(QStringLiteral("review_outcomes"));
        m_store->setInterceptor([this](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            return m_intercept ? m_intercept(request) : std::nullopt;
        });
        AppState::Environment environment;
        environment.messagesDatabasePath = QStringLiteral("/nonexistent/chat.db");
        environment.backend = BackendConfiguration{m_auth->url(), QStringLiteral("public-key")};
        m_state = std::make_unique<AppState>(environment);
        m_logMark = debugLogLines().size();
    }

    void tearDown() override
    {
        m_intercept = nullptr;
        m_state.reset();
        // The auth-event listener ends from the event loop once its feed has.
        QCoreApplication::processEvents();
        m_store.reset();
        m_auth.reset();
    }

    // Signs in ann, with a users row, and publishes the session.
    QUuid signIn(const QJsonObject &usersRow = {})
    {
        m_user = m_auth->addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        QJsonObject row = usersRow;
        row.insert(QStringLiteral("id"), uuidText(m_user).toLower());
        m_store->addRows(QStringLiteral("users"), {row});
        QCoro::waitFor(m_state->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass")));
        m_logMark = debugLogLines().size();
        return m_user;
    }

    // Answers every request to the table's path with the method (any when
    // empty) with a 500.
    static Intercept failing(const QString &table, const QByteArray &method = {})
    {
        return [table, method](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(table) && (method.isEmpty() || request.method == method))
                return ScriptedResponse::json(QByteArray(R"({"message":"relation is on fire"})"), 500);
            return std::nullopt;
        };
    }

    // Starts the account action named (the rows of the account tables), over
    // ann@example.com unless named otherwise: sign-in with a password the
    // server refuses or as an unconfirmed newcomer, sign-up as a newcomer,
    // the links with a code that is not ours.
    QCoro::Task<> runAccountOperation(const QString &operation)
    {
        const QUrl foreignLink(QStringLiteral("velmo://login-callback?code=not-ours"));
        const QString ann = QStringLiteral("ann@example.com");
        if (operation == u"signIn")
            return m_state->signIn(ann, QStringLiteral("wrong-pass"));
        if (operation == u"signInUnconfirmed")
            return m_state->signIn(QStringLiteral("new@example.com"), QStringLiteral("secret-pass"));
        if (operation == u"callback")
            return m_state->handleAuthCallback(foreignLink);
        if (operation == u"signUp")
            return m_state->signUp(QStringLiteral("zed@example.com"), QStringLiteral("secret-pass"),
                                   QStringLiteral("Zed"), QStringLiteral("94110"));
        if (operation == u"magicLink")
            return m_state->sendMagicLink(ann);
        if (operation == u"resend")
            return m_state->resendConfirmation(ann);
        if (operation == u"reset")
            return m_state->sendPasswordReset(ann);
        if (operation == u"applyReset")
            return m_state->applyPasswordResetLink(foreignLink);
        if (operation == u"updatePassword")
            return m_state->updatePassword(QStringLiteral("new-secret-pass"));
        if (operation == u"updateAccount")
            return m_state->updateAccount(QStringLiteral("Ann"), QStringLiteral("94110"));
        if (operation == u"deleteAll")
            return m_state->deleteAllData();
        return m_state->deleteAccount();
    }

    // Runs the task to its end; whenever the only thing left is a timer of
    // the given interval, moves the clock over it and counts the pause.
    int runOverPauses(QCoro::Task<> task, std::chrono::milliseconds pause)
    {
        int pauses = 0;
        bool done = false;
        auto watcher = [](QCoro::Task<> inner, bool *flag) -> QCoro::Task<> {
            co_await inner;
            *flag = true;
        }(std::move(task), &done);
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::optional<QDateTime> due = clock().nextDue();
            if (due && clock().now().msecsTo(*due) == pause.count()) {
                clock().advance(pause);
                ++pauses;
            }
        }
        return pauses;
    }

    // The debug log's messages since the last mark, without time stamps.
    QStringList newLog() const
    {
        QStringList messages;
        for (const QString &line : debugLogLines().mid(m_logMark))
            messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
        return messages;
    }

    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<AppState> m_state;
    Intercept m_intercept;
    QUuid m_user;
    qsizetype m_logMark = 0;
};

} // namespace velmo::test
