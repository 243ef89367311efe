/*
 * Builds the digest greeting, with the user's name when there is one.
 */
#include "records/digest/morning_greeting.h"

#include "foundation/text/capitalize_words.h"

namespace velmo {

QString morningGreeting(const std::optional<QString> &name, const QString &rest)
{
    // An empty name is treated like none, while a name of spaces still takes the first form.
    if (name && !name->isEmpty())
        return QStringLiteral("Good morning, ") + capitalizeWords(*name) + QStringLiteral(" \u2014 ") + rest;
    return QStringLiteral("Good morning \u2014 ") + rest;
}

} // namespace velmo
