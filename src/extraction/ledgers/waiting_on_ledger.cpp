#include "extraction/ledgers/waiting_on_ledger.h"

#include "backend/supabase_service.h"
#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/ledger_store_p.h"
#include "extraction/ledgers/ledger_text_p.h"
#include "extraction/outbound/sent_text_parsing.h"
#include "extraction/text/text_terms.h"
#include "mac/messages/contact_resolver.h"

#include <QSet>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr qsizetype longestSentText = 600;
constexpr qsizetype longestAsk = 140;
constexpr qsizetype longestEvidence = 200;

constexpr std::array<QStringView, 23> followUpPhrases{
    u"let me know",   u"any update",      u"any word",      u"any news",      u"get back to me",
    u"following up",  u"circling back",   u"checking in",   u"when can you",  u"when will you",
    u"do you have",   u"did you",         u"have you",      u"could you send", u"can you send",
    u"send me",       u"send over",       u"what's the",    u"what is the",   u"how much",
    u"waiting on",    u"waiting to hear", u"any chance you",
};

QString key()
{
    return QString::fromLatin1(WaitingOnLedger::storageKey);
}

// Whether handle's phone key (its last 10 number characters, all of them
// when fewer) is key. Runs for every ask on every inbound unit, so it builds
// no string.
bool hasPhoneKey(const QString &handle, const QList<uint> &key)
{
    constexpr qsizetype keyLength = 10;
    qsizetype seen = 0;
    for (qsizetype i = handle.size(); i > 0 && seen < keyLength;) {
        char32_t c = handle.at(--i).unicode();
        if (QChar::isLowSurrogate(c) && i > 0 && handle.at(i - 1).isHighSurrogate())
            c = QChar::surrogateToUcs4(handle.at(--i), QChar(char16_t(c)));
        if (!QChar::isNumber(c))
            continue;
        if (seen == key.size() || c != key.at(key.size() - 1 - seen))
            return false;
        ++seen;
    }
    return seen == key.size();
}

// The handle a reply came from, in both the forms it can match.
struct ReplyHandle
{
    QString exact;
    QList<uint> number;

    explicit ReplyHandle(const QString &handle)
        : exact(handle)
        , number(normalizePhoneNumber(handle).toUcs4())
    {
    }

    bool matches(const QString &contactHandle) const
    {
        if (contactHandle == exact)
            return true;
        // Handles without digits (e-mail addresses) all reduce to the empty
        // number, which would tie every such contact to every other.
        return !number.isEmpty() && hasPhoneKey(contactHandle, number);
    }
};

// Closes the open asks the reply answers; whether any was closed.
bool applyReply(QList<WaitingOn> &ledger, const ReplyHandle &handle, const QDateTime &date)
{
    bool marked = false;
    for (WaitingOn &entry : ledger) {
        if (entry.repliedAt || entry.createdAt > date || !entry.contactHandle || !handle.matches(*entry.contactHandle))
            continue;
        entry.repliedAt = date;
        marked = true;
    }
    return marked;
}

bool hasHandle(const WaitingOnLedger::Replies &replies)
{
    return std::any_of(replies.cbegin(), replies.cend(),
                       [](const auto &reply) { return reply.first && !reply.first->isEmpty(); });
}

// Marks the asks the replies answer, in order; whether any was closed.
bool applyReplies(QList<WaitingOn> &ledger, const WaitingOnLedger::Replies &replies)
{
    bool marked = false;
    for (const auto &[handle, date] : replies) {
        if (handle && !handle->isEmpty())
            marked = applyReply(ledger, ReplyHandle(*handle), date) || marked;
    }
    return marked;
}

} // namespace

QList<WaitingOn> WaitingOnLedger::loadAll()
{
    return ledger_store::load<WaitingOn>(key());
}

void WaitingOnLedger::saveAll(QList<WaitingOn> entries)
{
    ledger_store::save(key(), std::move(entries));
}

QString WaitingOnLedger::askText(const QString &trimmedText)
{
    const qsizetype question = trimmedText.indexOf(u'?');
    QString piece = question >= 0 ? trimmedText.left(question + 1) : cutAtSentenceEnd(trimmedText);
    if (piece.contains(u',') && leadingAddresseeName(trimmedText))
        piece = piece.mid(piece.indexOf(u',') + 1);
    piece = ledger_text::trimmedOf(piece, u" ,.;:");
    piece = ledger_text::cappedWithEllipsis(piece, longestAsk);
    return ledger_text::capitalizedFirst(piece);
}

