#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmo {

// Why a scan ended with an error, for decisions that depend on it; the
// message is only for people.
enum class ScanErrorReason {
    // A failure or refusal other than those below.
    other,
    // The Messages database could not be opened, so nothing was read.
    messagesUnreadable,
};

// What a scan reports back to the application state. Never stored.
struct ScanResult
{
    // Messages in the units this scan took up; units handled by an earlier
    // scan are not counted.
    int messagesRead = 0;
    int itemsInserted = 0;
    // Judged candidates that did not become items.
    int itemsFiltered = 0;
    // No user was signed in: the scan reads and counts, but judges and
    // writes nothing.
    bool dryRun = false;
    // The row id this scan stored as its cursor.
    std::optional<qint64> newCursor;
    // Why the scan was refused or failed.
    std::optional<QString> errorMessage;
    // What kind of error errorMessage tells; meaningless without one.
    ScanErrorReason errorReason = ScanErrorReason::other;
    // The day's tokens had passed the backstop, so cloud judgment was skipped.
    bool budgetFallback = false;

    // The start of a scan: counts 0, dryRun when there is no user.
    static ScanResult started(bool dryRun);
    // A scan that never ran (one already running, the database unreadable).
    static ScanResult refused(const QString &message, ScanErrorReason reason = ScanErrorReason::other);

    // The result as one line: the error; else for a dry run "Read N
    // message(s) — sign in to sync them."; else "No new items." or "Synced N
    // new item(s)."
    QString summaryText() const;

    friend bool operator==(const ScanResult &, const ScanResult &) = default;
};

} // namespace velmo
