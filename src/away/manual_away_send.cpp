#include "away/manual_away_send.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

std::optional<QString> ManualAwaySend::statusText(const Outcome &outcome)
{
    switch (outcome.kind) {
    case Outcome::Kind::sent:
        return std::nullopt;
    case Outcome::Kind::unconfirmed:
        return u"Sent — not confirmed yet."_s;
    case Outcome::Kind::noConversation:
        return u"No existing conversation with this number to reply into."_s;
    case Outcome::Kind::failed:
        return u"Couldn't send: "_s + outcome.reason;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

} // namespace velmo
