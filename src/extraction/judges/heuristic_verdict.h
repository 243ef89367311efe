#pragma once

#include "extraction/judges/extracted_action.h"
#include "foundation/time/date_phrase_parser.h"

#include <QString>

namespace velmo {

// The judge of last resort: keyword lists and patterns turn one message text
// into a verdict, without any model. Dates are read relative to the clock's
// current time.
ExtractedAction heuristicVerdict(const QString &text);

// The same with another date reader in place of parseDatePhrase.
using DatePhraseReader = DatePhrase (*)(const QString &phrase, const QDateTime &reference);
ExtractedAction heuristicVerdict(const QString &text, DatePhraseReader readDates);

} // namespace velmo
