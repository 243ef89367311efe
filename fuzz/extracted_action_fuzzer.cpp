// A stored verdict, read back strictly: what decodes must encode and decode
// to the same verdict.

#include "fuzz_environment.h"

#include "extraction/judges/extracted_action.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const velmo::fuzz::InputScope scope;
    using velmo::ExtractedAction;
    const std::optional<ExtractedAction> action = ExtractedAction::fromJson(velmo::fuzz::bytes(data, size));
    if (!action)
        return 0;
    const std::optional<ExtractedAction> again = ExtractedAction::fromJson(action->toJson());
    velmo::fuzz::check(again && *again == *action, "a decoded verdict survives encoding");
    return 0;
}
