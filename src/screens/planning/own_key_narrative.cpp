/*
 * Looks up the user's own chat provider and asks it for one narrative, through coroutines in
 * OwnKeyNarrativeRun that report back through private members. Each look-up takes a rising serial,
 * and lookupEnded applies only outcomes at least as new as the last one applied. run sets the
 * running flag before starting and clears it on every path that still has an owner. It emits
 * finished only once a provider was found and asked.
 */
#include "screens/planning/own_key_narrative.h"

#include "ai/chat_provider.h"
#include "foundation/settings/velmo_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace velmo {

struct OwnKeyNarrativeRun
{
    static QCoro::Task<ChatProviderPtr> lookUp(QPointer<OwnKeyNarrative> owner)
    {
        // The serial is taken before awaiting, so the order in which look-ups start decides which
        // one is newest.
        const quint64 serial = ++owner->m_lookupSerial;
        ++owner->m_pendingLookups;
        // The settings are read afresh at each lookup: a switch turned off
        // meanwhile counts. The key itself is read off this thread.
        ChatProviderPtr provider = co_await ownKeyChatProvider(VelmoSettings::load());
        if (owner)
            owner->lookupEnded(serial, provider != nullptr);
        co_return provider;
    }

    static QCoro::Task<> refresh(QPointer<OwnKeyNarrative> owner)
    {
        co_await lookUp(owner);
    }

    static QCoro::Task<> run(QPointer<OwnKeyNarrative> owner, QString systemPrompt, QString userPrompt)
    {
        // The look-up inside a run also updates availability through lookupEnded.
        const ChatProviderPtr provider = co_await lookUp(owner);
        if (!owner)
            co_return;
        if (!provider) {
            owner->setRunning(false);
            co_return;
        }
        const ProviderResult<QString> reply =
            co_await completeAndRecordUsage(provider, std::move(systemPrompt), std::move(userPrompt));
        if (!owner)
            co_return;
        std::optional<QString> narrative;
        // A failed reply leaves the narrative empty of value (nullopt); a successful one is
        // trimmed and may be an empty string.
        if (reply)
            narrative = reply->trimmed();
        owner->setRunning(false);
        emit owner->finished(narrative);
    }
};

OwnKeyNarrative::OwnKeyNarrative(QString systemPrompt, QObject *parent)
    : QObject(parent)
    , m_systemPrompt(std::move(systemPrompt))
{
}

void OwnKeyNarrative::refreshAvailability()
{
    // Dropping the task leaves the coroutine running to its end.
    auto task = OwnKeyNarrativeRun::refresh(QPointer<OwnKeyNarrative>(this));
    Q_UNUSED(task);
}

void OwnKeyNarrative::run(const QString &userPrompt)
{
    // A press while a run is going is ignored.
    if (m_running)
        return;
    setRunning(true);
    auto task = OwnKeyNarrativeRun::run(QPointer<OwnKeyNarrative>(this), m_systemPrompt, userPrompt);
    Q_UNUSED(task);
}

void OwnKeyNarrative::lookupEnded(quint64 serial, bool available)
{
    --m_pendingLookups;
    // An older look-up ending late does not undo a newer one.
    if (serial < m_appliedSerial)
        return;
    m_appliedSerial = serial;
    m_available = available;
    emit availabilityChanged(available);
}

void OwnKeyNarrative::setRunning(bool running)
{
    // runningChanged is emitted only on a real change.
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged(running);
}

} // namespace velmo
