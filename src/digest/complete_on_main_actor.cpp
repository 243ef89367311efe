/*
 * Runs one own-key completion through completeAndRecordUsage, first checking in debug builds that
 * it runs on the application's main thread.
 */
#include "digest/complete_on_main_actor.h"

#include <QCoreApplication>
#include <QThread>

namespace velmo {

QCoro::Task<ProviderResult<QString>> completeOnMainActor(QString systemPrompt, QString userPrompt,
                                                         ChatProviderPtr provider, CancelToken cancel)
{
    // The check passes when no application object exists yet; otherwise only the main thread
    // passes.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    co_return co_await completeAndRecordUsage(std::move(provider), std::move(systemPrompt), std::move(userPrompt),
                                             std::move(cancel));
}

} // namespace velmo