std::optional<WaitingOnLedger::Ask> WaitingOnLedger::detectAsk(const QString &text)
{
    const QString trimmed = text::trimmed(text);
    if (trimmed.isEmpty() || text::characterCount(trimmed) > longestSentText)
        return std::nullopt;
    if (Delegation::detect(trimmed))
        return std::nullopt;
    const QString lowered = text::lowercased(trimmed);
    const bool phrase = text::containsAny(lowered, followUpPhrases);
    if (!phrase && !(trimmed.contains(u'?') && (lowered.contains(u"you") || lowered.contains(u"your"))))
        return std::nullopt;
    QString ask = askText(trimmed);
    if (ledger_text::spacePieces(ask).size() < 2)
        return std::nullopt;
    return Ask{std::move(ask), leadingAddresseeName(trimmed)};
}

namespace {

// Adds an entry for each message whose guid the ledger lacks and whose text
// holds an ask; whether any was added.
bool addAsks(QList<WaitingOn> &ledger, const QList<OutboundMessage> &messages)
{
    if (messages.isEmpty())
        return false;
    QSet<QString> known;
    for (const WaitingOn &entry : std::as_const(ledger))
        known.insert(entry.sourceGUID);
    bool added = false;
    for (const OutboundMessage &message : messages) {
        if (known.contains(message.guid))
            continue;
        std::optional<WaitingOnLedger::Ask> found = WaitingOnLedger::detectAsk(message.text);
        if (!found)
            continue;
        WaitingOn entry;
        entry.id = QUuid::createUuid();
        entry.sourceGUID = message.guid;
        entry.ask = std::move(found->ask);
        entry.contact = std::move(found->contact);
        entry.contactHandle = message.recipientHandle;
        entry.evidence = text::firstCharacters(message.text, longestEvidence);
        entry.createdAt = message.date;
        ledger.append(std::move(entry));
        added = true;
    }
    return added;
}

} // namespace

void WaitingOnLedger::ingestOutbound(const QList<OutboundMessage> &messages)
{
    QList<WaitingOn> ledger = loadAll();
    if (addAsks(ledger, messages))
        saveAll(std::move(ledger));
}

void WaitingOnLedger::markReplied(const std::optional<QString> &handle, const QDateTime &date)
{
    markRepliedAll({{handle, date}});
}

void WaitingOnLedger::markRepliedAll(const QList<QPair<std::optional<QString>, QDateTime>> &replies)
{
    if (!hasHandle(replies))
        return;
    QList<WaitingOn> ledger = loadAll();
    if (applyReplies(ledger, replies))
        saveAll(std::move(ledger));
}

void WaitingOnLedger::ScanCopy::applyPage(const QList<OutboundMessage> &sent, const Replies &replies)
{
    const bool replying = hasHandle(replies);
    if (sent.isEmpty() && !replying)
        return;
    const QString storageKey = key();
    const QByteArray stored = ledger_store::storedBytes(storageKey);
    if (!m_held || stored != m_bytes) {
        m_entries = loadAll();
        m_bytes = stored;
        m_held = true;
    }
    QList<WaitingOn> changed = m_entries;
    const bool added = addAsks(changed, sent);
    const bool marked = replying && applyReplies(changed, replies);
    if (!added && !marked)
        return;
    if (std::optional<QByteArray> bytes = ledger_store::store(storageKey, changed)) {
        m_entries = std::move(changed);
        m_bytes = *std::move(bytes);
        return;
    }
    // A page whose list cannot be stored is stored in the two steps it
    // replaces, so the part that can be stored still is.
    m_held = false;
    ingestOutbound(sent);
    markRepliedAll(replies);
}

QCoro::Task<> WaitingOnLedger::syncToBackend()
{
    SupabaseService *service = SupabaseService::current();
    if (!service)
        co_return;
    auto upsert = service->upsertWaitingOn(loadAll());
    co_await upsert;
}

} // namespace velmo
