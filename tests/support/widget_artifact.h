#pragma once

#include <QString>

class QWidget;

namespace velmo::test {

// Saves widget->grab() as <name>.png for a person to look at: under
// $VELMO_TEST_ARTIFACTS (CTest points it into the build tree), else under the
// test's temporary home. Returns the file's path, empty when it could not be
// written. Nothing compares these pictures.
QString saveWidgetArtifact(QWidget *widget, const QString &name);

} // namespace velmo::test
