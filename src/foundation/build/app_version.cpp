/*
 * Formats the version, build number and commit identity for display, with each empty part turned
 * into "?" by orQuestionMark. The version is fixed at compile time. The build number and commit
 * come from build_settings, where environment variables can replace them.
 */
#include "foundation/build/app_version.h"

#include "foundation/build/build_settings.h"
#include "foundation/build/build_values_p.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

QString orQuestionMark(QStringView text)
{
    return text.isEmpty() ? u"?"_s : text.toString();
}

} // namespace

QString projectVersion()
{
    return QStringLiteral(VELMO_APP_VERSION);
}

QString appVersionString()
{
    return appVersionString(QStringLiteral(VELMO_APP_VERSION));
}

QString appVersionString(QStringView version)
{
    return orQuestionMark(version);
}

QString buildNumberString()
{
    return buildNumberString(buildNumber());
}

QString buildNumberString(QStringView number)
{
    return orQuestionMark(number);
}

QString buildIdentityText()
{
    return buildIdentityText(appVersionString(), buildNumberString(), buildSha());
}

QString buildIdentityText(QStringView version, QStringView number, QStringView sha)
{
    // Example: version "1.2", empty number and sha "abc" give "Velmo 1.2 (?) · abc".
    return u"Velmo "_s + appVersionString(version) + u" ("_s + buildNumberString(number) + u") \u00B7 "_s
        + orQuestionMark(sha);
}

} // namespace velmo
