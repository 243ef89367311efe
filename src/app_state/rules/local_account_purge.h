#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

class DefaultsStore;

// Removing what this machine keeps of an account when the user signs out or
// deletes it. The settings record, the keychain and the backend are handled
// by the callers.

// The per-account keys of the standard defaults, in the order they go.
QStringList perAccountDefaultsKeys();
// The app-group key that goes with them.
inline constexpr auto widgetSnapshotKey = "widget.snapshot.v1";

// Removes the per-account keys and the app-group key, then writes one debug
// line naming the reason and how many keys each list holds.
void purgeLocalAccountData(const QString &reason);

// Runs body over the app-group defaults on a thread of its own ("GroupDefaults."
// + label, 512 KiB stack) and waits for it up to the limit. None when access
// is off or busy, the suite does not open, or the body overran; the last two
// switch app-group access off for the rest of the run. A body that finishes
// late writes only into a box the caller no longer reads. Blocks the caller
// for at most the limit.
std::optional<bool> withGroupDefaults(const QString &label, std::function<bool(DefaultsStore &)> body);

// How withGroupDefaults reaches the suite; tests replace it.
struct GroupDefaultsAccess
{
    static constexpr std::chrono::milliseconds defaultLimit{750};
    static constexpr qsizetype stackSize = 512 * 1024;

    // The suite's store, or nullptr when it cannot be used; by default
    // DefaultsStore::suite(appGroupSuiteName).
    std::function<DefaultsStore *()> openSuite;
    std::chrono::milliseconds limit = defaultLimit;
};
// Replaces the access; none restores the default.
void setGroupDefaultsAccessForTesting(std::optional<GroupDefaultsAccess> access);

} // namespace velmo
