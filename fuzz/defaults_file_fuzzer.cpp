// The defaults file, which keeps each value's kind in tagged JSON and which
// a crash or a hand edit can damage.

#include "fuzz_environment.h"

#include "platform/defaults_store.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using velmo::DefaultsStore;
    const std::optional<QVariantMap> values = DefaultsStore::decodeFile(velmo::fuzz::bytes(data, size));
    if (!values)
        return 0;
    for (auto it = values->begin(); it != values->end(); ++it)
        DefaultsStore::kindOf(it.value());
    // What was read is written and read back to the same values (compared
    // as written, since a NaN is not equal to itself).
    const QByteArray written = DefaultsStore::encodeFile(*values);
    const std::optional<QVariantMap> again = DefaultsStore::decodeFile(written);
    velmo::fuzz::check(again && DefaultsStore::encodeFile(*again) == written, "a written file reads back");
    return 0;
}
