#pragma once

#include <QString>
#include <QStringView>

namespace velmo {

// The application version ("0.1.0"), fixed from the project version when the
// program is built; "?" when the build carried none.
QString appVersionString();
// A version text as it is shown and reported: "?" in place of an empty one.
QString appVersionString(QStringView version);

} // namespace velmo
