/*
 * Detects requests the user made of someone else in sent texts and keeps them in a delegation
 * ledger through ledger_store. detect trims and length-checks the text. detectRequest then tries
 * requestPhrases in order, skipping a phrase whose next word is in nonRequestWords. It falls back
 * to "please " followed by a verb from pleaseVerbs. ingest adds new guids much as the commitment
 * ledger does. setCompletedDate, clearCompletedDate and remove are each one load, change and save.
 */
#include "extraction/ledgers/delegation.h"

#include "extraction/ledgers/ledger_store_p.h"
#include "extraction/ledgers/ledger_text_p.h"
#include "extraction/outbound/sent_text_parsing.h"
#include "extraction/text/text_terms.h"

#include <QSet>

#include <array>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Texts longer than this many characters are never scanned.
constexpr qsizetype longestSentText = 600;
// Task text is capped at this many characters plus an ellipsis.
constexpr qsizetype longestTask = 120;

// Every phrase is lower case and ends in a space. The first phrase that yields a usable task wins.
constexpr std::array<QStringView, 13> requestPhrases{
    u"i need you to ", u"i'd like you to ", u"i need u to ", u"can you please ", u"could you please ",
    u"would you please ", u"can you ", u"could you ", u"would you ", u"will you ",
    u"can u ", u"could u ", u"are you able to ",
};

// First words that make a request phrase mean something else ("can you
// believe").
const QSet<QString> &nonRequestWords()
{
    // "Can you believe it" gives the rest "believe it", whose first word is listed here, so that
    // phrase is skipped.
    static const QSet<QString> words{u"make"_s, u"come"_s, u"be"_s,     u"hear"_s,   u"see"_s,      u"believe"_s,
                                     u"imagine"_s, u"guess"_s, u"even"_s, u"still"_s, u"really"_s, u"just"_s,
                                     u"tell"_s, u"remember"_s, u"think"_s, u"know"_s};
    return words;
}

// Verbs that make "please ..." a request.
const QSet<QString> &pleaseVerbs()
{
    // The "please" fallback is taken only when the word after it is one of these.
    static const QSet<QString> verbs{
        u"send"_s,     u"call"_s,   u"pick"_s,     u"grab"_s,       u"handle"_s,  u"take"_s,     u"deal"_s,
        u"follow"_s,   u"schedule"_s, u"book"_s,   u"order"_s,      u"get"_s,     u"fix"_s,      u"check"_s,
        u"confirm"_s,  u"set"_s,    u"reach"_s,    u"email"_s,      u"text"_s,    u"drop"_s,     u"bring"_s,
        u"finish"_s,   u"finalize"_s, u"submit"_s, u"pay"_s,        u"sign"_s,    u"review"_s,   u"forward"_s,
        u"update"_s,   u"arrange"_s, u"coordinate"_s, u"prep"_s,    u"prepare"_s, u"buy"_s,      u"return"_s,
        u"cancel"_s,   u"reschedule"_s,
    };
    return verbs;
}

QString key()
{
    return QString::fromLatin1(Delegation::storageKey);
}

QString firstWord(const QString &text)
{
    const QStringList pieces = ledger_text::spacePieces(text);
    // No pieces give an empty word, which is in neither set.
    return pieces.isEmpty() ? QString() : text::lowercased(pieces.first());
}

