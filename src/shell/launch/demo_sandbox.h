#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmo {

// Trying the offline demonstration leaves the system as it was: its settings
// and data folder, keyring items and Qt's own per-user settings are its own
// (keepFilesApart), its calendars and reminder lists live in a folder of the
// run, removed when this object goes (unless VELMO_CALENDARS_DIR already
// names a folder), and it turns on no launch at login. When no such folder
// can be made, the run reaches no calendars until this object goes
// (EventKitService::closeCalendars).
// Outside the offline demonstration it does nothing.
class DemoSandbox
{
public:
    // Whether this run offers the offline demonstration (VELMO_DEMO=1 and
    // no backend address).
    static bool offered();

    // The demonstration's own folders: "demo" inside the settings folder and
    // inside the data folder a run without it uses. They are kept from one
    // demonstration run to the next (a finished onboarding stays finished)
    // and no other run reads them.
    static QString settingsFolder();
    static QString dataFolder();
    // The keyring service of the demonstration's items (provider keys, the
    // session, push credentials): the usual one with ".demo" appended.
    static QString keychainService();

    // When offered(), points Qt's own per-user settings (QtProject.conf, the
    // file dialog's history) and the defaults stores (settings, small state,
    // the debug log, the error queue) at the demonstration's settings folder,
    // the keyring at keychainService() and the data folder (handoff files,
    // traces, the instance lock) at its own. Call first thing in main: a
    // keyring item or store reached before it would stay where it is, and
    // this returns false then; the run must stop.
    static bool keepFilesApart();

    // When offered(), logs where the demonstration's files are (once
    // keepFilesApart has moved them) and, when VELMO_CALENDARS_DIR is unset
    // or empty, points it at a new folder; closes the calendars when the
    // folder cannot be made.
    DemoSandbox();
    ~DemoSandbox();
    DemoSandbox(const DemoSandbox &) = delete;
    DemoSandbox &operator=(const DemoSandbox &) = delete;

    // The run's calendars folder; empty when none was made.
    QString calendarsFolder() const;

private:
    std::unique_ptr<QTemporaryDir> m_calendars;
    bool m_closed = false;
};

} // namespace velmo
