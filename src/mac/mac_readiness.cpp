/*
 * Works out what keeps the app from scanning reliably and in which order to show it. issues()
 * turns the probe results in Inputs into Issue values, each kind raised at most once. Each Issue
 * carries a severity, a position taken from its kind's declaration order, and the texts to show.
 * The list is sorted by severity and then by position.
 */
#include "mac/mac_readiness.h"

#include "mac/messages/chat_database.h"
#include "platform/access_steps.h"

#include <algorithm>

namespace velmo {

// Lower is more urgent: a missing Messages database alone ranks 0. The final return covers values
// outside the enum.
int MacReadiness::Issue::severity() const
{
    switch (m_kind) {
    case Kind::fdaMissing: return 0;
    case Kind::filterDegraded:
    case Kind::scanStale:
    case Kind::loginItemNeedsApproval: return 1;
    case Kind::loginItemDisabled:
    case Kind::sleepsWhileIdle: return 2;
    }
    return 2;
}

// The enum's declaration order breaks ties between issues of the same severity.
int MacReadiness::Issue::position() const
{
    return static_cast<int>(m_kind);
}

// Each case gives a heading, an explanation and an optional step the user can take.
MacReadiness::Issue::Texts MacReadiness::Issue::texts() const
{
    switch (m_kind) {
    case Kind::fdaMissing:
        return {QStringLiteral("The Messages database isn't readable"),
                QStringLiteral("Velmo can't read Messages, so it hasn't scanned. This is not “all caught up” — "
                               "it's a blind scan. The file may be missing, or your user can't read it or a "
                               "folder above it."),
                AccessSteps::sentence(AccessSteps::messagesDatabase(ChatDatabase::defaultPath()))};
    case Kind::filterDegraded:
        return {QStringLiteral("Cloud filtering is degraded"),
                QStringLiteral("Velmo is still scanning and still catching items — it's using the keyword "
                               "rules for now, which catch less. It resumes on its own."),
                std::nullopt};
    // flag() here is the value of scanStaleExplainedBySleep and picks the asleep wording.
    case Kind::scanStale:
        return {QStringLiteral("Velmo hasn't scanned recently"),
                flag() ? QStringLiteral("Your computer was asleep, so Velmo wasn't scanning. It catches up on "
                                        "wake — nothing is lost.")
                       : QStringLiteral("The usual causes are the computer being asleep, shut down, or Velmo not "
                                        "running — not a network problem."),
                std::nullopt};
    case Kind::loginItemNeedsApproval:
        // Never raised here: only the Mac holds a login item for approval, and
        // an autostart entry never waits, so these texts keep the Mac's words.
        return {QStringLiteral("macOS is holding Velmo's login item"),
                QStringLiteral("Velmo is set to launch at login, but macOS has parked it pending your approval, "
                               "so it will not start after a restart. Turning the toggle here off and on again "
                               "won't release it — it has to be allowed in System Settings."),
                QStringLiteral("System Settings → General → Login Items & Extensions")};
    case Kind::loginItemDisabled:
        return {QStringLiteral("Velmo won't start after a restart"),
                QStringLiteral("Launch at login is off. Velmo only scans while it's running, so after a restart "
                               "nothing reaches your phone until you open it. Nothing is lost — the next scan "
                               "picks up everything since the last one."),
                QStringLiteral("Turn on “Launch Velmo at login” in About & data, below")};
    case Kind::sleepsWhileIdle: {
        // Never raised here: only pmset's settings raise it, and pmset exists
        // only on the Mac, so these texts keep the Mac's words.
        const QString sleepDetail = QStringLiteral(
            "Velmo can't scan while the Mac is asleep. Nothing is lost — it catches up on the next scan after it "
            "wakes — but items won't reach your phone until then.");
        // flag() here is inputs.onBattery, and picks the battery wording and path.
        if (flag())
            return {QStringLiteral("Your Mac sleeps on battery, so overnight scanning stops"), sleepDetail,
                    QStringLiteral("System Settings → Battery → Options → “Prevent automatic sleeping on power "
                                   "adapter when the display is off”")};
        return {QStringLiteral("Your Mac sleeps when idle, so overnight scanning stops"), sleepDetail,
                QStringLiteral("System Settings → Energy Saver → “Prevent automatic sleeping when the display is "
                               "off”")};
    }
    }
    // Reached only for a kind outside the enum; all texts stay empty.
    return {};
}

QList<MacReadiness::Issue> MacReadiness::issues(const Inputs &inputs)
{
    QList<Issue> found;
    // A sleep setting that could not be read (none) raises nothing, and a held keep-awake
    // assertion suppresses the issue.
    if (inputs.sleepsWhileIdle == true && !inputs.keepAwakeHeld)
        found.append(Issue::sleepsWhileIdle(inputs.onBattery));
    // Compared with false so that an unknown login-item state raises nothing.
    if (inputs.loginItemEnabled == false)
        found.append(Issue::loginItemDisabled());
    if (inputs.loginItemNeedsApproval)
        found.append(Issue::loginItemNeedsApproval());
    if (!inputs.fdaGranted)
        found.append(Issue::fdaMissing());
    // Having a value raises the issue; the value itself only chooses the wording.
    if (inputs.scanStaleExplainedBySleep)
        found.append(Issue::scanStale(*inputs.scanStaleExplainedBySleep));
    if (inputs.filterDegradedReason)
        found.append(Issue::filterDegraded(*inputs.filterDegradedReason));
    // std::sort is not stable, but each kind appears at most once and its position is unique, so
    // the order is fully fixed: fdaMissing first, then the severity-1 issues by position.
    std::sort(found.begin(), found.end(), [](const Issue &a, const Issue &b) {
        if (a.severity() != b.severity())
            return a.severity() < b.severity();
        return a.position() < b.position();
    });
    return found;
}

} // namespace velmo
