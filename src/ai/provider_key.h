#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

class ClockTimer;

// The user's own key of one provider for one run (a scan, a digest): read
// from the keychain once, on a worker thread, and shared by every call of
// the run. The Secret Service can take seconds to answer, or wait for an
// unlock prompt: a read that has not answered by the deadline counts as
// unanswered for the rest of the run, which is not the same as having no key.
// Main thread only; callers share it through a shared pointer.
class ProviderKey : public QObject, public std::enable_shared_from_this<ProviderKey>
{
    Q_OBJECT
public:
    enum class Status { found, absent, unanswered };
    struct Read
    {
        Status status = Status::absent;
        QString key; // found: the key as stored

        bool operator==(const Read &) const = default;
    };

    static constexpr std::chrono::milliseconds defaultDeadline{3000};

    // The key stored for provider, read when first asked.
    static std::shared_ptr<ProviderKey> stored(AIProvider provider,
                                               std::chrono::milliseconds deadline = defaultDeadline);
    // A key the caller already holds (a command line's): no keychain read;
    // an empty one is absent.
    static std::shared_ptr<ProviderKey> given(AIProvider provider, const QString &key);

    ~ProviderKey() override;

    AIProvider provider() const { return m_provider; }
    // The answer, starting the read on the first call; every call after it
    // waits for the same answer. At most the deadline after the first call.
    QCoro::Task<Read> read();
    // The answer once there is one.
    std::optional<Read> answer() const { return m_answer; }

signals:
    void settled();

private:
    ProviderKey(AIProvider provider, std::chrono::milliseconds deadline);
    void start();
    void settle(const Read &read);

    AIProvider m_provider;
    std::chrono::milliseconds m_deadline;
    std::optional<Read> m_answer;
    bool m_started = false;
    QFutureWatcher<Read> m_watcher;
    ClockTimer *m_timer = nullptr;
};

} // namespace velmo
