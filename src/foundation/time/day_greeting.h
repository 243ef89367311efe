#pragma once

#include <QString>

namespace velmo {

// "Good morning" before noon, "Good afternoon" before 18:00, else
// "Good evening"; hour is the local hour, 0–23.
QString greetingForHour(int hour);

} // namespace velmo
