/*
 * Backs CancelToken with one shared QObject holding an atomic flag. cancel sets the flag and emits
 * tripped only on its first call, and onCancel either runs the callback at once or connects it
 * single-shot to that signal.
 */
#include "foundation/cancel_token.h"

namespace velmo {

class CancelToken::State : public QObject
{
    Q_OBJECT
public:
    std::atomic_bool cancelled = false;

signals:
    void tripped();
};

CancelToken::CancelToken() : d(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    if (d->cancelled.exchange(true))
        return;
    emit d->tripped();
}

bool CancelToken::isCancelled() const
{
    return d->cancelled;
}

QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> fn) const
{
    if (d->cancelled) {
        fn();
        return {};
    }
    return QObject::connect(d.get(), &State::tripped, context, std::move(fn), Qt::SingleShotConnection);
}

} // namespace velmo

#include "cancel_token.moc"
