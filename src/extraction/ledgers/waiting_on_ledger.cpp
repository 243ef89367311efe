#include "extraction/ledgers/waiting_on_ledger.h"

#include "backend/supabase_service.h"
#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/ledger_store_p.h"
#include "extraction/ledgers/ledger_text_p.h"
#include "extraction/outbound/sent_text_parsing.h"
#include "extraction/text/text_terms.h"
#include "foundation/text/unicode_text.h"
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

// A handle's phone key: its last 10 number characters, all of them when
// fewer, as code points.
QList<uint> phoneKey(const QString &handle)
{
    constexpr qsizetype keyLength = 10;
    QList<uint> key;
    for (qsizetype end = handle.size(); end > 0 && key.size() < keyLength;) {
        if (const char32_t c = text::previousCodePoint(handle, end); QChar::isNumber(c))
            key.prepend(c);
    }
    return key;
}

bool hasHandle(const WaitingOnLedger::Replies &replies)
{
    return std::any_of(replies.cbegin(), replies.cend(),
                       [](const auto &reply) { return reply.first && !reply.first->isEmpty(); });
}

// Marks the asks the replies answer, in order; whether any was closed. A
// reply from a handle closes the open asks to that contact made at or before
// its date: handles match exactly, or by their phone number when the reply's
// has digits (handles without digits, e-mail addresses, all reduce to the
// empty number, which would tie every such contact to every other).
bool applyReplies(QList<WaitingOn> &ledger, const WaitingOnLedger::Replies &replies)
{
    // The open asks by handle and by phone key, so that a reply looks up the
    // asks it may close instead of testing each one.
    QHash<QString, QList<qsizetype>> byHandle;
    QHash<QList<uint>, QList<qsizetype>> byNumber;
    for (qsizetype i = 0; i < ledger.size(); ++i) {
        const WaitingOn &entry = ledger.at(i);
        if (entry.repliedAt || !entry.contactHandle)
            continue;
        byHandle[*entry.contactHandle].append(i);
        if (QList<uint> key = phoneKey(*entry.contactHandle); !key.isEmpty())
            byNumber[std::move(key)].append(i);
    }
    if (byHandle.isEmpty())
        return false;
    bool marked = false;
    const auto close = [&ledger, &marked](const QList<qsizetype> &positions, const QDateTime &date) {
        for (const qsizetype i : positions) {
            if (ledger.at(i).repliedAt || ledger.at(i).createdAt > date)
                continue;
            ledger[i].repliedAt = date;
            marked = true;
        }
    };
    // A page's replies come from few handles: each is normalized once.
    QHash<QString, QList<uint>> numberOf;
    for (const auto &[handle, date] : replies) {
        if (!handle || handle->isEmpty())
            continue;
        close(byHandle.value(*handle), date);
        auto number = numberOf.constFind(*handle);
        if (number == numberOf.cend())
            number = numberOf.insert(*handle, normalizePhoneNumber(*handle).toUcs4());
        if (!number->isEmpty())
            close(byNumber.value(*number), date);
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

// Adds an entry for each message whose guid the ledger lacks and in which
// askOf(i) finds an ask; whether any was added.
template<typename Detect>
bool addAsks(QList<WaitingOn> &ledger, const QList<OutboundMessage> &messages, Detect askOf)
{
    if (messages.isEmpty())
        return false;
    QSet<QString> known;
    for (const WaitingOn &entry : std::as_const(ledger))
        known.insert(entry.sourceGUID);
    bool added = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const OutboundMessage &message = messages.at(i);
        if (known.contains(message.guid))
            continue;
        std::optional<WaitingOnLedger::Ask> found = askOf(i);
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

bool addAsks(QList<WaitingOn> &ledger, const QList<OutboundMessage> &messages)
{
    return addAsks(ledger, messages,
                   [&messages](qsizetype i) { return WaitingOnLedger::detectAsk(messages.at(i).text); });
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
    QList<std::optional<Ask>> asks;
    asks.reserve(sent.size());
    for (const OutboundMessage &message : sent)
        asks.append(detectAsk(message.text));
    applyPage(sent, asks, replies);
}

void WaitingOnLedger::ScanCopy::applyPage(const QList<OutboundMessage> &sent, const QList<std::optional<Ask>> &asks,
                                          const Replies &replies)
{
    Q_ASSERT(asks.size() == sent.size());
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
    // Changed in place: a list that cannot be stored is not kept (below).
    const bool added = addAsks(m_entries, sent, [&asks](qsizetype i) { return asks.at(i); });
    const bool marked = replying && applyReplies(m_entries, replies);
    if (!added && !marked)
        return;
    if (std::optional<QByteArray> bytes = ledger_store::store(storageKey, m_entries)) {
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
