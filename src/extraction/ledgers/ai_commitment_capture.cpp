/*
 * Captures commitments from sent messages by asking the cloud model. Contact names for every
 * recipient handle are resolved once, up front. Messages whose guid the ledger already holds, or
 * that fail outboundGate, are then skipped. Each remaining message is judged in turn and awaited
 * before the next. An actionable item at or above the confidence floor is stored at once by
 * storeCapture, which reloads the ledger, so entries saved during earlier awaits are kept.
 */
#include "extraction/ledgers/commitment_candidate.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/contact_names.h"
#include "extraction/outbound/outbound_capture.h"
#include "extraction/text/text_terms.h"

#include <QSet>

namespace velmo {

namespace {

// Items below this confidence are dropped: 0.59 is rejected and 0.60 is kept.
constexpr double acceptedConfidence = 0.60;
// Evidence is cut to this many characters.
constexpr qsizetype longestEvidence = 200;

// Updates the entry of the same guid, or adds one; then saves. One
// synchronous stretch, so nothing else can change the ledger in between.
void storeCapture(const OutboundMessage &message, const ExtractedAction &item,
                  const std::optional<QString> &contactName)
{
    const QString notes = item.notes.value_or(QString());
    // The evidence is the notes when they are non-empty, else the title, cut to its first 200
    // characters.
    const QString evidence = text::firstCharacters(notes.isEmpty() ? item.title : notes, longestEvidence);
    // This is none when the model's date or time does not read, so a bad time clears the due date
    // rather than keeping an earlier one.
    const std::optional<QDateTime> due = parseDueDateTime(item.date, item.time);

    QList<Commitment> ledger = CommitmentLedger::loadAll();
    const auto existing = std::find_if(ledger.begin(), ledger.end(),
                                       [&message](const Commitment &c) { return c.sourceGUID == message.guid; });
    // For an existing entry, recipient and handle are overwritten only when this capture has them,
    // so earlier values survive a capture without them.
    if (existing != ledger.end()) {
        existing->text = item.title;
        existing->dueDate = due;
        if (contactName)
            existing->recipient = contactName;
        if (message.recipientHandle)
            existing->recipientHandle = message.recipientHandle;
        // Any earlier location is dropped because this capture supplies none.
        existing->location.reset();
        existing->evidence = evidence;
        existing->viaAI = true;
    } else {
        Commitment entry;
        entry.id = QUuid::createUuid();
        entry.sourceGUID = message.guid;
        entry.text = item.title;
        entry.dueDate = due;
        entry.recipient = contactName;
        entry.recipientHandle = message.recipientHandle;
        entry.evidence = evidence;
        entry.viaAI = true;
        // createdAt is the message's date, not the capture time, so ledger order follows when the
        // promise was sent.
        entry.createdAt = message.date;
        ledger.append(std::move(entry));
    }
    CommitmentLedger::saveAll(std::move(ledger));
}

} // namespace

QCoro::Task<> CommitmentLedger::captureWithAI(QList<OutboundCaptureEntry> entries, CloudRoute route,
                                              QString userName, ContactResolver *resolver, CloudCallOptions options)
{
    if (!route.exists())
        co_return;

    QStringList handles;
    for (const OutboundCaptureEntry &entry : std::as_const(entries)) {
        if (entry.message.recipientHandle)
            handles.append(*entry.message.recipientHandle);
    }
    // One lookup serves every message, so Contacts is queried once per batch.
    auto resolving = contactNamesByPhoneKey(handles, resolver);
    const QHash<QString, QString> names = co_await resolving;

    // known is read after the await, so it reflects the ledger as it stands then. It is not
    // updated inside the loop.
    QSet<QString> known;
    for (const Commitment &entry : loadAll())
        known.insert(entry.sourceGUID);

    for (const OutboundCaptureEntry &entry : std::as_const(entries)) {
        const OutboundMessage &message = entry.message;
        if (known.contains(message.guid) || !outboundGate(message.text))
            continue;

        std::optional<QString> contactName;
        if (message.recipientHandle) {
            // The names are keyed by normalised phone number, the same key contactNamesByPhoneKey
            // builds.
            const auto name = names.constFind(normalizePhoneNumber(*message.recipientHandle));
            if (name != names.cend())
                contactName = *name;
        }
        // The model sees the contact name when one was found, else the raw handle, else no label.
        const std::optional<QString> label = contactName ? contactName : message.recipientHandle;

        auto judging = judgeOutbound(message.text, label, entry.context, userName, route, options);
        const std::optional<ActionExtractor::RawModelJudgment> judgment = co_await judging;
        if (!judgment)
            continue;
        const ExtractedAction item = makeOutboundItem(judgment, message.text);
        // Written as a negated >=, so a NaN confidence is rejected too.
        if (!item.actionable || !(item.confidence >= acceptedConfidence))
            continue;
        storeCapture(message, item, contactName);
    }
}

} // namespace velmo
