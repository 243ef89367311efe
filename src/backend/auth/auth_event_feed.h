#pragma once

#include "backend/auth/auth_client.h"
#include "backend/supabase_service.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>

namespace velmo {

// One subscription to the authentication client's state changes. Every
// change is logged with the facts of its session; a sign-out also checks
// where the stored token came from and is reported. The kinds are kept, in
// order and without bound, until taken. Any number of coroutines may wait in
// next(); destroying the feed ends every wait with none.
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
    bool isFinished() const { return m_state->finished; }

    // "signedOut": the name of a client event as the log prints it.
    static QString eventName(AuthChangeEvent event);
    static Kind kindOf(AuthChangeEvent event);

signals:
    // After the kind was kept.
    void received(velmo::SupabaseService::AuthEventKind kind);
    void finished();

private:
    struct Arrival;
    // What waiting coroutines touch: they hold it, so it outlives the feed.
    struct State
    {
        QList<Kind> kinds;
        bool finished = false;
        QList<std::coroutine_handle<>> waiters;
    };

    static void wakeWaiters(const std::shared_ptr<State> &state);
    void handle(AuthChangeEvent event, const std::optional<AuthSession> &session);
    void reportSignOut(const std::optional<AuthSession> &session, const QString &expires);

    QPointer<AuthClient> m_auth;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velmo
