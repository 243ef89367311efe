/*
 * Builds the program's state object. It creates the backend service and the scanner as its
 * children, restores the last tab from the standard defaults, and routes the push sender's reports
 * and the settings file's write failures into the error reporter. The push hook is set on
 * construction and cleared on destruction. Every tab assignment also rewrites the stored tab name,
 * and the last-user-open date is stored and read under its own key.
 */
#include "app_state/state/app_state.h"

#include "app_state/rules/scan_cadence.h"
#include "app_state/state/stored_date_p.h"
#include "backend/auth/auth_event_feed.h"
#include "backend/error_reporter.h"
#include "backend/supabase_service.h"
#include "mac/push/apns_sender.h"
#include "platform/defaults_store.h"
#include "scanner/scanner_service.h"

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The tab kept by the last run; home when nothing or an unknown text is
// stored.
MainTab restoredTab()
{
    const QString key = QLatin1String(AppState::lastTabKey);
    const DefaultsStore &defaults = DefaultsStore::standard();
    // An entry stored as anything but text restores home, and so does unknown text, through
    // value_or.
    if (defaults.kind(key) != DefaultsStore::Kind::Text)
        return MainTab::home;
    return mainTabFromRawValue(defaults.value(key).toString()).value_or(MainTab::home);
}

ErrorReporter::Subsystem subsystemNamed(const QString &text)
{
    using S = ErrorReporter::Subsystem;
    // Each candidate's own text is compared with the name; a name the reporter does not know files
    // under sync.
    for (S subsystem : {S::scanner, S::sync, S::velmo, S::ui, S::eventkit, S::proxy, S::auth, S::push}) {
        if (ErrorReporter::subsystemText(subsystem) == text)
            return subsystem;
    }
    return S::sync;
}

ErrorReporter::Severity severityNamed(const QString &text)
{
    using S = ErrorReporter::Severity;
    // An unknown severity name files as an error.
    for (S severity : {S::warning, S::error, S::critical}) {
        if (ErrorReporter::severityText(severity) == text)
            return severity;
    }
    return S::error;
}

// Lets the push sender, which sits below the error reporter, file its reports.
void fileApnsReport(const QString &subsystem, const QString &message, const QString &severity,
                    const QMap<QString, QString> &context)
{
    ErrorReporter::shared().report(subsystemNamed(subsystem), message, severityNamed(severity), context);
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
    APNsSender::setErrorReportHook(fileApnsReport);
    // The scanner is made over the environment's Messages database path and, as a child, is
    // destroyed with this object.
    m_scanner = new ScannerService(ChatDatabase(m_environment.messagesDatabasePath), ScanFinishServices::standard(),
                                   this);
    // The default demonstration runner; setDemoScanRunner replaces it.
    m_scanSeams.demoScan = standardDemoScanRunner();
    // The settings file is written a second after a change, on no one's
    // behalf: a failure is reported here, once until a write succeeds again.
    connect(&DefaultsStore::standard(), &DefaultsStore::writeFailureChanged, this, [](const QString &failure) {
        // An empty failure text means a write succeeded again, so nothing is reported.
        if (!failure.isEmpty())
            reportWriteFailure(u"settings_file"_s, failure);
    });
}

AppState::~AppState()
{
    // Clears the hook so the push sender stops calling fileApnsReport after this state is gone.
    APNsSender::setErrorReportHook({});
}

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

// Reads the same key that stampLastUserOpen writes.
std::optional<QDateTime> AppState::lastUserOpenDate() const
{
    return storedDate(QLatin1String(lastUserOpenKey));
}

} // namespace velmo
