#pragma once

#include "ai/cloud_budget.h"
#include "app_state/tasks/task_view_prefs.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/login_item_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QScrollArea;

namespace velmo {

class AppState;
class AwayStateStore;
class OutcomeNotice;
class SettingsGroup;

// The settings form: eight collapsible groups over a working copy of the
// settings record. Every control writes one field through bind(); the copy
// is read afresh when the view appears and when the application becomes
// active. A line above the form says so while the settings file cannot be
// written. The main window's Settings tab and the settings window each hold
// one, with state of their own.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int formWidth = 520;
    static constexpr int formHeight = 600;

    // The groups, in the order the form shows them.
    enum class Group { account, scanning, filtering, reviewQueue, tasks, morning, away, about };

    struct NoAfterWrite
    {
        void operator()() const {}
    };

    explicit SettingsView(AppState &state, QWidget *parent = nullptr);
    ~SettingsView() override;

    QSize sizeHint() const override;

    AppState &appState() const { return m_state; }
    AwayStateStore &away() const { return *m_away; }
    const VelmoSettings &settings() const { return m_s; }
    SettingsGroup *group(Group which) const;
    QList<SettingsGroup *> groups() const { return m_groups; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // The setter of one field: it sets the working copy (the form redraws at
    // once), then sets the same field on a fresh load of the stored record
    // and saves that whole, so whatever another writer stored meanwhile
    // survives; then it runs afterWrite.
    template<typename T, typename AfterWrite = NoAfterWrite>
    std::function<void(const T &)> bind(T VelmoSettings::*field, AfterWrite afterWrite = {})
    {
        return [self = QPointer<SettingsView>(this), field, afterWrite](const T &value) {
            if (!self)
                return;
            self->m_s.*field = value;
            self->settingsChanged();
            VelmoSettings stored = VelmoSettings::load();
            stored.*field = value;
            VelmoSettings::save(stored);
            afterWrite();
        };
    }
    // The setter of a time picker over an hour field and, when given, a minute
    // field: both go into the working copy, then into one fresh load of the
    // stored record, saved once. A time with no hour gives fallbackHour and
    // minute 0; seconds are dropped.
    std::function<void(const QTime &)> timeOfDayBinding(qint64 VelmoSettings::*hourField, qint64 fallbackHour,
                                                        qint64 VelmoSettings::*minuteField = nullptr)
    {
        return [self = QPointer<SettingsView>(this), hourField, fallbackHour, minuteField](const QTime &picked) {
            if (!self)
                return;
            const auto write = [&](VelmoSettings &s) {
                s.*hourField = picked.isValid() ? picked.hour() : fallbackHour;
                if (minuteField)
                    s.*minuteField = picked.isValid() ? picked.minute() : 0;
            };
            write(self->m_s);
            self->settingsChanged();
            VelmoSettings stored = VelmoSettings::load();
            write(stored);
            VelmoSettings::save(stored);
        };
    }
    // Replaces the working copy with what is stored.
    void reloadSettings();

    // Starts action on the state (a task named name) and, once it ends,
    // shows the state's notice under the control that took it: as a success
    // when it begins with one of successes, else as a failure. The line
    // empties as the action starts and whenever the notice moves on.
    // done, when given, hears whether the action succeeded.
    void runAction(const QString &name, OutcomeNotice *notice, const QStringList &successes,
                   std::function<QCoro::Task<>(AppState &)> action, std::function<void(bool)> done = {});
    // Keeps notice in step with the state's notice (see OutcomeNotice::follow).
    void followNotice(OutcomeNotice *notice);

    // View state the groups share. The first name and ZIP code are the
    // signed-in account's, read when the view appears (unless edited) and
    // whenever the session changes; setting either marks the pair as edited
    // here, to be saved when the application goes to the background, until a
    // save of it succeeds.
    QString firstName() const { return m_firstName; }
    void setFirstName(const QString &name);
    QString zip() const { return m_zip; }
    void setZip(const QString &zip);
    QString nicknames() const { return m_nicknames; }
    void setNicknames(const QString &names) { m_nicknames = names; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString providerKey() const { return m_providerKey; }
    void setProviderKey(const QString &key) { m_providerKey = key; }
    std::optional<QString> note() const { return m_note; }
    void setNote(const std::optional<QString> &note) { m_note = note; }
    std::optional<QString> awayPermissionMessage() const { return m_awayPermissionMessage; }
    void setAwayPermissionMessage(const std::optional<QString> &message);
    LoginItemService::UIState loginItem() const { return m_loginItem; }
    QStringList reminderLists() const { return m_reminderLists; }
    double dailyCap() const { return m_dailyCap; }
    // Shows cap and stores it, clamped to the allowed range, as the cloud
    // budget's daily cap.
    void setDailyCap(double cap);
    const std::optional<CloudBudget::DayUsage> &usageToday() const { return m_usageToday; }
    TaskViewPrefs::WeekView taskWeekView() const { return m_taskWeekView; }
    bool taskWeekStart() const { return m_taskWeekStart; }

    // Whether the address book may be read; anything but granted counts as off.
    static bool contactsAuthorized();

    // The open log sheet and away log, when shown.
    QDialog *logSheet() const;
    QDialog *awayLogSheet() const;
    // The erase confirmation and the delete-account alert, when open.
    QDialog *eraseConfirm() const;
    QDialog *deleteAccountAlert() const;
    QString deleteAccountText() const { return m_deleteAccountText; }

public Q_SLOTS:
    // The view came on screen: the settings, the account fields (unless
    // edited and not yet saved), the lists, the cap, the background state
    // and today's usage are read afresh (the lists off the main thread; they
    // land later).
    void handleAppear();
    // The application went to the background: saves the account's name and
    // ZIP code, when they were edited in this view and no save of the edit
    // has succeeded yet, a name is typed and someone is signed in. A view
    // left untouched writes nothing: its copy may be older than what another
    // view saved. An edit goes out this way at most twice, a first time and
    // once more after a refusal, and not while a save of it is under way: a
    // refusal that stands is not sent again at every switch away. The next
    // edit, or Return in a field, sends it again.
    void handleResignActive();
    // The application came back: the settings, the away state, the lists,
    // the cap and the background state are read afresh. The view does this
    // by itself only while it is on screen.
    void handleBecomeActive();
    // Reads the reminder lists' titles off the main thread: reading a
    // calendar folder may take long. They land with a redraw.
    void loadReminderLists();
    // The login item's status now; the sleep probe lands in the state later.
    void refreshBackgroundState();
    // Registers or unregisters the login item; the demonstration only reads
    // its state.
    void setLaunchAtLogin(bool on);
    // Today's cloud usage afresh, with a redraw.
    void loadUsageToday();
    void openLogs();
    void openAwayLog();
    // "Delete all your Velmo data?": erases the account's data, keeps the
    // account; the outcome shows in notice, when given.
    void openEraseConfirm(OutcomeNotice *notice = nullptr);
    // The alert that deletes the account once "DELETE" is typed; opens empty.
    void openDeleteAccountConfirm();
    // The alert's "Delete my account": deletes only on the exact word and
    // while no deletion runs, from this view or another, and empties the
    // typed text either way; the button stays disabled until the deletion
    // ends. The outcome shows in notice, when given. Returns whether a
    // deletion started.
    bool confirmDeleteAccount(OutcomeNotice *notice = nullptr);
    // Saves the typed first name and ZIP code to the account, when a name is
    // typed and someone is signed in; the outcome shows in notice, when given.
    // Without one the save runs in the background and leaves the line
    // another outcome shows in place. A save that succeeds clears the
    // edited mark, unless the pair was edited again meanwhile; a refused one
    // keeps it.
    void saveAccount(OutcomeNotice *notice = nullptr);
    // Recomputes every summary and mark and redraws the groups' rows.
    void settingsChanged();

Q_SIGNALS:
    // The working copy or the state the rows show changed: redraw.
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // How often an edit of the name and ZIP code goes out at a switch away.
    static constexpr int accountSendsPerEdit = 2;

    // runAction without emptying the state's notice first.
    void startAction(const QString &name, OutcomeNotice *notice, const QStringList &successes,
                     std::function<QCoro::Task<>(AppState &)> action, std::function<void(bool)> done);
    void updateHeaders();
    QCoro::Task<> probeSleep();
    // The signed-in account's first name and ZIP code, unedited.
    void loadAccount();
    // The delete alert's button follows whether a deletion runs.
    void updateDeleteAccountAlert();
    // The line above the form follows the settings file's last write.
    void showWriteFailure();

    AppState &m_state;
    AwayStateStore *m_away;
    VelmoSettings m_s;
    QString m_firstName;
    QString m_zip;
    bool m_accountEdited = false;
    // Saves of the current edit sent so far, and those still under way.
    int m_accountSends = 0;
    int m_accountSavesRunning = 0;
    QString m_password;
    QString m_providerKey;
    std::optional<CloudBudget::DayUsage> m_usageToday;
    double m_dailyCap;
    std::optional<QString> m_note;
    std::optional<QString> m_awayPermissionMessage;
    QStringList m_reminderLists;
    QString m_nicknames;
    TaskViewPrefs::WeekView m_taskWeekView;
    bool m_taskWeekStart;
    LoginItemService::UIState m_loginItem = LoginItemService::UIState::off;

    QScrollArea *m_scroll;
    OutcomeNotice *m_writeFailure;
    QList<SettingsGroup *> m_groups;
    QPointer<QDialog> m_logSheet;
    QPointer<QDialog> m_awayLogSheet;
    QPointer<QDialog> m_eraseConfirm;
    QPointer<QDialog> m_deleteAccountAlert;
    QString m_deleteAccountText;
};

} // namespace velmo
