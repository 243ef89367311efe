// Message text judged without a model: the pre-gates, the keyword verdict and
// the title and clause helpers it uses. scripts/fuzz.sh gives every input a
// time limit, so a pattern that backtracks without end shows as a hang.

#include "fuzz_environment.h"

#include "extraction/judges/action_extractor.h"
#include "extraction/judges/heuristic_verdict.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const velmo::fuzz::InputScope scope;
    using namespace velmo;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString trimmed = text.trimmed();
    static const QStringList context{u"Can you get milk tomorrow?"_s};
    ActionExtractor::preGates(trimmed, u"+15551234567"_s, context);
    const ExtractedAction verdict = heuristicVerdict(trimmed);
    ActionExtractor::guardTitleAndCalendar(verdict, trimmed, context, false);
    ActionExtractor::guardSpamAndMisdirection(verdict, u"Sam"_s);
    ActionExtractor::splitClauses(trimmed);
    ActionExtractor::stripPreamble(trimmed);
    ActionExtractor::calendarNotice(trimmed, fuzz::referenceTime());
    return 0;
}
