#pragma once

#include <QScopeGuard>
#include <QtGlobal>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace velmo {

// Splits the rowids first..last into `parts` spans and reads them at once:
// read(part, spanFirst, spanLast) for each, the caller's thread taking the
// first span and threads of their own the others. Not a pool's threads: a
// pool could be full of tasks waiting for these very reads. A thread that
// cannot start leaves its span to the caller.
template<typename Read>
void readRowSpansAtOnce(qint64 first, qint64 last, qint64 parts, const Read &read)
{
    const qint64 spanRows = (last - first) / parts + 1;
    const auto readSpan = [&](qint64 part) {
        const qint64 spanFirst = first + part * spanRows;
        read(part, spanFirst, std::min(last, spanFirst + spanRows - 1));
    };
    std::vector<std::thread> others;
    // However the caller's span ends, the others end before what they read
    // into does.
    const auto joined = qScopeGuard([&others] {
        for (std::thread &other : others)
            other.join();
    });
    for (qint64 part = 1; part < parts; ++part) {
        try {
            others.emplace_back(readSpan, part);
        } catch (const std::system_error &) {
            readSpan(part);
        }
    }
    readSpan(0);
}

} // namespace velmo
