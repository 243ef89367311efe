#include "shell/launch/demo_sandbox.h"

#include "backend/backend_configuration.h"
#include "backend/offline/offline_demo.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/app_data_directory.h"
#include "mac/calendar/event_kit_service.h"
#include "platform/defaults_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr const char *calendarsVariable = "VELMO_CALENDARS_DIR";
constexpr auto ownFolderName = "/demo";
constexpr auto ownServiceSuffix = ".demo";

// The usual folders, worked out at the first ask: main asks before it
// switches to the demonstration's.
const QString &usualSettingsFolder()
{
    static const QString folder = DefaultsStore::folder();
    return folder;
}

const QString &usualDataFolder()
{
    static const QString folder = appDataDirectoryURL();
    return folder;
}

} // namespace

bool DemoSandbox::offered()
{
    return OfflineDemo::offered(BackendConfiguration::fromBuildSettings());
}

QString DemoSandbox::settingsFolder()
{
    return usualSettingsFolder() + QLatin1String(ownFolderName);
}

QString DemoSandbox::dataFolder()
{
    return usualDataFolder() + QLatin1String(ownFolderName);
}

QString DemoSandbox::keychainService()
{
    return QLatin1String(KeychainStore::serviceName) + QLatin1String(ownServiceSuffix);
}

bool DemoSandbox::keepFilesApart()
{
    if (!offered())
        return true;
    // Qt's own per-user settings (the file dialog's history); nothing can
    // refuse this step.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsFolder());
    if (!KeychainStore::useService(keychainService()) || !DefaultsStore::useFolder(settingsFolder()))
        return false;
    setAppDataDirectoryOverride(dataFolder());
    return true;
}

DemoSandbox::DemoSandbox()
{
    if (!offered())
        return;
    if (DefaultsStore::folder() == settingsFolder())
        debugLog(u"Demo mode: settings kept in "_s + settingsFolder() + u", data in "_s + dataFolder());
    if (!qEnvironmentVariableIsEmpty(calendarsVariable))
        return;
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/velmo-demo-calendars-XXXXXX"_s);
    if (!folder->isValid()) {
        // Without a folder of its own the run reaches no calendars at all:
        // the real ones are not the demonstration's, and a fixed folder
        // would be shared by every run at once.
        debugLog(u"Demo mode: no folder for this run's calendars ("_s + folder->errorString()
                 + u"); calendar and reminder writes are refused for this run"_s);
        EventKitService::closeCalendars(u"Demo mode has no calendars folder for this run."_s);
        m_closed = true;
        return;
    }
    qputenv(calendarsVariable, QFile::encodeName(folder->path()));
    debugLog(u"Demo mode: calendars and reminders kept in "_s + folder->path() + u" for this run"_s);
    m_calendars = std::move(folder);
}

DemoSandbox::~DemoSandbox()
{
    if (m_calendars)
        qunsetenv(calendarsVariable);
    if (m_closed)
        EventKitService::closeCalendars({});
}

QString DemoSandbox::calendarsFolder() const
{
    return m_calendars ? m_calendars->path() : QString();
}

} // namespace velmo