// A text with its ASCII letters lowered, or none when it holds anything
// but ASCII.
std::optional<QString> asciiLowered(const QString &text)
{
    QString lowered = text;
    for (QChar &c : lowered) {
        // One non-ASCII character sends the whole text to Qt's case-blind search instead.
        if (c.unicode() >= 0x80)
            return std::nullopt;
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lowered;
}

// A text searched case-blind for lower-case ASCII phrases. Most sent texts
// are ASCII, where that is a plain search of the text lowered once, far
// cheaper than Qt's case-blind search for each phrase.
class CaseBlindText
{
public:
    explicit CaseBlindText(const QString &text)
        : m_text(text)
        , m_lowered(asciiLowered(text))
    {
    }

    // The sentence after the first occurrence of phrase, or none.
    std::optional<QString> sentenceAfter(QStringView phrase) const
    {
        // An index found in the lowered copy is valid in m_text, because only ASCII letters were
        // changed one for one.
        const qsizetype at = m_lowered ? m_lowered->indexOf(phrase) : m_text.indexOf(phrase, 0, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        // The text after the phrase goes to cutAtSentenceEnd.
        return cutAtSentenceEnd(m_text.mid(at + phrase.size()));
    }

private:
    // This is a reference: a CaseBlindText must not outlive the string it was built from.
    // detectRequest keeps it on the stack beside that string.
    const QString &m_text;
    std::optional<QString> m_lowered;
};

// When the id is not found, nothing is saved.
template<typename Change>
void changeEntry(const QUuid &id, Change change)
{
    QList<Delegation> ledger = Delegation::loadAll();
    const auto entry =
        std::find_if(ledger.begin(), ledger.end(), [&id](const Delegation &d) { return d.id == id; });
    if (entry == ledger.end())
        return;
    change(*entry);
    Delegation::saveAll(std::move(ledger));
}

} // namespace

std::optional<QString> cleanRequestedTask(const QString &text)
{
    QString task = ledger_text::trimmedOf(text, u" ,.?!;:");
    // 7 is the length of "please ", so "please send the deck" becomes "Send the deck".
    if (text::lowercased(task).startsWith(u"please "))
        task = task.mid(7);
    task = text::trimmedOfSpaces(task);
    // Below two words or four characters, the result is none, the same floor used for promises.
    if (ledger_text::spacePieces(task).size() < 2 || text::characterCount(task) < 4)
        return std::nullopt;
    return ledger_text::capitalizedFirst(ledger_text::cappedWithEllipsis(task, longestTask));
}

std::optional<QString> Delegation::detectRequest(const QString &trimmedText)
{
    const CaseBlindText text(trimmedText);
    for (const QStringView phrase : requestPhrases) {
        const std::optional<QString> rest = text.sentenceAfter(phrase);
        // A phrase whose cleaned task is too short falls through to the next phrase.
        if (!rest || nonRequestWords().contains(firstWord(*rest)))
            continue;
        if (std::optional<QString> task = cleanRequestedTask(*rest))
            return task;
    }
    const std::optional<QString> rest = text.sentenceAfter(u"please ");
    // The please branch returns its cleaned result directly, which may be none.
    if (rest && pleaseVerbs().contains(firstWord(*rest)))
        return cleanRequestedTask(*rest);
    return std::nullopt;
}

std::optional<Delegation::Detected> Delegation::detect(const QString &text)
{
    const QString trimmed = text::trimmed(text);
    if (trimmed.isEmpty() || text::characterCount(trimmed) > longestSentText)
        return std::nullopt;
    std::optional<QString> task = detectRequest(trimmed);
    if (!task)
        return std::nullopt;
    // The delegatee is read from the start of the whole trimmed text.
    return Detected{*std::move(task), leadingAddresseeName(trimmed)};
}

QList<Delegation> Delegation::loadAll()
{
    return ledger_store::load<Delegation>(key());
}

void Delegation::saveAll(QList<Delegation> delegations)
{
    ledger_store::save(key(), std::move(delegations));
}

namespace {

// Adds what detected(i) finds in each message whose guid the ledger lacks.
template<typename Detect>
void ingest(const QList<OutboundMessage> &messages, Detect detected)
{
    // There is no empty-batch check here: an empty batch loads the ledger but never saves.
    QList<Delegation> ledger = Delegation::loadAll();
    QSet<QString> known;
    for (const Delegation &entry : std::as_const(ledger))
        known.insert(entry.sourceGUID);
    bool added = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const OutboundMessage &message = messages.at(i);
        if (known.contains(message.guid))
            continue;
        std::optional<Delegation::Detected> found = detected(i);
        if (!found)
            continue;
        Delegation entry;
        entry.id = QUuid::createUuid();
        entry.sourceGUID = message.guid;
        entry.task = std::move(found->task);
        entry.delegatee = std::move(found->delegatee);
        // The handle comes from the message, while the delegatee name comes from the text.
        entry.delegateeHandle = message.recipientHandle;
        entry.createdAt = message.date;
        ledger.append(std::move(entry));
        added = true;
    }
    if (added)
        Delegation::saveAll(std::move(ledger));
}

} // namespace

void Delegation::ingestOutbound(const QList<OutboundMessage> &messages)
{
    ingest(messages, [&messages](qsizetype i) { return detect(messages.at(i).text); });
}

void Delegation::ingestOutbound(const QList<OutboundMessage> &messages, const QList<std::optional<Detected>> &found)
{
    // The two lists are index-aligned; this is checked only where Q_ASSERT is active.
    Q_ASSERT(found.size() == messages.size());
    ingest(messages, [&found](qsizetype i) { return found.at(i); });
}

void Delegation::setCompletedDate(const QUuid &id, const QDateTime &date)
{
    // Setting the date replaces any earlier one.
    changeEntry(id, [&date](Delegation &entry) { entry.doneAt = date; });
}

void Delegation::clearCompletedDate(const QUuid &id)
{
    changeEntry(id, [](Delegation &entry) { entry.doneAt.reset(); });
}

void Delegation::remove(const QUuid &id)
{
    QList<Delegation> ledger = loadAll();
    // The list is saved even when no entry had this id, which re-sorts and re-caps the stored
    // list.
    ledger.removeIf([&id](const Delegation &entry) { return entry.id == id; });
    saveAll(std::move(ledger));
}

} // namespace velmo
