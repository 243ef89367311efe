#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace velmo {

// Waits on a timer of the current clock, so tests move time instead of
// sleeping.
QCoro::Task<> clockSleep(std::chrono::milliseconds interval);

} // namespace velmo
