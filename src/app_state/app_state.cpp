#include "app_state/app_state.h"

#include "app_state/scan_cadence.h"
#include "app_state/stored_date_p.h"
#include "backend/supabase_service.h"
#include "platform/defaults_store.h"

namespace velmo {

namespace {

// The tab kept by the last run; home when nothing or an unknown text is
// stored.
MainTab restoredTab()
{
    const QString key = QLatin1String(AppState::lastTabKey);
    const DefaultsStore &defaults = DefaultsStore::standard();
    if (defaults.kind(key) != DefaultsStore::Kind::Text)
        return MainTab::home;
    return mainTabFromRawValue(defaults.value(key).toString()).value_or(MainTab::home);
}

} // namespace

AppState::AppState()
    : AppState(Environment{})
{
}

AppState::AppState(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_supabase(new SupabaseService(m_environment.backend, this))
    , m_selectedMainTab(restoredTab())
{
}

AppState::~AppState() = default;

void AppState::setSelectedMainTab(MainTab tab)
{
    if (m_selectedMainTab != tab) {
        m_selectedMainTab = tab;
        emit selectedMainTabChanged();
    }
    selectTab();
}

void AppState::selectTab()
{
    DefaultsStore::standard().setValue(QLatin1String(lastTabKey), rawValue(m_selectedMainTab));
}

void AppState::stampLastUserOpen(const std::optional<QDateTime> &date)
{
    const QString key = QLatin1String(lastUserOpenKey);
    if (date)
        DefaultsStore::standard().setValue(key, *date);
    else
        DefaultsStore::standard().remove(key);
}

std::optional<QDateTime> AppState::lastUserOpenDate() const
{
    return storedDate(QLatin1String(lastUserOpenKey));
}

} // namespace velmo
