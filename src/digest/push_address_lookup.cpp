#include "digest/push_address_lookup.h"

#include "backend/supabase_service.h"
#include "backend/wire/away_request.h"
#include "backend/wire/profile_row.h"
#include "backend/wire/push_address.h"

namespace velmo {

namespace {

// A plain function, so the frame holds its own copies and not a lambda's
// captures that may go away before it ends.
QCoro::Task<std::optional<PushAddress>> fetchAddress(SupabaseService *service, QUuid userId)
{
    const std::optional<SupabaseService::PushAddress> found = co_await service->fetchPushToken(userId);
    if (!found)
        co_return std::nullopt;
    co_return PushAddress{found->token, found->environment};
}

} // namespace

PushAddressLookup pushAddressLookup(SupabaseService &backend)
{
    return [service = &backend](QUuid userId) { return fetchAddress(service, userId); };
}

} // namespace velmo
