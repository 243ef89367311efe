#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velmo {

// The objects that own a live scan timer, process-wide. Two owners (or a
// second running instance) mean scans run twice as often as the cadence says
// and the cloud spend doubles, so arming a timer checks for it. Main thread
// only; an owner is never removed.
class ScanTimerOwners
{
public:
    static ScanTimerOwners &shared();

    void insert(const void *owner) { m_owners.insert(owner); }
    qsizetype count() const { return m_owners.size(); }

private:
    QSet<const void *> m_owners;
};

// The warning to log when more than one scan timer is live: with fewer than
// two owners and no other instance (their process ids), none.
std::optional<QString> secondScanTimerWarning(int cadenceMinutes, const QList<qint32> &otherPids,
                                              const ScanTimerOwners &owners = ScanTimerOwners::shared());

} // namespace velmo
