// Message handles as the Messages database and contact cards write them.

#include "fuzz_environment.h"

#include "mac/messages/contact_resolver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString handle = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString key = velmo::normalizePhoneNumber(handle);
    velmo::fuzz::check(key.size() <= 20, "a key holds at most ten code points");
    velmo::fuzz::check(velmo::normalizePhoneNumber(key) == key, "a key normalizes to itself");
    velmo::looksLikePhoneNumber(handle);
    return 0;
}
