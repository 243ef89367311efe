/*
 * Classifies a launch by exact or prefix matches on its arguments and builds the log line for the
 * kinds that are not the application; main relies on both before anything else starts.
 */
#include "shell/launch/launch_plan.h"

using namespace Qt::StringLiterals;

namespace velmo {

bool argumentsContainAny(const QStringList &arguments, std::initializer_list<QStringView> flags)
{
    for (const QString &argument : arguments) {
        for (QStringView flag : flags) {
            // Whole-string comparison: "--export-audit=x" matches no flag, and the program path is
            // scanned like any other argument.
            if (argument == flag)
                return true;
        }
    }
    return false;
}

bool isBatchInvocation(const QStringList &arguments)
{
    return argumentsContainAny(arguments, {u"--export-audit", u"--replay-outbound"});
}

bool isCLIUtilLaunch(const QStringList &arguments)
{
    return argumentsContainAny(arguments, {u"--loginitem-reset"});
}

bool isPreviewLaunch(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(u"--preview-"))
            return true;
    }
    return false;
}

// The checks run in priority order, so "velmo --loginitem-reset --preview-x" is a utility launch,
// not a preview.
LaunchKind launchKind(const QStringList &arguments)
{
    if (isBatchInvocation(arguments))
        return LaunchKind::batch;
    if (isCLIUtilLaunch(arguments))
        return LaunchKind::cliUtility;
    if (isPreviewLaunch(arguments))
        return LaunchKind::previewHarness;
    return LaunchKind::application;
}

std::optional<QString> launchPlanLine(LaunchKind kind)
{
    QString name;
    switch (kind) {
    case LaunchKind::cliUtility:
        name = u"CLI utility"_s;
        break;
    case LaunchKind::previewHarness:
        name = u"preview harness"_s;
        break;
    case LaunchKind::application:
    case LaunchKind::batch:
        // Only the utility and preview kinds go on to build a line.
        return std::nullopt;
    }
    return u"LaunchPlan: not the app \u2014 "_s + name + u". No claim, no timer, no polling, no writes."_s;
}

} // namespace velmo
