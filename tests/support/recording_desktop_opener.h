#pragma once

#include "platform/desktop_opener.h"

#include <QList>
#include <QUrl>

namespace velmo::test {

// An opener that records every link and answers what the test set (handled
// by default). Installs itself while it exists.
class RecordingDesktopOpener final : public DesktopOpener
{
public:
    RecordingDesktopOpener() { DesktopOpener::setInstance(this); }
    ~RecordingDesktopOpener() override { DesktopOpener::setInstance(nullptr); }

    void setHandled(bool handled) { m_handled = handled; }
    QList<QUrl> opened() const { return m_opened; }

    bool openUrl(const QUrl &url) override
    {
        m_opened.append(url);
        return m_handled;
    }

private:
    bool m_handled = true;
    QList<QUrl> m_opened;
};

} // namespace velmo::test
