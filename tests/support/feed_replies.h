#pragma once

#include <QByteArray>

namespace velmo::test {

// Canned replies of the public feeds, dated for the test clock's start
// (2026-01-15, UTC).

// Forecast service, current conditions with one day: 31.6 °F, overcast
// (code 3), high 38.4, low 27.5, 20 % rain.
QByteArray forecastCurrentReply();
// Forecast service, seven days from 2026-01-15 (codes 3, 0, 61, 2, 71, 45,
// 95; one null rain chance).
QByteArray forecastDailyReply();
// Forecast service, 48 hours from 2026-01-15T00:00, daylight 07:00 to 17:00.
QByteArray forecastHourlyReply();
// ZIP-code service for 10001: New York City, NY, "40.7484", "-73.9967".
QByteArray zipPlaceReply();

} // namespace velmo::test
