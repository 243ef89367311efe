#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace velmo {

// What a launch of the executable is, decided from its arguments (program
// path first) before anything else runs. Flags match only exactly.
enum class LaunchKind {
    application,    // the tray application, one per user and data folder
    batch,          // "--export-audit" or "--replay-outbound"
    cliUtility,     // "--loginitem-reset": stays idle, touches nothing
    previewHarness, // an argument beginning with "--preview-"
};

// Whether some argument equals one of flags; stops at the first found.
bool argumentsContainAny(const QStringList &arguments, std::initializer_list<QStringView> flags);
bool isBatchInvocation(const QStringList &arguments);
bool isCLIUtilLaunch(const QStringList &arguments);
bool isPreviewLaunch(const QStringList &arguments);

// Batch beats utility, utility beats preview.
LaunchKind launchKind(const QStringList &arguments);

// The line logged for a launch that is not the application:
// "LaunchPlan: not the app — CLI utility. No claim, ..."; none for the
// application and batch jobs.
std::optional<QString> launchPlanLine(LaunchKind kind);

} // namespace velmo
