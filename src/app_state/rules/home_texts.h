#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Today's date for the home header, in English whatever the user's language:
// "Monday, March 3" (the clock's time zone).
QString todayHeaderText();

// The widget snapshot's weather symbol for a forecast summary; the first
// matching word group wins ("Thunderstorms and rain" is rain).
QString snapshotWeatherSymbol(const std::optional<QString> &summary);

} // namespace velmo
