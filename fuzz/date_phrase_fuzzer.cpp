// Day and time phrases in message text and model replies.

#include "fuzz_environment.h"

#include "foundation/time/date_phrase_parser.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Runs before any input, so every parse sees the private home folder and the fixed clock.
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Declared first so it is destroyed last, releasing the text memos once parsing is done.
    const velmo::fuzz::InputScope scope;
    const QString phrase = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The fixed reference time makes relative phrases resolve the same on every run.
    const velmo::DatePhrase found = velmo::parseDatePhrase(phrase, velmo::fuzz::referenceTime());
    if (found.day)
        velmo::fuzz::check(QDate::fromString(*found.day, u"yyyy-MM-dd").isValid(), "a found day is a real date");
    if (found.time)
        velmo::fuzz::check(found.time->size() == 5 && found.time->at(2) == u':', "a found time reads HH:mm");
    return 0;
}
