#pragma once

#include <QString>

#include <optional>

namespace velmo {

// "Good morning, Ada — " + rest with a first name (each word capitalised),
// "Good morning — " + rest without one. A name of spaces counts as given.
QString morningGreeting(const std::optional<QString> &name, const QString &rest);

} // namespace velmo
