#pragma once

#include <QString>

#include <optional>

namespace velmo {

// A feed's article description as one short plain sentence: markup and
// entities removed, cut before newsletter prompts, at the first sentence end
// past the opening and where a teaser runs into link text, at most 180
// characters. None when fewer than 3 characters remain.
std::optional<QString> cleanNewsSummary(const std::optional<QString> &description);

} // namespace velmo
