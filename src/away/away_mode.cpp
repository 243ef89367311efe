/*
 * Holds the fixed texts and lookups of away mode. These are the table pairing each skip reason
 * with its stored text, sender identity through a trimmed contact name, JSON coding of gate
 * traces, and two helpers over candidate and decision lists. The reason table is the single source
 * for allSkipReasons, summary and skipReasonFromText, so the three agree.
 */
#include "away/away_mode.h"

#include "records/record_json.h"

#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace velmo::AwayMode {

namespace {

// Rows follow the enum's declaration order, which allSkipReasons relies on. Every case needs a
// row, or summary reaches Q_UNREACHABLE.
constexpr std::array<std::pair<SkipReason, QStringView>, 16> skipReasonTexts{{
    {SkipReason::notActionable, u"nothing actionable"},
    {SkipReason::filterMiss, u"nothing surfaced by the filter — but their messages look actionable"},
    {SkipReason::group, u"group chat"},
    {SkipReason::notInContacts, u"not in contacts"},
    {SkipReason::automated, u"automated sender"},
    {SkipReason::stale, u"message older than your freshness window"},
    {SkipReason::userAlreadyReplied, u"you replied yourself"},
    {SkipReason::userIsActive, u"you were active in this thread"},
    {SkipReason::heldBack, u"waiting in case you reply first"},
    {SkipReason::alreadyReplied, u"already replied this window"},
    {SkipReason::ceilingReached, u"window reply ceiling reached"},
    {SkipReason::dailyLimit, u"daily reply limit reached"},
    {SkipReason::rollingLimit, u"7-day reply limit reached"},
    {SkipReason::unknownDailyLimit, u"not replied: daily limit for unknown numbers reached"},
    {SkipReason::unknownBelowBar, u"unknown number, and the message wasn't confident enough to reply to"},
    {SkipReason::unknownDryRun, u"WOULD have replied (unknown sender, dry run — nothing sent)"},
}};

// " Ann " becomes "Ann". None and whitespace-only names both give none, so a blank name is neither
// known nor used as a ledger key.
std::optional<QString> trimmedContact(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    QString trimmed = name->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

QString defaultAwayMessage()
{
    return u"I'm away and will respond when available."_s;
}

QString manualDefaultMessage()
{
    return u"Thanks for reaching out — I'll respond when I can."_s;
}

bool Candidate::isKnownContact() const
{
    return trimmedContact(resolvedContact).has_value();
}

QString Candidate::ledgerKey() const
{
    // Falls back to the handle exactly as stored, untrimmed.
    return trimmedContact(resolvedContact).value_or(handle);
}

QList<SkipReason> allSkipReasons()
{
    QList<SkipReason> reasons;
    for (const auto &[reason, text] : skipReasonTexts)
        reasons.append(reason);
    return reasons;
}

QString summary(SkipReason reason)
{
    for (const auto &[item, text] : skipReasonTexts) {
        if (item == reason)
            return text.toString();
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<SkipReason> skipReasonFromText(QStringView text)
{
    for (const auto &[reason, stored] : skipReasonTexts) {
        // Exact comparison with no trimming or case folding, so "Group chat" matches nothing.
        if (text == stored)
            return reason;
    }
    return std::nullopt;
}

QJsonObject GateTrace::toJson() const
{
    // Texts and a Boolean only, so encoding cannot fail.
    return *encodeRecord(*this);
}

std::optional<GateTrace> GateTrace::fromJson(const QJsonObject &object)
{
    return decodeRecord<GateTrace>(object).toOptional();
}

QString traceJsonText(const QList<GateTrace> &trace)
{
    QJsonArray array;
    for (const GateTrace &entry : trace)
        array.append(entry.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QList<GateTrace>> traceFromJsonText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not valid JSON also yields a non-array document, and so none.
    if (!document.isArray())
        return std::nullopt;
    return decodeRecordList<GateTrace>(document.array(), DateCoding::backendTimestamp).toOptional();
}

void sortByNewestInbound(QList<Candidate> &candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.newestInbound < b.newestInbound;
    });
}

bool anyCeilingReached(const QList<Decision> &decisions)
{
    return std::any_of(decisions.begin(), decisions.end(), [](const Decision &decision) {
        // Sends carry no reason, so only skipped decisions can match.
        return decision.outcome.skipReason() == SkipReason::ceilingReached;
    });
}

} // namespace velmo::AwayMode
