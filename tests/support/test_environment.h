#pragma once

#include <QString>
#include <QStringList>

namespace velmo::test {

// The temporary home every test process runs in. HOME and the XDG folders
// point into it before anything else runs.
QString temporaryHome();

// Hosts other than the loopback that the process tried to reach.
QStringList networkViolations();

// Resets process-wide state between test functions.
void resetProcessState();

// From now on, for the whole process, every public feed (forecast, ZIP
// places, news, publishers' feeds, scoreboards, charts) points at one local
// fake that answers the forecast and ZIP requests with the canned replies and
// everything else with 404. Screen suites turn it on: their views load feeds
// on their own schedule, so no test may leave a feed at its real address. A
// test may point a feed elsewhere; its address is put back before and after
// each test function. Call once the application object exists.
void pointFeedsAtFakes();
// Puts the feeds back on the fake, when pointFeedsAtFakes was called.
void repointFeeds();

} // namespace velmo::test
