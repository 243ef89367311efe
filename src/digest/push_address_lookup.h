#pragma once

#include "mac/push/phone_push_notices.h"

namespace velmo {

class SupabaseService;

// The phone notices' address lookup over the backend's users row. The
// service must outlive every call of the lookup; a failed read throws.
PushAddressLookup pushAddressLookup(SupabaseService &backend);

} // namespace velmo
