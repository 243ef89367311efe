#pragma once

#include "backend/auth/auth_client.h"
#include "backend/supabase_service.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <optional>

namespace velmo {

// One subscription to the authentication client's state changes. Every
// change is logged with the facts of its session; a sign-out also checks
// where the stored token came from and is reported. The kinds are kept, in
// order and without bound, until taken. Destroying the feed ends it.
class AuthEventFeed final : public QObject
{
    Q_OBJECT
public:
    using Kind = SupabaseService::AuthEventKind;

    AuthEventFeed(AuthClient *auth, QObject *parent = nullptr);
    ~AuthEventFeed() override;

    // The next kind, waiting for one when none is kept; none once the
    // client is gone and every kind was taken.
    QCoro::Task<std::optional<Kind>> next();
    // The oldest kept kind, without waiting.
    std::optional<Kind> take();
    bool isFinished() const { return m_finished; }

    // "signedOut": the name of a client event as the log prints it.
    static QString eventName(AuthChangeEvent event);
    static Kind kindOf(AuthChangeEvent event);

signals:
    // After the kind was kept.
    void received(velmo::SupabaseService::AuthEventKind kind);
    void finished();

private:
    struct Arrival;

    void wakeConsumer();
    void handle(AuthChangeEvent event, const std::optional<AuthSession> &session);
    void reportSignOut(const std::optional<AuthSession> &session, const QString &expires);

    QPointer<AuthClient> m_auth;
    QList<Kind> m_kinds;
    bool m_finished = false;
    // The coroutine waiting in next(), if any.
    std::coroutine_handle<> m_consumer;
};

} // namespace velmo
