#include "platform/program_pool.h"

#include <QThreadPool>

#include <memory>

namespace velmo {

namespace {

constexpr int programThreads = 2;

QThreadPool *makePool()
{
    auto *pool = new QThreadPool;
    pool->setObjectName(QStringLiteral("velmo.programs"));
    pool->setMaxThreadCount(programThreads);
    return pool;
}

} // namespace

QThreadPool &programPool()
{
    // Lives for the run; every program in it ends within its time limit.
    static const std::unique_ptr<QThreadPool> pool(makePool());
    return *pool;
}

} // namespace velmo
