/*
 * Turns a spoken date phrase into a day and a time of day. parseDatePhrase lowercases the phrase,
 * pads it with a space on each side and finds "today" in the clock's time zone. dayFromWords then
 * tries, in order: "tomorrow", the same-day words, "next week", a weekday name and finally a
 * month/day number. timeFromWords tries am/pm, colon and "at" clock patterns before falling back
 * to fixed times for words. The day comes out as yyyy-MM-dd text, the time as HH:mm, and either
 * may be absent.
 */
#include "foundation/time/date_phrase_parser.h"

#include "foundation/time/clock.h"
#include "foundation/text/unicode_text.h"

#include <QTimeZone>

#include <array>
#include <utility>

namespace velmo {

namespace {

constexpr std::array<std::pair<QStringView, int>, 7> weekdayNumbers{{
    {u"sunday", 1},
    {u"monday", 2},
    {u"tuesday", 3},
    {u"wednesday", 4},
    {u"thursday", 5},
    {u"friday", 6},
    {u"saturday", 7},
}};

QRegularExpression compiled(const char *pattern)
{
    return QRegularExpression(QLatin1String(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

// A digit group that does not read as a whole number counts as 0.
int wholeNumber(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : 0;
}

// Sunday 1 to Saturday 7, the numbering of weekdayNumbers.
int weekdayNumber(QDate date)
{
    // QDate::dayOfWeek counts Monday 1 to Sunday 7, so Sunday gives 7 % 7 + 1 = 1 and Monday gives
    // 2.
    return date.dayOfWeek() % 7 + 1;
}

std::optional<QDate> dayFromWords(const QString &text, QDate today, const QDateTime &reference)
{
    // An invalid reference gives an invalid date, so there is no day to count from.
    if (!today.isValid())
        return std::nullopt; // no reference instant to count from
    // The checks run in order, so "tomorrow" wins over any same-day word in the same text, such as
    // "tomorrow, not tonight".
    if (text.contains(u"tomorrow"))
        return today.addDays(1);
    for (const QStringView word : {u"today", u"tonight", u"this morning", u"this afternoon", u"this evening"}) {
        if (text.contains(word))
            return today;
    }
    // The leading space only matches where "next" begins a word; the padding lets this also match
    // at the very start of the phrase.
    if (text.contains(u" next week"))
        return today.addDays(7);
    if (const std::optional<int> target = findWeekday(text)) {
        // For example, with today a Wednesday (4) and target Monday (2), (2 - 4 + 7) % 7 = 5, so
        // Monday is five days ahead; "next monday" makes it 12.
        int ahead = (*target - weekdayNumber(today) + 7) % 7;
        if (ahead == 0)
            ahead = 7; // a bare weekday never means the reference day itself
        if (text.contains(u"next "))
            ahead += 7;
        return today.addDays(ahead);
    }
    return parseSlashDate(text, reference);
}

std::optional<QString> timeFromWords(const QString &text)
{
    // An explicit clock time beats a time word, so "this morning at 10am" gives 10:00, not 09:00.
    if (std::optional<QString> clock = parseClockTime(text))
        return clock;
    if (text.contains(u"morning"))
        return QStringLiteral("09:00");
    // "afternoon" contains "noon", so it must be tested before noon, or an afternoon would read as
    // 12:00.
    if (text.contains(u"afternoon"))
        return QStringLiteral("15:00");
    if (text.contains(u"evening") || text.contains(u"tonight"))
        return QStringLiteral("18:00");
    if (text.contains(u"noon"))
        return QStringLiteral("12:00");
    if (text.contains(u"midnight"))
        return QStringLiteral("00:00");
    return std::nullopt;
}

} // namespace

DatePhrase parseDatePhrase(const QString &phrase, const QDateTime &reference)
{
    // The padding spaces let word checks such as " next week" and "at " match at the phrase's
    // edges.
    const QString text = QLatin1Char(' ') + text::lowercased(phrase) + QLatin1Char(' ');
    const QDate today = reference.toTimeZone(Clock::current().timeZone()).date();

    DatePhrase result;
    if (const std::optional<QDate> day = dayFromWords(text, today, reference))
        result.day = day->toString(QStringLiteral("yyyy-MM-dd"));
    result.time = timeFromWords(text);
    return result;
}

std::optional<QDate> parseSlashDate(const QString &paddedText, const QDateTime &reference)
{
    // Month comes first, then day, with 1 or 2 digits each separated by "/" or "-". The pattern is
    // compiled once and shared by later calls.
    static const QRegularExpression slashDate = compiled(R"(\b(\d{1,2})[/-](\d{1,2})\b)");

    // The pattern needs a separator, which is far cheaper to look for.
    if (!paddedText.contains(QLatin1Char('/')) && !paddedText.contains(QLatin1Char('-')))
        return std::nullopt;
    const std::optional<QStringList> groups = regexFirstMatchGroups(slashDate, paddedText);
    if (!groups)
        return std::nullopt;

    QList<int> numbers;
    static const QRegularExpression separators = compiled("[/-]");
    // The whole match, such as "3/14", is split on its separator into the month 3 and the day 14.
    for (const QString &piece : groups->first().split(separators)) {
        bool ok = false;
        const int number = piece.toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    const int month = numbers[0];
    const int day = numbers[1];
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;

    // QDate refuses a day past the end of the month: the calendar has no such
    // date, so there is no day.
    const QDate today = reference.toTimeZone(Clock::current().timeZone()).date();
    // A day the month lacks, such as 2/30, makes an invalid QDate, so no day is returned.
    const QDate date(today.year(), month, day);
    if (!today.isValid() || !date.isValid())
        return std::nullopt;
    // A date already past this year moves to next year, so "1/5" read in late December means
    // January 5 of the following year. If next year has no such day (29 February), this year's
    // past date is returned.
    if (date < today) {
        const QDate nextYear(today.year() + 1, month, day);
        if (nextYear.isValid())
            return nextYear;
    }
    return date;
}

std::optional<int> findWeekday(const QString &paddedText)
{
    // The name written first wins when a text names several weekdays.
    qsizetype firstAt = -1;
    std::optional<int> found;
    for (const auto &[name, number] : weekdayNumbers) {
        // indexOf matches anywhere, and the earliest position wins, so "friday or monday" gives
        // Friday (6).
        const qsizetype at = paddedText.indexOf(name);
        if (at >= 0 && (firstAt < 0 || at < firstAt)) {
            firstAt = at;
            found = number;
        }
    }
    return found;
}

std::optional<QString> parseClockTime(const QString &paddedText)
{
    static const QRegularExpression meridiem = compiled(R"(\b(\d{1,2})(?::(\d{2}))?\s*(am|pm)\b)");
    static const QRegularExpression colon = compiled(R"(\b(\d{1,2}):(\d{2})\b)");
    static const QRegularExpression atHour = compiled(R"(\bat (\d{1,2})\b)");

    // Each pattern needs its literal text, which is far cheaper to look for.
    const bool meridiemWord = paddedText.contains(u"am") || paddedText.contains(u"pm");
    if (const std::optional<QStringList> groups =
            meridiemWord ? regexFirstMatchGroups(meridiem, paddedText) : std::nullopt) {
        int hour = wholeNumber(groups->at(1));
        // When there are no minutes, the optional group captures an empty string, which
        // wholeNumber reads as 0. So "3pm" gives 15:00, "12am" gives 00:00 and "12:30pm" stays
        // 12:30.
        const int minutes = wholeNumber(groups->at(2));
        if (groups->at(3) == u"pm" && hour < 12)
            hour += 12;
        else if (groups->at(3) == u"am" && hour == 12)
            hour = 0;
        return QString::asprintf("%02d:%02d", hour, minutes);
    }
    if (const std::optional<QStringList> groups =
            paddedText.contains(QLatin1Char(':')) ? regexFirstMatchGroups(colon, paddedText) : std::nullopt)
        return QString::asprintf("%02d:%02d", wholeNumber(groups->at(1)), wholeNumber(groups->at(2)));
    if (const std::optional<QStringList> groups =
            paddedText.contains(u"at ") ? regexFirstMatchGroups(atHour, paddedText) : std::nullopt) {
        int hour = wholeNumber(groups->at(1));
        // Hours 1 to 7 after "at" become afternoon or evening, so "at 3" gives 15:00, while "at 8"
        // stays 08:00.
        if (hour >= 1 && hour <= 7)
            hour += 12; // "at 7" reads as the evening
        return QString::asprintf("%02d:00", hour);
    }
    return std::nullopt;
}

std::optional<QStringList> regexFirstMatchGroups(const QRegularExpression &pattern, const QString &text)
{
    // A pattern that failed to compile yields no groups instead of an error.
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList groups;
    // Group 0 is the whole match, so there is one more entry than captureCount().
    groups.reserve(pattern.captureCount() + 1);
    for (int i = 0; i <= pattern.captureCount(); ++i)
        groups.append(match.captured(i)); // empty for a group that took no part
    return groups;
}

} // namespace velmo
