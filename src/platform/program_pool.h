#pragma once

class QThreadPool;

namespace velmo {

// The small thread pool that external programs (osascript, pmset) run on,
// apart from the global pool: a few programs that hang must not starve the
// background reads that share it. Each program there has its own time limit.
QThreadPool &programPool();

} // namespace velmo
