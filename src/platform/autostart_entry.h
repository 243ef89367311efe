#pragma once

#include "foundation/result.h"

#include <QString>

#include <optional>

namespace velmo {

// Launch at login on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/velmo.desktop, that starts this executable.
// Statuses keep the platform's numbers.
class AutostartEntry
{
public:
    enum Status : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    AutostartEntry() = delete;

    static QString folderPath();
    static QString filePath();

    // Absent or Hidden: notRegistered; Exec naming a program that does not
    // exist: notFound; otherwise enabled.
    static int status();
    // Writes the entry for program (by default this executable); a
    // description of the error when it cannot be written.
    static Result<void, QString> install(const QString &program = {});
    // Removes the entry; an absent one is not an error.
    static Result<void, QString> remove();

    // The Exec value that runs program with no arguments: quoted, with the
    // Desktop Entry escapes and "%" doubled.
    static QString execValue(const QString &program);
    // The program an Exec value runs; none when the value does not parse.
    static std::optional<QString> programOf(const QString &execValue);
};

} // namespace velmo
