/*
 * Builds two home-screen texts: the date header from the current clock, and a weather symbol name
 * chosen by keyword from a forecast summary.
 */
#include "app_state/rules/home_texts.h"

#include "foundation/time/clock.h"

#include <QLocale>
#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace velmo {

QString todayHeaderText()
{
    // The C locale fixes English day and month names.
    return QLocale::c().toString(Clock::current().localNow().date(), u"dddd, MMMM d"_s);
}

QString snapshotWeatherSymbol(const std::optional<QString> &summary)
{
    struct Rule
    {
        QStringList words;
        QString symbol;
    };
    static const std::array<Rule, 5> rules{{
        {{u"rain"_s, u"shower"_s, u"drizzle"_s}, u"cloud.rain.fill"_s},
        {{u"snow"_s}, u"cloud.snow.fill"_s},
        {{u"storm"_s, u"thunder"_s}, u"cloud.bolt.rain.fill"_s},
        {{u"cloud"_s, u"overcast"_s}, u"cloud.fill"_s},
        {{u"clear"_s, u"sun"_s}, u"sun.max.fill"_s},
    }};

    // Matching uses lower-cased substrings, so "Sunny" hits "sun", and an absent summary becomes
    // empty and falls through to the default.
    const QString lowered = summary.value_or(QString()).toLower();
    for (const Rule &rule : rules) {
        for (const QString &word : rule.words) {
            if (lowered.contains(word))
                return rule.symbol;
        }
    }
    // Nothing matched, as with "Foggy", gives this fallback symbol.
    return u"cloud.sun.fill"_s;
}

} // namespace velmo
