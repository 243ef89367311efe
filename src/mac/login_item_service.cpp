/*
 * Launch-at-login actions as static calls over AutostartEntry. Register and unregister both pass
 * through finish, which logs the outcome and then reads the system's status afresh.
 * registerOnFirstRun keeps a single flag in DefaultsStore, so the automatic registration is tried
 * once per installation.
 */
#include "mac/login_item_service.h"

#include "foundation/debug_log.h"
#include "platform/autostart_entry.h"
#include "platform/defaults_store.h"

namespace velmo {

namespace {

// The state returned is read back from the system after the operation, so a failed call still
// reports what is really in place. Status is read twice, once for the log line and once for the
// state.
LoginItemService::UIState finish(const Result<void, QString> &done, const QString &operation)
{
    const QString status = LoginItemService::statusName(LoginItemService::status());
    if (done)
        debugLog(QStringLiteral("Login item: ") + operation + QStringLiteral("() ok — status now ") + status);
    else
        debugLog(QStringLiteral("Login item: ") + operation + QStringLiteral("() failed — ") + done.error()
                 + QStringLiteral(" (status ") + status + QStringLiteral(")"));
    return LoginItemService::uiState(LoginItemService::status());
}

} // namespace

LoginItemService::UIState LoginItemService::registerApp()
{
    return finish(AutostartEntry::install(), QStringLiteral("register"));
}

LoginItemService::UIState LoginItemService::unregisterApp()
{
    return finish(AutostartEntry::remove(), QStringLiteral("unregister"));
}

void LoginItemService::registerOnFirstRun()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = QString::fromLatin1(firstRunRegisteredKey);
    if (defaults.value(key).toBool()) {
        debugLog(QStringLiteral("Login item: first-run registration already done — status ") + statusName(status()));
        return;
    }
    // Set first, so a failed registration is not repeated on every launch.
    defaults.setValue(key, true);
    debugLog(QStringLiteral("Login item: first launch — registering by default"));
    // The result is ignored; the flag already stays set even if this fails.
    registerApp();
}

int LoginItemService::status()
{
    return AutostartEntry::status();
}

// Numbers outside the known four print as "unknown(n)", such as "unknown(7)".
QString LoginItemService::statusName(int status)
{
    switch (status) {
    case AutostartEntry::notRegistered: return QStringLiteral("notRegistered");
    case AutostartEntry::enabled: return QStringLiteral("enabled");
    case AutostartEntry::requiresApproval: return QStringLiteral("requiresApproval");
    case AutostartEntry::notFound: return QStringLiteral("notFound");
    default: return QStringLiteral("unknown(") + QString::number(status) + QStringLiteral(")");
    }
}

// notFound and any unknown number both map to unavailable.
LoginItemService::UIState LoginItemService::uiState(int status)
{
    switch (status) {
    case AutostartEntry::enabled: return UIState::on;
    case AutostartEntry::notRegistered: return UIState::off;
    case AutostartEntry::requiresApproval: return UIState::needsApproval;
    default: return UIState::unavailable;
    }
}

QUrl LoginItemService::openLoginItemsSettings()
{
    // Built on the first call and cached, so a later change of the folder path is not seen.
    static const QUrl address = QUrl::fromLocalFile(AutostartEntry::folderPath());
    return address;
}

} // namespace velmo
