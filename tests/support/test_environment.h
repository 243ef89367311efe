#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velmo::test {

// Points HOME and the XDG folders into a fresh temporary folder named
// after prefix, before Qt or any code under test looks at them. Ends the
// process with status 2 when the folder can't be made.
std::unique_ptr<QTemporaryDir> makeTemporaryHome(const QString &prefix);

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
