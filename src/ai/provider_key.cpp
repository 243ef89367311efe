#include "ai/provider_key.h"

#include "ai/cloud_provider_kit.h"
#include "foundation/debug_log.h"
#include "foundation/time/clock.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroSignal>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

ProviderKey::Read readStoredKey(AIProvider provider)
{
    const CloudProviderKit::StoredKey stored = CloudProviderKit::storedKey(provider);
    switch (stored.status) {
    case CloudProviderKit::StoredKey::Status::found:
        return {ProviderKey::Status::found, stored.key};
    case CloudProviderKit::StoredKey::Status::absent:
        return {ProviderKey::Status::absent, {}};
    case CloudProviderKit::StoredKey::Status::unanswered:
        break;
    }
    return {ProviderKey::Status::unanswered, {}};
}

} // namespace

ProviderKey::ProviderKey(AIProvider provider, std::chrono::milliseconds deadline)
    : m_provider(provider)
    , m_deadline(deadline)
{
}

ProviderKey::~ProviderKey() = default;

std::shared_ptr<ProviderKey> ProviderKey::stored(AIProvider provider, std::chrono::milliseconds deadline)
{
    return std::shared_ptr<ProviderKey>(new ProviderKey(provider, deadline));
}

std::shared_ptr<ProviderKey> ProviderKey::given(AIProvider provider, const QString &key)
{
    std::shared_ptr<ProviderKey> made(new ProviderKey(provider, defaultDeadline));
    made->m_started = true;
    made->m_answer = key.isEmpty() ? Read{Status::absent, {}} : Read{Status::found, key};
    return made;
}

QCoro::Task<ProviderKey::Read> ProviderKey::read()
{
    if (!m_started)
        start();
    while (!m_answer)
        co_await qCoro(this, &ProviderKey::settled);
    // A copy: the task moves what it is given, and the answer is for every
    // caller of the run.
    Read answer = *m_answer;
    co_return answer;
}

void ProviderKey::start()
{
    m_started = true;
    // A worker that outlives the deadline (or this object) finishes on its
    // own; its answer then goes nowhere.
    connect(&m_watcher, &QFutureWatcher<Read>::finished, this, [this] { settle(m_watcher.result()); });
    m_watcher.setFuture(QtConcurrent::run([provider = m_provider] { return readStoredKey(provider); }));
    m_timer = Clock::current().createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, [this] { settle({Status::unanswered, {}}); });
    m_timer->start(m_deadline, false);
}

void ProviderKey::settle(const Read &read)
{
    if (m_answer)
        return;
    // A waiter resumed by the signal may drop the last other reference.
    const std::shared_ptr<ProviderKey> keep = shared_from_this();
    m_answer = read;
    if (m_timer)
        m_timer->stop();
    if (read.status == Status::unanswered)
        debugLog(u"⚠️ The "_s + rawValue(m_provider)
                 + u" key could not be read: the keychain did not answer in time. Own-key calls wait for the next "
                   u"run."_s);
    emit settled();
}

} // namespace velmo
