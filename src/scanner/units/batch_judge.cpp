#include "scanner/units/batch_judge.h"

#include "scanner/units/deadline_race.h"
#include "scanner/logging_p.h"
#include "scanner/scan_constants.h"

#include <QtConcurrent/QtConcurrentMap>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <optional>

namespace velmo {

namespace {

// The entries of one wave, in the order its units finish.
struct WaveResults
{
    QList<JudgedSegment> entries;
};

// A coroutine that runs to its end when called and leaves nothing behind,
// for awaiting what has already finished.
struct Immediate
{
    struct promise_type
    {
        Immediate get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template<typename T>
Immediate takeFinished(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &failure)
{
    try {
        result = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

// The task's result, waited for in an event loop of its own only when it
// has not finished as it started: the heuristics alone never wait, and a
// loop and its wake-up per unit cost a page more than its judging.
template<typename T>
T resultOf(QCoro::Task<T> task)
{
    if (!task.isReady())
        return QCoro::waitFor(std::move(task));
    std::optional<T> result;
    std::exception_ptr failure;
    takeFinished(std::move(task), result, failure);
    if (failure)
        std::rethrow_exception(failure);
    Q_ASSERT(result);
    return *std::move(result);
}

void warnJudgingFailed(const char *what)
{
    if (what)
        qCWarning(lcScanner) << "judging a unit failed:" << what;
    else
        qCWarning(lcScanner) << "judging a unit failed";
}

QCoro::Task<> judgeUnitTask(UnitJudge judge, ActionExtractor extractor, UnitWithContext pair,
                            std::optional<QString> userName, CancelToken token, std::shared_ptr<WaveResults> wave)
{
    try {
        QList<JudgedSegment> entries = co_await judge(std::move(extractor), std::move(pair), std::move(userName),
                                                      std::move(token));
        wave->entries.append(std::move(entries));
    } catch (const std::exception &error) {
        warnJudgingFailed(error.what());
    } catch (...) {
        warnJudgingFailed(nullptr);
    }
}

QCoro::Task<QList<JudgedSegment>> judgeWave(QList<UnitWithContext> pairs, ActionExtractor extractor,
                                            std::optional<QString> userName, UnitJudge judge, CancelToken token)
{
    auto wave = std::make_shared<WaveResults>();
    // Tasks start when made: start every unit first, then wait for each.
    std::vector<QCoro::Task<>> running;
    running.reserve(pairs.size());
    for (const UnitWithContext &pair : pairs)
        running.push_back(judgeUnitTask(judge, extractor, pair, userName, token, wave));
    for (QCoro::Task<> &task : running)
        co_await task;
    co_return std::move(wave->entries);
}

} // namespace

QCoro::Task<QList<JudgedSegment>> judgeBatch(QList<UnitWithContext> pairs,
                                             std::shared_ptr<const ActionExtractor> extractorBox, int waveWidth,
                                             std::optional<QString> userName, UnitJudge judge, CancelToken token)
{
    const ActionExtractor extractor = extractorBox ? *extractorBox : ActionExtractor();
    QList<JudgedSegment> batch;
    const qsizetype width = std::max(waveWidth, 1);
    for (qsizetype start = 0; start < pairs.size(); start += width) {
        const qsizetype length = std::min(width, pairs.size() - start);
        batch.append(co_await judgeWave(pairs.sliced(start, length), extractor, userName, judge, token));
    }
    co_return batch;
}

QCoro::Task<std::optional<QList<JudgedSegment>>> judgeBatchWithDeadline(
    QList<UnitWithContext> pairs, std::shared_ptr<const ActionExtractor> extractorBox,
    std::optional<QString> userName, UnitJudge judge, CancelToken token)
{
    co_return co_await withTimeout<QList<JudgedSegment>>(
        batchTimeout, std::move(token),
        [pairs = std::move(pairs), extractorBox = std::move(extractorBox), userName = std::move(userName),
         judge = std::move(judge)](CancelToken token) {
            return judgeBatch(pairs, extractorBox, aiConcurrency, userName, judge, std::move(token));
        });
}

QList<QList<JudgedSegment>> judgeEachOnWorkers(const QList<UnitWithContext> &pairs, const ActionExtractor &extractor,
                                                const std::optional<QString> &userName, const UnitJudge &judge,
                                                const CancelToken &token)
{
    // Each unit's entries go to its own slot: gathering them in order
    // through a shared, locked list cost the workers more than it saved.
    QList<QList<JudgedSegment>> judged(pairs.size());
    const QList<JudgedSegment> *const first = judged.data();
    QtConcurrent::blockingMap(judged, [&](QList<JudgedSegment> &slot) {
        const UnitWithContext &pair = pairs.at(&slot - first);
        try {
            slot = resultOf(judge(extractor, pair, userName, token));
        } catch (const std::exception &error) {
            warnJudgingFailed(error.what());
        } catch (...) {
            warnJudgingFailed(nullptr);
        }
    });
    return judged;
}

} // namespace velmo
