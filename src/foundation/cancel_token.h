#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace velmo {

// A cancellation flag shared by every copy: a batch trips it at its deadline
// and each judgment it was handed stops sending requests and aborts the one in
// flight. Copies are cheap and are passed by value into coroutines.
// Made, tripped and listened to on the main thread. A copy handed to work on
// a worker may be read and dropped there: the flag is atomic, and the object
// behind the copies takes no events.
class CancelToken
{
public:
    CancelToken();

    // Trips every copy; the first call runs the callbacks, later calls do nothing.
    void cancel() const;
    bool isCancelled() const;

    // Calls fn once when the token trips, or at once if it already has. The
    // callback is dropped with context. Disconnect the result when the work
    // it would abort is over.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> fn) const;

private:
    class State;
    std::shared_ptr<State> d;
};

} // namespace velmo
