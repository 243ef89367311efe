/*
 * Measures the seven days before a moment across delegations, waiting-ons and commitments. Caught
 * counts items created in the window. Slipped lists open items that have stalled or passed their
 * due date, whatever their age. Kept lists items closed in the window, and closed is its size.
 * promptText renders the recap as plain lines for a narrative, and the hash overloads cover every
 * field.
 */
#include "screens/planning/weekly_recap.h"

#include "extraction/ledgers/stall_rule.h"

#include <QHashFunctions>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

RecapItem item(const Delegation &delegation)
{
    // The name falls back from the delegatee to the handle to "Someone"; a commitment's recipient
    // passes through unchanged and may be missing.
    return {delegation.task, delegation.delegatee.value_or(delegation.delegateeHandle.value_or(u"Someone"_s)),
            u"delegation"_s};
}

RecapItem item(const WaitingOn &waiting)
{
    return {waiting.ask, waiting.contact.value_or(waiting.contactHandle.value_or(u"Someone"_s)), u"waiting"_s};
}

RecapItem item(const Commitment &commitment)
{
    return {commitment.text, commitment.recipient, u"commitment"_s};
}

} // namespace

WeeklyRecap WeeklyRecap::build(const QList<Delegation> &delegations, const QList<WaitingOn> &waitingOns,
                               const QList<Commitment> &commitments, const QDateTime &now)
{
    WeeklyRecap recap;
    recap.since = now.addSecs(-windowSeconds);
    // A date after now (a clock moved back) is outside.
    const auto inWindow = [&](const std::optional<QDateTime> &date) {
        return date && *date >= recap.since && *date <= now;
    };

    for (const Delegation &delegation : delegations) {
        // The bool adds 0 or 1.
        recap.caught += inWindow(delegation.createdAt);
        // Slipping ignores the window: an open delegation from months ago is listed if isStalled
        // says so.
        if (!delegation.doneAt && isStalled(delegation.createdAt, now))
            recap.slipped.append(item(delegation));
    }
    for (const WaitingOn &waiting : waitingOns) {
        recap.caught += inWindow(waiting.createdAt);
        if (!waiting.repliedAt && isStalled(waiting.createdAt, now))
            recap.slipped.append(item(waiting));
    }
    for (const Commitment &commitment : commitments) {
        recap.caught += inWindow(commitment.createdAt);
        // Commitments slip on the due date alone, once it is strictly before now.
        if (!commitment.doneAt && commitment.dueDate && *commitment.dueDate < now)
            recap.slipped.append(item(commitment));
    }

    // Kept depends only on the close date. A delegation created ten days ago and done two days ago
    // is kept and closed, but not caught.
    for (const Delegation &delegation : delegations) {
        if (inWindow(delegation.doneAt))
            recap.kept.append(item(delegation));
    }
    for (const WaitingOn &waiting : waitingOns) {
        if (inWindow(waiting.repliedAt))
            recap.kept.append(item(waiting));
    }
    for (const Commitment &commitment : commitments) {
        if (inWindow(commitment.doneAt))
            recap.kept.append(item(commitment));
    }
    recap.closed = recap.kept.size();
    return recap;
}

QString WeeklyRecap::promptText(const WeeklyRecap &recap)
{
    QStringList lines{u"This past week: caught %1, closed %2."_s.arg(recap.caught).arg(recap.closed)};
    if (recap.slipped.isEmpty()) {
        lines.append(u"Slipped: (nothing)"_s);
    } else {
        lines.append(u"Slipped (still open):"_s);
        for (const RecapItem &slipped : recap.slipped)
            lines.append(u"- ["_s + slipped.kind + u"] "_s + slipped.text
                         + (slipped.who ? u" \u2014 "_s + *slipped.who : QString()));
    }
    if (!recap.kept.isEmpty()) {
        lines.append(QString());
        lines.append(u"Closed this week:"_s);
        // first() needs a count no larger than the list, hence the min. With 20 kept items, the
        // header still says closed 20 but only 12 lines follow.
        for (const RecapItem &kept : recap.kept.first(std::min(recap.kept.size(), promptKeptLimit)))
            lines.append(u"- "_s + kept.text);
    }
    return lines.join(u'\n');
}

size_t qHash(const RecapItem &item, size_t seed)
{
    // has_value is hashed so that a missing name and an empty one differ.
    return qHashMulti(seed, item.text, item.who.value_or(QString()), item.who.has_value(), item.kind);
}

size_t qHash(const WeeklyRecap &recap, size_t seed)
{
    return qHashMulti(seed, recap.since, recap.caught, recap.closed,
                      qHashRange(recap.slipped.cbegin(), recap.slipped.cend()),
                      qHashRange(recap.kept.cbegin(), recap.kept.cend()));
}

} // namespace velmo
