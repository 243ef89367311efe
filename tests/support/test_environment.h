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

} // namespace velmo::test
