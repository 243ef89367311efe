#include "backend/wire/users_profile_row.h"

namespace velmo {

// Neither record holds a number, so encoding cannot fail.

QJsonObject UsersProfileRow::toJson() const
{
    return *encodeRecord(*this);
}

QJsonObject UsersIdentityRow::toJson() const
{
    return *encodeRecord(*this);
}

} // namespace velmo
