#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// The pure rules of away mode and the values they exchange. Nothing here reads
// settings, the clock, the Messages database or the network: the away cycle
// gathers the facts and hands them in.
namespace velmo::AwayMode {

// Replies per day to senders who are not contacts.
inline constexpr int unknownDailyCap = 3;
// Lowest confidence at which a sender who is not a contact gets a reply.
inline constexpr double unknownSenderBar = 0.7;
// Age of a trigger message, in seconds, from which a manual reply is refused.
inline constexpr qint64 manualMaxAge = 14400;
// Replies per away window.
inline constexpr int windowCeiling = 25;

QString defaultAwayMessage();
// What a sender without a contact name receives instead of the user's words.
QString manualDefaultMessage();

// One sender considered for an automatic reply.
struct Candidate
{
    QString handle; // as the Messages database stores it
    std::optional<QString> resolvedContact;
    qint64 inboundCount = 0;
    QDateTime newestInbound;
    bool isGroup = false;
    // The scanner left something open for the user (or judged the sender
    // reply-worthy, when that switch is on).
    bool hasActionable = false;
    bool heuristicActionable = false;
    bool isAutomated = false;
    std::optional<QDateTime> userLastOutbound;
    std::optional<bool> replyWorthyVerdict;
    // Group chats only: every other participant is a contact.
    bool allParticipantsKnown = false;
    std::optional<double> topConfidenceValue; // 0 to 1

    // The contact name is present and not blank.
    bool isKnownContact() const;
    // How a sender is recognised again: the trimmed contact name, so two
    // handles of one contact share a key; otherwise the raw handle.
    QString ledgerKey() const;

    bool operator==(const Candidate &) const = default;
};

// Why a sender gets no reply. Each case's text is what the backend stores and
// the away log shows, so it never changes.
enum class SkipReason {
    notActionable,
    filterMiss,
    group,
    notInContacts,
    automated,
    stale,
    userAlreadyReplied,
    userIsActive,
    heldBack,
    alreadyReplied,
    ceilingReached,
    dailyLimit,
    rollingLimit,
    unknownDailyLimit,
    unknownBelowBar,
    unknownDryRun,
};

// Every case, in declaration order.
QList<SkipReason> allSkipReasons();
// The reason's stored and shown text.
QString summary(SkipReason reason);
// The reason whose text is exactly text, byte for byte; none for any other.
std::optional<SkipReason> skipReasonFromText(QStringView text);

// Send, or skip for a reason.
class Outcome
{
public:
    static Outcome send() { return Outcome(std::nullopt); }
    static Outcome skip(SkipReason reason) { return Outcome(reason); }

    bool isSend() const { return !m_reason; }
    std::optional<SkipReason> skipReason() const { return m_reason; }

    bool operator==(const Outcome &) const = default;

private:
    explicit Outcome(std::optional<SkipReason> reason)
        : m_reason(reason)
    {
    }

    std::optional<SkipReason> m_reason;
};

// What one gate saw and did.
struct GateTrace
{
    QString gate;
    // False for every gate after the one that stopped the candidate.
    bool reached = false;
    // The text of the reason this gate produced.
    std::optional<QString> firedWith;
    // What the gate looked at, rendered as text; empty when not reached.
    QMap<QString, QString> inputs;

    // "gate", "reached", "inputs" and, when present, "firedWith".
    QJsonObject toJson() const;
    // Refuses an object missing "gate", "reached" or "inputs", or with a
    // member of the wrong type; a null "firedWith" reads as none.
    static std::optional<GateTrace> fromJson(const QJsonObject &object);

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("gate", s.gate);
        f("reached", s.reached);
        f("firedWith", s.firedWith);
        f("inputs", s.inputs);
    }

    bool operator==(const GateTrace &) const = default;
};

// A whole trace as one compact JSON array text (how reply rows keep it), and
// back; one bad entry refuses the whole text.
QString traceJsonText(const QList<GateTrace> &trace);
std::optional<QList<GateTrace>> traceFromJsonText(const QString &text);

// The verdict on one candidate.
struct Decision
{
    Candidate candidate;
    Outcome outcome = Outcome::send();
    // One entry per gate, in gate order.
    QList<GateTrace> trace;
    // True for every send; for a skip, whether the sender was actionable,
    // fresh and not yet answered, so only a cap or timing stood in the way.
    bool wouldOtherwiseQualify = false;

    bool operator==(const Decision &) const = default;
};

// Why a manual reply is not sent.
struct ManualRefusal
{
    enum class Kind { tooOld, alreadyAnswered };

    Kind kind = Kind::alreadyAnswered;
    qint64 hoursAgo = 0; // tooOld only: whole hours, truncated

    static ManualRefusal tooOld(qint64 hoursAgo) { return {Kind::tooOld, hoursAgo}; }
    static ManualRefusal alreadyAnswered() { return {Kind::alreadyAnswered, 0}; }

    bool operator==(const ManualRefusal &) const = default;
};

// Oldest newestInbound first; a stable sort, so equal times keep their order.
void sortByNewestInbound(QList<Candidate> &candidates);

bool anyCeilingReached(const QList<Decision> &decisions);

} // namespace velmo::AwayMode
