/*
 * Keeps a judged date only when the unit's text backs it. The three tests run from the full
 * date-phrase parse down to a plain pattern, and the date is returned unchanged at the first test
 * that holds.
 */
#include "scanner/settling/date_grounding.h"

#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_phrase_parser.h"

#include <QRegularExpression>
#include <QStringView>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Checked against the lowercased text as substrings, so the entries can be in any order and a
// short month name also fires inside a longer word.
constexpr std::array<QStringView, 25> dayWords{
    u"today", u"tonight", u"tomorrow", u"monday", u"tuesday", u"wednesday", u"thursday",
    u"friday", u"saturday", u"sunday", u"next week", u"this week", u"weekend", u"jan",
    u"feb", u"mar", u"apr", u"may", u"jun", u"jul", u"aug", u"sep", u"oct", u"nov", u"dec",
};

const QRegularExpression &digitDate()
{
    // Built on first use and shared by every later call. The word boundaries reject longer digit
    // runs, so "123/4" does not match while "12/25" does.
    static const QRegularExpression pattern = text::pattern(u"\\b\\d{1,2}[/-]\\d{1,2}\\b"_s);
    return pattern;
}

} // namespace

std::optional<QString> groundedDate(const std::optional<QString> &date, const QString &text)
{
    if (!date || date->isEmpty())
        return std::nullopt;
    if (parseDatePhrase(text, Clock::current().now()).day)
        return date;
    if (text::containsAny(text::lowercased(text), dayWords))
        return date;
    if (text::matches(digitDate(), text))
        return date;
    return std::nullopt;
}

} // namespace velmo
