// A cloud model's reply to a judging prompt.

#include "fuzz_environment.h"

#include "extraction/judges/action_extractor.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Declared before the parsing so its destructor frees the per-thread text memos when the input
    // ends.
    const velmo::fuzz::InputScope scope;
    using velmo::ActionExtractor;
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The cleaning helpers run only on a reply that parsed as a judgment, each on one of its
    // fields.
    if (const auto judgment = ActionExtractor::parseJudgmentReply(reply)) {
        ActionExtractor::normalizeActionType(judgment->actionType);
        ActionExtractor::cleanOptionalText(judgment->notes);
        ActionExtractor::cleanTitle(judgment->title, std::nullopt, std::nullopt);
    }
    // Summary cleaning takes the raw reply whether or not it parsed.
    ActionExtractor::cleanSummaryReply(reply);
    return 0;
}
