/*
 * Collects every open task, reminder, delegation, waiting-on and commitment into one flat list of
 * StatusItem values. It then narrows that list to the items that share a topic word with a
 * question, and turns the question and those items into the model's user prompt. gatherOpen reads
 * the live state, the ledgers and the clock, then hands everything to gather, which works from its
 * arguments alone. The question and each item's text plus person pass through the same keywords
 * filter, so both sides are lower-cased, split and stripped of stop words alike.
 */
#include "screens/planning/status_item.h"

#include "app_state/state/app_state.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/stall_rule.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Words shorter than this are never topics, so a two-letter word such as "us" matches nothing.
constexpr qsizetype shortestTopicWord = 3;

// A set, so a word repeated in the text counts once and matching can test overlap directly.
QSet<QString> topicWords(const QString &text)
{
    const QStringList words = StatusItem::keywords(text);
    return QSet<QString>(words.cbegin(), words.cend());
}

} // namespace

QString StatusItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::task: return u"task"_s;
    case Kind::delegation: return u"delegation"_s;
    case Kind::waiting: return u"waiting"_s;
    case Kind::commitment: return u"commitment"_s;
    }
    // Reached only for a value outside the four enumerators; fromRawValue never maps the empty
    // result back to a kind.
    return QString();
}

// Searches by calling rawValue, so the two mappings cannot disagree; a different case such as
// "Task" gives nullopt.
std::optional<StatusItem::Kind> StatusItem::fromRawValue(const QString &raw)
{
    for (Kind kind : {Kind::task, Kind::delegation, Kind::waiting, Kind::commitment}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

const QSet<QString> &StatusItem::stopWords()
{
    // Built once, on first use, and shared by every call. Every entry is lower case because
    // keywords lower-cases words before the lookup. Entries under three characters are already
    // dropped by length, so only the longer ones filter anything.
    static const QSet<QString> words{
        u"the"_s,   u"of"_s,      u"with"_s,    u"where"_s, u"do"_s,   u"does"_s, u"did"_s,  u"things"_s, u"thing"_s,
        u"stand"_s, u"stands"_s,  u"status"_s,  u"whats"_s, u"what"_s, u"is"_s,   u"are"_s,  u"on"_s,     u"for"_s,
        u"how"_s,   u"my"_s,      u"and"_s,     u"to"_s,    u"hows"_s, u"any"_s,  u"update"_s, u"updates"_s,
        u"about"_s, u"re"_s,      u"was"_s,     u"were"_s,  u"been"_s, u"that"_s, u"this"_s};
    return words;
}

QList<StatusItem> StatusItem::gatherOpen(const AppState &state)
{
    // The zone is used only to turn task and reminder dates into rows; the moment passed to gather
    // is read separately below.
    const QTimeZone zone = Clock::current().timeZone();
    QList<UITask> rows;
    for (const VelmoTask &task : state.velmoTasks())
        rows.append(UITask::fromVelmoTask(task, zone));
    for (const EventKitService::AppleReminder &reminder : state.appleReminders())
        rows.append(UITask::fromReminder(reminder, zone));
    // Each ledger is loaded again on every call.
    return gather(rows, Delegation::loadAll(), WaitingOnLedger::loadAll(), CommitmentLedger::loadAll(),
                  Clock::current().now());
}

QList<StatusItem> StatusItem::gather(const QList<UITask> &taskRows, const QList<Delegation> &delegations,
                                     const QList<WaitingOn> &waitingOns, const QList<Commitment> &commitments,
                                     const QDateTime &now)
{
    QList<StatusItem> items;
    // Task rows have no person and are never stalled; when is the row's due date, which may be
    // absent.
    for (const UITask &row : taskRows)
        items.append({Kind::task, row.title, std::nullopt, row.due, false});
    for (const Delegation &delegation : delegations) {
        if (delegation.doneAt)
            continue;
        // The person falls back from the name to the handle to "Someone", so an open delegation
        // always has a who.
        items.append({Kind::delegation, delegation.task,
                      delegation.delegatee.value_or(delegation.delegateeHandle.value_or(u"Someone"_s)),
                      delegation.createdAt, isStalled(delegation.createdAt, now)});
    }
    for (const WaitingOn &waiting : waitingOns) {
        if (waiting.repliedAt)
            continue;
        items.append({Kind::waiting, waiting.ask, waiting.contact.value_or(waiting.contactHandle.value_or(u"Someone"_s)),
                      waiting.createdAt, isStalled(waiting.createdAt, now)});
    }
    // A commitment's when is its due date, or else its creation time. It is stalled only when a
    // due date exists and is strictly before now: with no due date it never stalls, and one due
    // exactly now is not yet stalled.
    for (const Commitment &commitment : commitments) {
        if (commitment.doneAt)
            continue;
        items.append({Kind::commitment, commitment.text, commitment.recipient,
                      commitment.dueDate.value_or(commitment.createdAt),
                      commitment.dueDate && *commitment.dueDate < now});
    }
    return items;
}

QStringList StatusItem::keywords(const QString &text)
{
    QStringList kept;
    // Lower-casing first makes "Noor" and "noor" the same word and lets the stop-word lookup
    // match. For example, "Where do things stand with Noor?" keeps only "noor".
    for (const QString &word : text::letterDigitWords(text::lowercased(text))) {
        if (text::characterCount(word) >= shortestTopicWord && !stopWords().contains(word))
            kept.append(word);
    }
    return kept;
}

QList<StatusItem> StatusItem::matching(const QList<StatusItem> &items, const QString &question)
{
    // A question made only of stop words and short words, such as "how are things?", leaves this
    // set empty, and then every item is returned.
    const QSet<QString> asked = topicWords(question);
    if (asked.isEmpty())
        return items;
    QList<StatusItem> matched;
    for (const StatusItem &item : items) {
        // The space keeps the last word of the text apart from the first word of the person. One
        // shared word is enough for a match.
        if (topicWords(item.text + u' ' + item.who.value_or(QString())).intersects(asked))
            matched.append(item);
    }
    return matched;
}

QString StatusItem::promptContext(const QString &question, const QList<StatusItem> &items)
{
    QStringList lines{u"Question: "_s + question, QString(), u"Open items on this topic:"_s};
    // Sends at most promptItemLimit lines: with 55 items, the first 40 in gather's order are sent
    // and the other 15 are left out.
    for (const StatusItem &item : items.first(std::min(items.size(), promptItemLimit))) {
        QString line = u"- ["_s + rawValue(item.kind) + u"] "_s + item.text;
        // An empty person is treated like no person, so the line does not end in a bare dash.
        if (item.who && !item.who->isEmpty())
            line += u" \u2014 "_s + *item.who;
        if (item.stalled)
            line += u" (STALLED)"_s;
        lines.append(line);
    }
    // The placeholder line tells the model that nothing matched, which the system prompt turns
    // into a "nothing tracked" answer.
    if (items.isEmpty())
        lines.append(u"- (none found)"_s);
    return lines.join(u'\n');
}

size_t qHash(const StatusItem &item, size_t seed)
{
    // Hashes has_value apart from the value, so an absent who and an empty who hash differently,
    // just as the defaulted equality tells them apart.
    return qHashMulti(seed, int(item.kind), item.text, item.who.value_or(QString()), item.who.has_value(),
                      item.when.value_or(QDateTime()), item.stalled);
}

} // namespace velmo
