/*
 * Connects the link router and notification taps to the running program. linkTargets builds the
 * router's targets from the app delegate, and each target holds only a QPointer, so it does
 * nothing once the delegate is gone. State actions go through a zero-delay timer, so they run from
 * the event loop after the current callback returns. Notification taps, open-main requests and
 * intent commands all end in AppDelegate::openMainWindow. That method selects a tab on the state
 * when one is named, then shows the window through the delegate's hooks.
 */
#include "shell/requests/outside_requests.h"

#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "mac/push/apns_sender.h"
#include "mac/mac_handoff.h"
#include "platform/notifier.h"
#include "shell/app_delegate.h"
#include "shell/logging_p.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Deleter for the unique_ptr below: the box's deletion is deferred to the event loop instead of
// happening at scope exit.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Without a widget application there is nobody to ask, so nothing imports.
// The question is modal for the user, but the program's loop goes on: the
// caller only waits for the answer.
QCoro::Task<bool> askToImport(QString path, QString keyId, QString teamId)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        co_return false;
    // The multi-argument arg fills %1, %2 and %3 in one pass, so a link value that itself contains
    // "%2" is shown literally and not substituted again.
    const QString text = QApplication::translate("velmo", "A link asks to replace the push notification "
                                                          "credentials with the key in\n%1\n\nKey ID: %2\nTeam ID: %3")
                             .arg(path, keyId, teamId);
    // Deleted later: the wait below resumes from the box's own signal.
    const std::unique_ptr<QMessageBox, DeleteLater> box(
        new QMessageBox(QMessageBox::Question, QApplication::translate("velmo", "Import push credentials?"), text,
                        QMessageBox::Cancel | QMessageBox::Ok));
    box->setObjectName(u"importQuestion"_s);
    // With Cancel as default, pressing Return without choosing declines the import.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::ApplicationModal);
    // The signal is hooked before the box opens, so a finish cannot be missed.
    auto finished = qCoro(box.get(), &QDialog::finished);
    box->open();
    co_await std::move(finished);
    // Escape or the window's close button leaves no clicked button or Cancel, which gives NoButton
    // or Cancel here; only an explicit Ok returns true.
    co_return box->standardButton(box->clickedButton()) == QMessageBox::Ok;
}

} // namespace

UrlRouter::Targets linkTargets(AppDelegate &delegate)
{
    // The router keeps copies of these targets, so each one checks through this pointer whether
    // the delegate still exists.
    QPointer<AppDelegate> self(&delegate);
    // The state's tasks start once the current callback returns.
    const auto later = [self](auto run) {
        // The delegate is the timer's context, so a queued call is dropped if the delegate is
        // destroyed first; the check inside guards the call as well.
        QTimer::singleShot(0, self.data(), [self, run] {
            if (self)
                run(self->appState());
        });
    };
    UrlRouter::Targets targets;
    targets.openMainWindow = [self](std::optional<MainTab> tab) {
        if (self)
            self->openMainWindow(tab);
    };
    targets.generate = [later] { later([](AppState &state) { state.generateVelmoFromLink(); }); };
    targets.scan = [self] {
        if (self)
            self->startManualScan();
    };
    // The link is captured as text and becomes a QUrl only when the queued call runs.
    targets.applyPasswordReset = [later](const QString &link) {
        later([link](AppState &state) { state.applyPasswordResetLink(QUrl(link)); });
    };
    targets.authCallback = [later](const QString &link) {
        later([link](AppState &state) { state.handleAuthCallback(QUrl(link)); });
    };
    // The coroutine takes its three strings by value, so they stay valid while it waits for the
    // user.
    targets.confirmImport = askToImport;
    // Unlike the state actions, the import runs at once and not through the timer.
    targets.importKey = [](const QString &path, const QString &keyId, const QString &teamId) {
        APNsSender::importAPNsKey(path, keyId, teamId);
    };
    return targets;
}

void installNotificationTaps(AppDelegate &delegate)
{
    // The handler is kept by Notifier; the QPointer stops a tap that arrives after the delegate's
    // destruction from touching it.
    Notifier::setTapHandler([self = QPointer<AppDelegate>(&delegate)](const QVariantMap &userInfo) {
        const QVariant url = userInfo.value(u"url"_s);
        std::optional<QString> link;
        // A missing "url" gives an invalid QVariant, and any non-string value is ignored; either
        // way link stays empty and the tap opens home.
        if (url.typeId() == QMetaType::QString)
            link = url.toString();
        if (self)
            self->openMainWindowForLink(link);
    });
}

MainTab tabForNotificationLink(const std::optional<QString> &link)
{
    if (link == u"velmo://review")
        return MainTab::review;
    if (link == u"velmo://tasks")
        return MainTab::tasks;
    return MainTab::home;
}

std::optional<MainTab> tabForOpenMainRequest(const QVariant &tab)
{
    // A number or any other non-string value gives no tab rather than being converted.
    if (tab.typeId() != QMetaType::QString)
        return std::nullopt;
    return mainTabFromRawValue(tab.toString());
}

void AppDelegate::openMainWindow(std::optional<MainTab> tab)
{
    // The tab is set before showing, so the window appears already on it.
    if (tab)
        m_appState->setSelectedMainTab(*tab);
    m_hooks.showMainWindow(*this);
}

void AppDelegate::openMainWindowForLink(const std::optional<QString> &link)
{
    // A tab is always passed here, so a tap always switches tab, unlike an open-main request that
    // names none.
    openMainWindow(tabForNotificationLink(link));
}

void AppDelegate::handleOpenMainNotification(const QVariant &tab)
{
    const std::optional<MainTab> named = tabForOpenMainRequest(tab);
    // The tab is worked out now and copied into the lambda; only the window opening waits for the
    // event loop.
    QTimer::singleShot(0, this, [self = QPointer<AppDelegate>(this), named] {
        if (self)
            self->openMainWindow(named);
    });
}

void AppDelegate::handleIntentCommand()
{
    // Each call takes at most one pending command; with none there is nothing to do.
    const std::optional<QString> command = MacHandoff::takePendingCommand();
    if (!command)
        return;
    debugLog(u"Intent command picked up: "_s + *command);
    // "scan" shows the review tab first and then starts the scan.
    if (*command == u"scan") {
        openMainWindow(MainTab::review);
        startManualScan();
    } else if (*command == u"review") {
        openMainWindow(MainTab::review);
    } else if (*command == u"tasks") {
        openMainWindow(MainTab::tasks);
    } else {
        // The command was already taken, so an unknown one is gone after this log line.
        debugLog(u"Intent command NOT understood, discarded: "_s + *command);
    }
}

} // namespace velmo
