#include "shell/launch/demo_sandbox.h"

#include "backend/backend_configuration.h"
#include "backend/offline/offline_demo.h"
#include "foundation/debug_log.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr const char *calendarsVariable = "VELMO_CALENDARS_DIR";

} // namespace

bool DemoSandbox::offered()
{
    return OfflineDemo::offered(BackendConfiguration::fromBuildSettings());
}

DemoSandbox::DemoSandbox()
{
    if (!offered() || !qEnvironmentVariableIsEmpty(calendarsVariable))
        return;
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/velmo-demo-calendars-XXXXXX"_s);
    if (!folder->isValid()) {
        // Without it the calendars stay out of reach rather than real.
        debugLog(u"Demo mode: no folder for this run's calendars ("_s + folder->errorString() + u")"_s);
        qputenv(calendarsVariable, QFile::encodeName(QDir::tempPath() + u"/velmo-demo-calendars-unavailable"_s));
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
}

QString DemoSandbox::calendarsFolder() const
{
    return m_calendars ? m_calendars->path() : QString();
}

} // namespace velmo
