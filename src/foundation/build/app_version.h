#pragma once

#include <QString>
#include <QStringView>

namespace velmo {

// The project version exactly as the build carried it, possibly empty.
QString projectVersion();

// The application version ("0.1.0"), fixed from the project version when the
// program is built; "?" when the build carried none.
QString appVersionString();
// A version text as it is shown and reported: "?" in place of an empty one.
QString appVersionString(QStringView version);

// The release build number ("VELMO_BUILD_NUMBER"); "?" when empty.
QString buildNumberString();
QString buildNumberString(QStringView number);

// The one line that names the running build, for the user and the log:
// "Velmo 0.1.0 (0) · abc1234". Each empty part reads "?".
QString buildIdentityText();
QString buildIdentityText(QStringView version, QStringView number, QStringView sha);

} // namespace velmo
