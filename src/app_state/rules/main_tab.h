#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmo {

// The main window's tabs; the order is the tab index.
enum class MainTab { home, review, tasks, calendar, settings };

// The stored text of a tab: its own name ("home", "review", ...).
QString rawValue(MainTab tab);
// Only the five names match, exactly and case-sensitively.
std::optional<MainTab> mainTabFromRawValue(QStringView text);

} // namespace velmo
