#pragma once

namespace velmo {

// The software updater. On Linux updates come from the package manager, so
// the updater never starts, whatever the caller asks for, and a check for
// updates does nothing.
class UpdaterController
{
public:
    explicit UpdaterController(bool startingUpdater);

    // Whether the caller asked for the updater to start.
    bool startRequested() const { return m_startRequested; }
    bool isStarted() const { return false; }
    void checkForUpdates() {}

private:
    bool m_startRequested;
};

} // namespace velmo
