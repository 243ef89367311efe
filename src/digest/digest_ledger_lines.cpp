/*
 * Builds the digest's commitments-due and waiting-on lines. Each function loads its ledger in
 * full, keeps the open entries that qualify at the clock's current time, sorts them stably by date
 * and keeps the first five. Both return nothing rather than an empty list.
 */
#include "digest/digest_ledger_lines.h"

#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/time/clock.h"
#include "foundation/time/relative_time_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr qsizetype maxLedgerLines = 5;
// This is 24 hours in seconds. Any earlier due date also passes the test below, so overdue items
// qualify.
constexpr qint64 dueWindowSeconds = 86400;

std::optional<QStringList> noneWhenEmpty(const QStringList &lines)
{
    return lines.isEmpty() ? std::nullopt : std::optional(lines);
}

} // namespace

std::optional<QStringList> commitmentsDueLines(const VelmoSettings &settings)
{
    if (!settings.commitmentTrackingEnabled)
        return std::nullopt;
    const QDateTime horizon = Clock::current().now().addSecs(dueWindowSeconds);
    QList<Commitment> due;
    for (const Commitment &commitment : CommitmentLedger::loadAll()) {
        // Done and undated commitments are skipped; a due date exactly at the horizon still
        // counts.
        if (!commitment.doneAt && commitment.dueDate && *commitment.dueDate <= horizon)
            due.append(commitment);
    }
    // The sort is stable, so commitments that share a due date keep their ledger order.
    std::stable_sort(due.begin(), due.end(),
                     [](const Commitment &a, const Commitment &b) { return *a.dueDate < *b.dueDate; });
    QStringList lines;
    for (qsizetype i = 0; i < std::min(due.size(), maxLedgerLines); ++i)
        lines.append(due.at(i).text);
    return noneWhenEmpty(lines);
}

std::optional<QStringList> waitingOnLines(const VelmoSettings &settings)
{
    if (!settings.waitingOnEnabled)
        return std::nullopt;
    const QDateTime now = Clock::current().now();
    // For waitingOnHours 48 this is 172800000 ms, and an ask must be strictly older than that to
    // be listed.
    const qint64 thresholdMs = settings.waitingOnHours * 3600 * 1000;
    QList<WaitingOn> waiting;
    for (const WaitingOn &entry : WaitingOnLedger::loadAll()) {
        // Entries with an invalid creation time are dropped before msecsTo is taken, so none of
        // them can pass.
        if (!entry.repliedAt && entry.createdAt.isValid() && entry.createdAt.msecsTo(now) > thresholdMs)
            waiting.append(entry);
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const WaitingOn &a, const WaitingOn &b) { return a.createdAt < b.createdAt; });
    QStringList lines;
    for (qsizetype i = 0; i < std::min(waiting.size(), maxLedgerLines); ++i) {
        const WaitingOn &entry = waiting.at(i);
        // Only a missing name falls through; an empty one is shown as it is.
        const QString name = entry.contact ? *entry.contact : entry.contactHandle.value_or(u"Someone"_s);
        lines.append(name + u" re: "_s + entry.ask + u" — asked "_s + relativeTimeText(entry.createdAt));
    }
    return noneWhenEmpty(lines);
}

} // namespace velmo
