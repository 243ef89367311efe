/*
 * Decides, for each away-mode candidate, whether it gets an automatic reply. It runs a fixed chain
 * of gates and records what each gate saw. TraceBuilder keeps one candidate's trace and its first
 * objection. decide sorts candidates oldest first and carries three tallies across them: replies
 * sent in this call, the budget left for senders who are not contacts, and ledger keys answered in
 * this call. Only a send changes those tallies, so later candidates meet caps tightened by earlier
 * sends. Every gate input is rendered as text for the trace.
 */
#include "away/away_gates.h"

#include "foundation/time/clock.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace velmo::AwayMode {

namespace {

using Inputs = QMap<QString, QString>;

// An int argument would match the bool and qint64 overloads equally well. That is why the cap
// constants are cast to qint64 where they are shown.
QString text(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString text(qint64 value)
{
    return QString::number(value);
}

// Two decimals, so the bar 0.7 shows as "0.70".
QString confidenceText(double value)
{
    return QString::number(value, 'f', 2);
}

// Gives fractional seconds, negative when to lies before from.
double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to) / 1000.0;
}

// Appends one entry per gate; after the first gate that objects, the rest are
// recorded as not reached, without inputs.
class TraceBuilder
{
public:
    // Once a reason is held, every later gate is recorded as not reached with empty inputs. m_stop
    // is never overwritten, because that branch returns first.
    void gate(const QString &name, Inputs inputs, std::optional<SkipReason> reason)
    {
        if (m_stop) {
            m_trace.append({name, false, std::nullopt, {}});
            return;
        }
        m_trace.append({name, true, reason ? std::optional(summary(*reason)) : std::nullopt, std::move(inputs)});
        m_stop = reason;
    }

    std::optional<SkipReason> stop() const { return m_stop; }
    // Moves the list out, so it is taken once per candidate, after the last gate.
    QList<GateTrace> takeTrace() { return std::move(m_trace); }

private:
    QList<GateTrace> m_trace;
    std::optional<SkipReason> m_stop;
};

} // namespace

// Negative ages keep their sign: -90 s gives -1.5, truncated to -1, shown as "-1m". -30 s
// truncates to -0 and shows as "0m".
QString formatMinutes(double seconds)
{
    // Adding 0.0 turns a truncated -0 into 0.
    return QString::number(std::trunc(seconds / 60.0) + 0.0, 'f', 0) + u'm';
}

