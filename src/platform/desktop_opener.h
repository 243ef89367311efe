#pragma once

#include <QUrl>

namespace velmo {

// Hands a link or a folder to the desktop: a web page, a settings pane, a
// file manager window. Main thread only.
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    // Whether something took the link. A link nothing handles is logged
    // under velmo.platform, with its scheme only (a path can be private).
    virtual bool openUrl(const QUrl &url) = 0;

    // The opener every caller uses: the desktop's unless a test installed
    // another.
    static DesktopOpener &instance();
    // Installs another opener (not owned); nullptr restores the default.
    static void setInstance(DesktopOpener *opener);
};

// QDesktopServices: the desktop's URL handlers and file manager.
class QtDesktopOpener final : public DesktopOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace velmo
