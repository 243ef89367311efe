#include "away/away_state_store.h"

#include "foundation/settings/velmo_settings.h"

#include <QCoreApplication>
#include <QThread>

namespace velmo {

AwayStateStore &AwayStateStore::shared()
{
    static AwayStateStore *store = [] {
        auto *made = new AwayStateStore; // lives for the run
        // Whichever thread asks first, the store belongs to the main thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *store;
}

AwayStateStore::AwayStateStore(QObject *parent)
    : QObject(parent)
{
    const VelmoSettings settings = VelmoSettings::load();
    m_isOn = settings.awayModeEnabled;
    setEndsAt(settings.awayEndsAt);
}

void AwayStateStore::sync(const VelmoSettings &settings)
{
    setIsOn(settings.awayModeEnabled);
    setEndsAt(settings.awayEndsAt);
}

void AwayStateStore::setIsOn(bool isOn)
{
    if (m_isOn == isOn)
        return;
    m_isOn = isOn;
    emit isOnChanged(m_isOn);
}

void AwayStateStore::setEndsAt(const std::optional<QDateTime> &endsAt)
{
    // QDateTime equality compares instants, whatever their zones.
    if (m_endsAt == endsAt)
        return;
    m_endsAt = endsAt;
    emit endsAtChanged();
}

} // namespace velmo
