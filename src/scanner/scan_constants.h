#pragma once

#include <chrono>

namespace velmo {

// The scanner's fixed sizes and limits.

// Part of the cursor key and the source type of the scan's log row.
inline constexpr auto scanSourceType = "imessage";
inline constexpr int rawContentMaxLength = 200;
// Units judged at once: bounds the load on the model provider.
inline constexpr int aiConcurrency = 5;
inline constexpr int batchSize = 10;
inline constexpr int batchTimeoutSeconds = 30;
inline constexpr std::chrono::seconds batchTimeout{batchTimeoutSeconds};
// The longest pause between two messages of one thread unit.
inline constexpr double threadWindowSeconds = 300;
inline constexpr int pageSize = 500;
inline constexpr int maxPagesPerScan = 50;
// Pages read ahead of the scan and kept until it reaches them.
inline constexpr int readAheadPageLimit = 4;
// Lines of chat history a unit is judged with.
inline constexpr int threadContextLimit = 25;
// Connections the thread contexts of a scan are read through at once.
inline constexpr int threadContextLanes = 6;

} // namespace velmo
