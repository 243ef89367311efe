/*
 * Maps each main tab to its stored name and back through one five-entry table, so adding a tab
 * there updates both directions at once.
 */
#include "app_state/rules/main_tab.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr std::array<std::pair<MainTab, QStringView>, 5> tabNames{{
    {MainTab::home, u"home"},
    {MainTab::review, u"review"},
    {MainTab::tasks, u"tasks"},
    {MainTab::calendar, u"calendar"},
    {MainTab::settings, u"settings"},
}};

} // namespace

QString rawValue(MainTab tab)
{
    for (const auto &[candidate, name] : tabNames) {
        if (candidate == tab)
            return name.toString();
    }
    // Reached only for a value that is not one of the table's five tabs; such a value is stored as
    // home.
    return u"home"_s;
}

std::optional<MainTab> mainTabFromRawValue(QStringView text)
{
    for (const auto &[tab, name] : tabNames) {
        if (name == text)
            return tab;
    }
    return std::nullopt;
}

} // namespace velmo
