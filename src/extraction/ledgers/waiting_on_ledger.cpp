#include "extraction/ledgers/waiting_on_ledger.h"

#include "backend/supabase_service.h"
#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/ledger_store_p.h"
#include "extraction/ledgers/ledger_text_p.h"
#include "extraction/outbound/sent_text_parsing.h"
#include "extraction/text/text_terms.h"
#include "mac/messages/contact_resolver.h"

#include <QSet>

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

void WaitingOnLedger::ingestOutbound(const QList<OutboundMessage> &messages)
{
    QList<WaitingOn> ledger = loadAll();
    QSet<QString> known;
    for (const WaitingOn &entry : std::as_const(ledger))
        known.insert(entry.sourceGUID);
    bool added = false;
    for (const OutboundMessage &message : messages) {
        if (known.contains(message.guid))
            continue;
        std::optional<Ask> found = detectAsk(message.text);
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
    if (added)
        saveAll(std::move(ledger));
}

void WaitingOnLedger::markReplied(const std::optional<QString> &handle, const QDateTime &date)
{
    markRepliedAll({{handle, date}});
}

void WaitingOnLedger::markRepliedAll(const QList<QPair<std::optional<QString>, QDateTime>> &replies)
{
    std::optional<QList<WaitingOn>> ledger;
    bool marked = false;
    for (const auto &[handle, date] : replies) {
        if (!handle || handle->isEmpty())
            continue;
        if (!ledger)
            ledger = loadAll();
        marked = applyReply(*ledger, ReplyHandle(*handle), date) || marked;
    }
    if (marked)
        saveAll(*std::move(ledger));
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
