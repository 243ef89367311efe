/*
 * Builds the words a sender receives and decides whether a manual reply may still go out.
 * replyText joins the trimmed message (or the default), a fixed footer with the product's web
 * address, and an optional urgent line. replyTextOrDefault gives anyone who is not a known contact
 * the neutral message without the escalation line. manualRefusal checks alreadyAnswered before
 * age, and staleExplanation words either refusal.
 */
#include "away/away_reply_text.h"

#include "foundation/build/build_settings.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo::AwayMode {

QString replyText(const QString &awayMessage, const QString &escalation)
{
    const QString message = awayMessage.trimmed();
    QString body = message.isEmpty() ? defaultAwayMessage() : message;
    // Always added, so nobody takes the reply as written by the user in person.
    body += u"\n\nAutomatic reply — sent by "_s + productWebAddress() + u'.';
    const QString urgent = escalation.trimmed();
    if (!urgent.isEmpty())
        body += u"\nIf it's urgent: "_s + urgent;
    return body;
}

QString replyTextOrDefault(const Candidate &candidate, const QString &awayMessage, const QString &escalation)
{
    if (candidate.isKnownContact())
        return replyText(awayMessage, escalation);
    return replyText(manualDefaultMessage(), QString());
}

std::optional<ManualRefusal> manualRefusal(const QDateTime &triggerAt, bool alreadyAnswered, const QDateTime &now)
{
    if (alreadyAnswered)
        return ManualRefusal::alreadyAnswered();
    // manualMaxAge is in seconds. Hours are truncated, so 7,500,000 ms gives 2h. A trigger time
    // later than now gives a negative age and no refusal.
    const qint64 ageMs = triggerAt.msecsTo(now);
    if (ageMs < manualMaxAge * 1000)
        return std::nullopt;
    return ManualRefusal::tooOld(ageMs / 3'600'000);
}

QString staleExplanation(const ManualRefusal &refusal)
{
    switch (refusal.kind) {
    case ManualRefusal::Kind::alreadyAnswered:
        return u"They've already had a reply today."_s;
    case ManualRefusal::Kind::tooOld:
        return u"Their message is %1h old — an \"I'm away\" reply would read strangely now."_s.arg(refusal.hoursAgo);
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace velmo::AwayMode
