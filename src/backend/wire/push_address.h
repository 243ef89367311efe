#pragma once

#include "backend/supabase_service.h"

#include <QString>

#include <optional>

namespace velmo {

// Where pushes to the phone go.
struct SupabaseService::PushAddress
{
    QString token;
    // "sandbox" or "production" as the phone wrote it.
    std::optional<QString> environment;
};

} // namespace velmo
