/*
 * Merges own rows into the reminder rows. Each own title is compared with every reminder title,
 * and own rows that come close enough to any of them are dropped.
 */
#include "app_state/tasks/task_merge.h"

#include "scanner/settling/scan_dedup.h"

#include <vector>

namespace velmo {

QList<UITask> mergeTasksWithoutDuplicates(const QList<UITask> &ownRows, const QList<UITask> &reminderRows)
{
    // Each title is normalised once; the pairs then only compare.
    std::vector<ScanDedup::ComparableTitle> reminders;
    reminders.reserve(size_t(reminderRows.size()));
    for (const UITask &row : reminderRows)
        reminders.emplace_back(row.title);

    // Reminders are never filtered and keep their input order. The own rows that are kept follow
    // in their own order.
    QList<UITask> merged = reminderRows;
    merged.reserve(reminderRows.size() + ownRows.size());
    for (const UITask &row : ownRows) {
        const ScanDedup::ComparableTitle own(row.title);
        bool duplicate = false;
        // An own title that normalises to empty is never taken for a duplicate, so such a row is
        // always kept.
        if (!own.isEmpty()) {
            for (const ScanDedup::ComparableTitle &reminder : reminders) {
                if (ScanDedup::similarAtLeast(own, reminder, taskDuplicateThreshold)) {
                    duplicate = true;
                    break;
                }
            }
        }
        if (!duplicate)
            merged.append(row);
    }
    return merged;
}

} // namespace velmo
