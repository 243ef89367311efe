#pragma once

namespace velmo {

// How long a blocking call to a desktop or system service waits for its
// answer: ample for a busy bus, yet a service that never answers does not
// hold its caller for long.
inline constexpr int dbusCallTimeoutMs = 5000;

} // namespace velmo