QList<Decision> decide(QList<Candidate> candidates, const DecideInputs &in)
{
    // Sorts decide's own by-value copy, so the caller's list keeps its order.
    sortByNewestInbound(candidates);

    // The zone is fetched once for the whole call and only shapes the HH:mm:ss texts. Every
    // comparison uses the instants themselves.
    const QTimeZone zone = Clock::current().timeZone();
    const auto timeOfDay = [&zone](const QDateTime &moment) {
        return moment.toTimeZone(zone).toString(u"HH:mm:ss"_s);
    };

    qint64 sentThisRun = 0;
    // Clamped at zero: with the cap of 3 and 5 already sent today, the budget is 0, not -2.
    qint64 unknownBudget = std::max<qint64>(0, unknownDailyCap - in.unknownSentToday);
    // Stops two replies in one call to two handles that share a ledger key.
    QSet<QString> seenThisPass;

    QList<Decision> decisions;
    decisions.reserve(candidates.size());
    for (const Candidate &c : std::as_const(candidates)) {
        const bool known = c.isKnownContact();
        const QString key = c.ledgerKey();
        const double age = secondsBetween(c.newestInbound, in.now);
        const QString messageAt = timeOfDay(c.newestInbound);
        const QString nowText = timeOfDay(in.now);
        const QString myLastOutbound = c.userLastOutbound ? timeOfDay(*c.userLastOutbound) : u"none"_s;
        const bool inLedger = in.ledger.contains(key);
        const bool seen = seenThisPass.contains(key);

        TraceBuilder trace;

        // A group needs all three conditions; a replyWorthyVerdict of none counts as not
        // reply-worthy.
        const bool groupPasses = !c.isGroup
            || (in.allowGroupChats && c.allParticipantsKnown && c.replyWorthyVerdict == true);
        trace.gate(u"group"_s,
                   {{u"isGroup"_s, text(c.isGroup)},
                    {u"allowGroupChats"_s, text(in.allowGroupChats)},
                    {u"allParticipantsKnown"_s, text(c.allParticipantsKnown)},
                    {u"isReplyWorthy"_s, text(c.replyWorthyVerdict == true)}},
                   groupPasses ? std::nullopt : std::optional(SkipReason::group));

        trace.gate(u"automated"_s, {{u"isAutomated"_s, text(c.isAutomated)}},
                   c.isAutomated ? std::optional(SkipReason::automated) : std::nullopt);

        // The trace shows the raw contact name, or "nil". The pass test uses the trimmed name
        // through isKnownContact.
        trace.gate(u"inContacts"_s,
                   {{u"resolvedContact"_s, c.resolvedContact.value_or(u"nil"_s)},
                    {u"allowUnknownSenders"_s, text(in.allowUnknownSenders)}},
                   known || in.allowUnknownSenders ? std::nullopt : std::optional(SkipReason::notInContacts));

        std::optional<SkipReason> actionable;
        // filterMiss marks the case where the heuristic calls the text actionable but the scanner
        // left nothing open.
        if (!c.hasActionable)
            actionable = c.heuristicActionable ? SkipReason::filterMiss : SkipReason::notActionable;
        trace.gate(u"actionable"_s,
                   {{u"hasActionable"_s, text(c.hasActionable)},
                    {u"heuristicActionable"_s, text(c.heuristicActionable)},
                    {u"replyWorthyVerdict"_s,
                     c.replyWorthyVerdict ? text(*c.replyWorthyVerdict) : u"not evaluated"_s}},
                   actionable);

        // Known contacts pass whatever their score. An unknown sender with no score fails, and
        // 0.69 fails where 0.70 passes.
        const bool confident = c.topConfidenceValue && *c.topConfidenceValue >= unknownSenderBar;
        trace.gate(u"unknownBar"_s,
                   {{u"topConfidence"_s, c.topConfidenceValue ? confidenceText(*c.topConfidenceValue) : u"none"_s},
                    {u"bar"_s, confidenceText(unknownSenderBar)},
                    {u"isKnownContact"_s, text(known)}},
                   known || confident ? std::nullopt : std::optional(SkipReason::unknownBelowBar));

        // A message exactly as old as the window is already stale: freshness 3600 with age 3600
        // skips.
        trace.gate(u"freshness"_s,
                   {{u"messageAt"_s, messageAt},
                    {u"now"_s, nowText},
                    {u"age"_s, formatMinutes(age)},
                    {u"freshnessWindow"_s, formatMinutes(in.freshness)}},
                   age >= in.freshness ? std::optional(SkipReason::stale) : std::nullopt);

        // Strictly later: an outbound stamped at the same instant as the inbound message does not
        // count as a reply.
        const bool repliedAfter = c.userLastOutbound && *c.userLastOutbound > c.newestInbound;
        trace.gate(u"userAlreadyReplied"_s, {{u"myLastOutbound"_s, myLastOutbound}, {u"messageAt"_s, messageAt}},
                   repliedAfter ? std::optional(SkipReason::userAlreadyReplied) : std::nullopt);

        // Measured back from the sender's message: the user wrote shortly
        // before it, so the conversation is live.
        const std::optional<double> sinceOutbound = c.userLastOutbound
            ? std::optional(secondsBetween(*c.userLastOutbound, c.newestInbound))
            : std::nullopt;
        // This gate follows userAlreadyReplied. An outbound after the message would give a
        // negative sinceOutbound, always under the window, but such candidates have already
        // stopped. ageFromNow is only shown, never tested.
        trace.gate(u"userIsActive"_s,
                   {{u"myLastOutbound"_s, myLastOutbound},
                    {u"messageAt"_s, messageAt},
                    {u"now"_s, nowText},
                    {u"anchor"_s, u"message"_s},
                    {u"ageFromAnchor"_s, sinceOutbound ? formatMinutes(*sinceOutbound) : u"n/a"_s},
                    {u"ageFromNow"_s,
                     c.userLastOutbound ? formatMinutes(secondsBetween(*c.userLastOutbound, in.now)) : u"n/a"_s},
                    {u"window"_s, formatMinutes(in.activeWindow)}},
                   sinceOutbound && *sinceOutbound < in.activeWindow ? std::optional(SkipReason::userIsActive)
                                                                     : std::nullopt);

        // With holdBack at 120 s, a message 90 s old is held; at 120 s it moves on.
        trace.gate(u"holdBack"_s,
                   {{u"messageAt"_s, messageAt},
                    {u"now"_s, nowText},
                    {u"age"_s, formatMinutes(age)},
                    {u"holdBack"_s, formatMinutes(in.holdBack)}},
                   age < in.holdBack ? std::optional(SkipReason::heldBack) : std::nullopt);

        trace.gate(u"ledger"_s,
                   {{u"ledgerKey"_s, key}, {u"inLedger"_s, text(inLedger)}, {u"seenThisPass"_s, text(seen)}},
                   inLedger || seen ? std::optional(SkipReason::alreadyReplied) : std::nullopt);

        // Known contacts ignore this limit; an unknown sender needs at least one reply left in the
        // budget.
        trace.gate(u"unknownCap"_s,
                   {{u"isKnownContact"_s, text(known)},
                    {u"unknownBudgetLeft"_s, text(unknownBudget)},
                    {u"cap"_s, text(qint64(unknownDailyCap))}},
                   known || unknownBudget >= 1 ? std::nullopt : std::optional(SkipReason::unknownDailyLimit));

        // sentThisRun is added because in.sentToday was counted before this call. With dailyCap 10
        // and sentToday 8, two sends here make the third candidate hit the limit. A cap of 0 stops
        // everyone.
        trace.gate(u"dailyCap"_s,
                   {{u"sentToday"_s, text(in.sentToday)},
                    {u"dailyCap"_s, text(in.dailyCap)},
                    {u"remaining"_s, text(std::max<qint64>(0, in.dailyCap - in.sentToday - sentThisRun))}},
                   in.sentToday + sentThisRun < in.dailyCap ? std::nullopt : std::optional(SkipReason::dailyLimit));

        // The same send tally counts against the daily, rolling and window limits at once.
        trace.gate(u"rollingCap"_s,
                   {{u"sentRolling"_s, text(in.sentRolling)},
                    {u"rollingCap"_s, text(in.rollingCap)},
                    {u"rollingDays"_s, text(in.rollingDays)},
                    {u"remaining"_s, text(std::max<qint64>(0, in.rollingCap - in.sentRolling - sentThisRun))}},
                   in.sentRolling + sentThisRun < in.rollingCap ? std::nullopt
                                                                : std::optional(SkipReason::rollingLimit));

        trace.gate(u"windowCeiling"_s,
                   {{u"sentThisWindow"_s, text(in.sentThisWindow)},
                    {u"ceiling"_s, text(qint64(windowCeiling))},
                    {u"remaining"_s, text(std::max<qint64>(0, windowCeiling - in.sentThisWindow - sentThisRun))}},
                   in.sentThisWindow + sentThisRun < windowCeiling ? std::nullopt
                                                                   : std::optional(SkipReason::ceilingReached));

        Decision decision;
        decision.candidate = c;
        if (const std::optional<SkipReason> reason = trace.stop()) {
            decision.outcome = Outcome::skip(*reason);
            // Only actionability, freshness and the stored ledger are checked here; a key already
            // answered earlier in this call still counts as qualifying.
            decision.wouldOtherwiseQualify = (c.hasActionable || c.heuristicActionable) && age < in.freshness
                && !inLedger;
        } else {
            decision.outcome = Outcome::send();
            decision.wouldOtherwiseQualify = true;
            // Tallies change only here, after every gate passed, so a skipped candidate uses no
            // budget.
            ++sentThisRun;
            if (!known)
                --unknownBudget;
            seenThisPass.insert(key);
        }
        decision.trace = trace.takeTrace();
        decisions.append(std::move(decision));
    }
    return decisions;
}

} // namespace velmo::AwayMode
