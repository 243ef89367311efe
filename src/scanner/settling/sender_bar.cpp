/*
 * Holds the shared empty map of sender bars and looks up a sender's confidence bar by its
 * normalized handle.
 */
#include "scanner/settling/sender_bar.h"

#include "extraction/text/text_terms.h"

namespace velmo {

const SenderBars &emptySenderBars()
{
    static const SenderBars empty;
    return empty;
}

std::optional<double> senderBar(const std::optional<QString> &handle, const SenderBars &bars)
{
    if (!handle)
        return std::nullopt;
    const QString key = text::lowercased(text::trimmed(*handle));
    // An empty map answers none without any hashing.
    if (key.isEmpty() || bars.isEmpty())
        return std::nullopt;
    const auto found = bars.constFind(key);
    if (found == bars.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace velmo
