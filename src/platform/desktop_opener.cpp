/*
 * Chooses the opener every caller uses and hands links to the desktop through QDesktopServices,
 * logging a link that is invalid or that nothing took.
 */
#include "platform/desktop_opener.h"

#include "platform/logging_p.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Set by setInstance and not owned; while it is null, instance returns the function-local
// QtDesktopOpener.
DesktopOpener *installedOpener = nullptr;

} // namespace

DesktopOpener &DesktopOpener::instance()
{
    if (installedOpener)
        return *installedOpener;
    static QtDesktopOpener desktop;
    return desktop;
}

void DesktopOpener::setInstance(DesktopOpener *opener)
{
    installedOpener = opener;
}

bool QtDesktopOpener::openUrl(const QUrl &url)
{
    if (!url.isValid()) {
        qCWarning(lcPlatform) << "not opening an invalid link";
        return false;
    }
    if (QDesktopServices::openUrl(url))
        return true;
    qCWarning(lcPlatform).nospace() << "nothing opened a " << (url.scheme().isEmpty() ? u"plain"_s : url.scheme())
                                    << " link";
    return false;
}

} // namespace velmo
