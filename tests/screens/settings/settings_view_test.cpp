/*
 * Drives the whole settings form over an AppStateHarness, reaching controls by object name. It
 * checks what each group shows, what each control writes to the stored settings, and how profile
 * edits are saved when the application loses focus. The anonymous helpers shape the environment:
 * addressBook fixes the folder the shared contact resolver reads, PathOverride and
 * UnwritableSettingsFolder change PATH and the settings folder for one scope, and loggedMessages
 * strips the prefix from debug log lines. setUp stores default settings and away state and removes
 * the address book before each test. Asynchronous work is waited on through detachedTasksRunning,
 * the state's power snapshot or QTRY timeouts.
 */
#include "screens/settings/settings_view.h"

#include "away/away_reply_text.h"
#include "away/away_state_store.h"
#include "backend/error_reporter.h"
#include "foundation/detached_task.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "mac/messages/contact_resolver.h"
#include "platform/defaults_store.h"
#include "platform/script_runner.h"
#include "scanner/settling/scan_memory.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/style/velmo_style.h"
#include "screens/review/away_log_view.h"
#include "screens/settings/groups/away_mode_settings.h"
#include "screens/settings/groups/logs_settings_view.h"
#include "screens/settings/groups/review_queue_settings.h"
#include "screens/settings/groups/scanning_settings.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_texts.h"

#include "app_state_harness.h"
#include "manual_clock.h"
#include "recording_script_runner.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QToolButton>
#include <QWheelEvent>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Each debug log line is cut after its first "] ", which drops the leading bracketed part so tests
// compare message text alone. A line without that separator becomes an empty string.
QStringList loggedMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(u"] "_s, 1));
    return messages;
}

// Sets PATH for one scope.
class PathOverride
{
public:
    // Keeps the current PATH bytes; the destructor writes them back. Some tests point PATH at an
    // empty temporary folder, so no program can be found by name while the view runs.
    explicit PathOverride(const QString &path)
        : m_saved(qgetenv("PATH"))
    {
        // The path is stored as UTF-8 bytes, the same form qgetenv returned for the saved value.
        qputenv("PATH", path.toUtf8());
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

// The run's contact resolver keeps the address book it was made with, so the
// class makes it once over a folder of its own; each test adds or removes it.
QString addressBook()
{
    // Static, so the folder and the resolver's setup are made once per process, on the first call,
    // and the folder lives until the process ends.
    static QTemporaryDir folder;
    static const QString root = [] {
        const QString path = folder.filePath(u"book"_s);
        const QByteArray saved = qgetenv("VELMO_CONTACTS_DIR");
        // The variable is set only around the first ContactResolver::shared() call and put back
        // right after, so nothing else sees it. Tests then grant or revoke contacts by creating or
        // removing this folder.
        qputenv("VELMO_CONTACTS_DIR", path.toUtf8());
        ContactResolver::shared();
        qputenv("VELMO_CONTACTS_DIR", saved);
        return path;
    }();
    return root;
}

// isVisibleTo judges visibility relative to the given ancestor, so it works whether or not the top
// window is shown. A null widget, which find returns for an unknown name, counts as not shown.
bool shows(const QWidget *widget, const QWidget *within)
{
    return widget && widget->isVisibleTo(within);
}

// The folder of the settings file, unwritable for one scope: read-only where
// that stops this process, else (as root, whom modes do not stop) moved
// aside for a plain file of its name. Put back, and the settings written,
// when the scope ends.
class UnwritableSettingsFolder
{
public:
    // The folder is derived from the standard store's settings file path, so it is the directory
    // the store writes into.
    UnwritableSettingsFolder()
        : m_folder(QFileInfo(DefaultsStore::standard().filePath()).absolutePath())
    {
        // First tries making the folder read-and-enter only. If it is still writable afterwards,
        // as it is for root, the fallback below runs.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!QFileInfo(m_folder).isWritable())
            return;
        // The folder is made writable again, renamed aside, and replaced by an empty plain file of
        // its name, so the settings file cannot be created inside it. A failure at either step
        // only warns.
        QFile::setPermissions(m_folder, ownerOnly);
        m_aside = m_folder + u".aside"_s;
        if (!QDir().rename(m_folder, m_aside) || !QFile(m_folder).open(QIODevice::WriteOnly))
            qWarning("could not put a file in place of %s", qPrintable(m_folder));
    }
    // Restores the folder, then synchronize writes the settings held in memory to the file, so the
    // next test starts from a written file.
    ~UnwritableSettingsFolder()
    {
        restore();
        DefaultsStore::standard().synchronize();
    }

    // Called by the test and again by the destructor. A successful restore clears m_aside, so the
    // second call only resets permissions. If the placeholder file cannot be removed, m_aside is
    // kept and the folder is left aside.
    void restore()
    {
        if (m_aside.isEmpty()) {
            QFile::setPermissions(m_folder, ownerOnly);
        } else if (QFile::remove(m_folder)) {
            QDir().rename(m_aside, m_folder);
            m_aside.clear();
        }
    }

private:
    // Read, write and enter for the owner only. Used to reopen the folder and before renaming it.
    static constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QString m_folder;
    QString m_aside;
};

} // namespace

// The settings form over a state whose backend, address book and Messages
// database are local stand-ins: its groups and their headers, the three
// working groups and the log sheet.
class SettingsViewTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    // Built over the harness's state, so tearDown resets it before the harness.
    std::unique_ptr<SettingsView> m_view;

    AppState &state() { return *m_harness->state; }
    SettingsGroup *group(SettingsView::Group which) { return m_view->group(which); }
    // Looks a child up by type and object name. A missing one yields null with a warning naming
    // it, so a failure further on can be traced to the name.
    template<typename T>
    T *find(const QString &name)
    {
        T *found = m_view->findChild<T *>(name);
        if (!found)
            qWarning("no %s", qPrintable(name));
        return found;
    }

    // The flag is passed to the harness. False starts with no session, for tests that sign in
    // later through the harness.
    void makeView(bool signedIn = true)
    {
        m_harness = std::make_unique<AppStateHarness>(signedIn);
        m_view = std::make_unique<SettingsView>(state());
    }
    // Contacts count as granted once the address book folder exists. mkpath succeeds also when it
    // is already there.
    void grantContacts() { QVERIFY(QDir().mkpath(addressBook())); }
    // Waits until no task runs, the view's own included.
    static bool settled()
    {
        // Polls for up to ten seconds. The caller must check the result with QVERIFY, or a timeout
        // passes unnoticed.
        return QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000);
    }
    // The application goes to the background, as at a switch to another
    // program.
    static void loseFocus()
    {
        // Both states are emitted straight on the application object, so listeners see a change
        // from active to inactive whatever the window system's real state is.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    }
    // Builds the user metadata object that is stored in and compared with the harness's auth
    // records.
    static QJsonObject profile(const QString &firstName, const QString &zip)
    {
        return {{u"first_name"_s, firstName}, {u"zip_code"_s, zip}};
    }
    // The first names the account updates sent, in order (a new password
    // goes the same way, with no data).
    QStringList profileWrites() const
    {
        // Only PUTs to the user endpoint whose body has a data object count. Password updates have
        // no data and are skipped. A data object without first_name appends an empty string.
        QStringList names;
        for (const RecordedRequest &request : m_harness->auth.http().requests()) {
            const QJsonObject body = request.json().object();
            if (request.method == "PUT" && request.path == u"/auth/v1/user"_s && body.contains(u"data"_s))
                names.append(body.value(u"data"_s).toObject().value(u"first_name"_s).toString());
        }
        return names;
    }
    // Names the three control types the wheel rule covers. Any other widget gives an empty string,
    // which the wheel test uses to skip it.
    static QString kindOf(const QWidget *control)
    {
        if (qobject_cast<const QSlider *>(control))
            return u"slider"_s;
        if (qobject_cast<const QAbstractSpinBox *>(control))
            return u"spin box"_s;
        if (qobject_cast<const QComboBox *>(control))
            return u"combo box"_s;
        return {};
    }
    static QVariant valueOf(const QWidget *control)
    {
        // Reads the property the control's class declares as USER, so one comparison serves
        // sliders, spin boxes and combo boxes alike.
        return control->metaObject()->userProperty().read(control);
    }
    // One notch of the wheel over the middle of control, delivered to
    // whatever is under the pointer there as the window system's own: only
    // such an event goes on to the parents and may hand out the focus.
    static void wheel(QWidget *control, int delta)
    {
        // The event goes to the deepest child at the control's middle, such as a spin box's
        // editor, with the point mapped into that child. A delta of 120 is one standard notch, and
        // a positive one scrolls up.
        const QPoint middle = control->rect().center();
        QWidget *under = control->childAt(middle);
        if (!under)
            under = control;
        const QPointF at = under->mapFrom(control, middle);
        QWheelEvent event(at, under->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Marked spontaneous and sent through notify, not sendEvent, so the application handles it
        // as it would the window system's own event.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(under, &event);
    }
    // The sleep probe the view starts when shown lands in the state.
    void waitForSleepProbe()
    {
        // Tests that show the view wait on this before ending, so the probe's result has arrived
        // within the test.
        QVERIFY(QTest::qWaitFor([this] { return state().powerSnapshot().has_value(); }, 10000));
    }

protected:
    void setUp() override
    {
        // Each test starts with contacts not granted and with default settings in both the
        // settings store and the away state store.
        VelmoStyle::install(qApp);
        QDir(addressBook()).removeRecursively();
        VelmoSettings::save(VelmoSettings::defaults());
        AwayStateStore::shared().sync(VelmoSettings::defaults());
    }

    void tearDown() override
    {
        // The view goes first because it was built over the harness's state. The away store is
        // reset to defaults, since several tests switch away mode on.
        m_view.reset();
        m_harness.reset();
        // Clears the recording runner that some tests install from their own stack frame.
        ScriptRunner::setInstance(nullptr);
        AwayStateStore::shared().sync(VelmoSettings::defaults());
    }

private slots:
    // Titles and symbols are compared as whole lists, so both the order of the eight groups and
    // their count are checked.
    void eightCollapsedGroupsInOrder()
    {
        makeView();
        QStringList titles;
        QStringList symbols;
        for (SettingsGroup *each : m_view->groups()) {
            titles << each->title();
            symbols << each->systemImage();
            QVERIFY(!each->isExpanded());
        }
        QCOMPARE(titles, (QStringList{u"Account"_s, u"Scanning"_s, u"Filtering"_s, u"Review queue"_s,
                                      u"Tasks & calendar"_s, u"Morning Velmo"_s, u"Away mode"_s,
                                      u"About & data"_s}));
        QCOMPARE(symbols, (QStringList{u"person.crop.circle"_s, u"tray.full"_s,
                                       u"line.3.horizontal.decrease.circle"_s, u"tray.and.arrow.down"_s,
                                       u"checklist"_s, u"sun.horizon"_s, u"airplane"_s, u"info.circle"_s}));
        // The account summary is the signed-in email. Away starts off and unflagged, because setUp
        // stored defaults.
        QCOMPARE(group(SettingsView::Group::account)->summary(), AppStateHarness::email);
        QCOMPARE(group(SettingsView::Group::filtering)->summary(), u"Cloud AI · smart filter"_s);
        QCOMPARE(group(SettingsView::Group::reviewQueue)->summary(),
                 u"Right: Add to Reminders · auto-dismiss after 7 days"_s);
        QCOMPARE(group(SettingsView::Group::tasks)->summary(), u"Reminders + Velmo + Calendar"_s);
        QVERIFY(group(SettingsView::Group::morning)->summary().endsWith(u" · Velmo Plus on"_s));
        QCOMPARE(group(SettingsView::Group::away)->summary(), u"Off"_s);
        QVERIFY(!group(SettingsView::Group::away)->needsAttention());
        QVERIFY(group(SettingsView::Group::about)->summary().startsWith(u"Version "_s));
        QVERIFY(group(SettingsView::Group::about)->summary().endsWith(u" · privacy, terms, your data"_s));

        m_view->show();
        // The away group's Turn off button shows only while away mode is on, so it is hidden here.
        QVERIFY(!shows(find<QPushButton>(u"awayTurnOff"_s), m_view.get()));
        saveWidgetArtifact(m_view.get(), u"settings_view_collapsed"_s);
        waitForSleepProbe();
    }

    void summaries_data()
    {
        QTest::addColumn<qint64>("autoDismissDays");
        QTest::addColumn<SwipeAction>("swipeRight");
        QTest::addColumn<QString>("expected");

        // Five days is not among the picker's choices. Zero means never.
        QTest::newRow("one day") << qint64(1) << SwipeAction::reminders
                                 << u"Right: Add to Reminders · auto-dismiss after 1 day"_s;
        QTest::newRow("five days, off the picker") << qint64(5) << SwipeAction::calendar
                                                   << u"Right: Add to Calendar · auto-dismiss after 5 days"_s;
        QTest::newRow("never") << qint64(0) << SwipeAction::delete_ << u"Right: Delete · never auto-dismisses"_s;
    }

    void summaries()
    {
        QFETCH(qint64, autoDismissDays);
        QFETCH(SwipeAction, swipeRight);
        QFETCH(QString, expected);

        VelmoSettings settings;
        settings.autoDismissDays = autoDismissDays;
        settings.swipeRight = swipeRight;
        VelmoSettings::save(settings);
        makeView();
        QCOMPARE(group(SettingsView::Group::reviewQueue)->summary(), expected);
        // A stored age outside the choices shows no choice.
        auto *picker = find<QComboBox>(u"autoDismissPicker"_s);
        // The picker has no current index exactly when the stored age is the five-day one.
        QCOMPARE(picker->currentIndex() == -1, autoDismissDays == 5);
    }

    void reviewPickersWriteTheirField()
    {
        makeView();
        // Index 2 of the routing picker is the ask mode, as the caption and the stored field show.
        // Index 0 of the age picker is one day.
        find<QComboBox>(u"routingPicker"_s)->setCurrentIndex(2);
        QCOMPARE(find<QLabel>(u"routingCaption"_s)->text(),
                 u"Choose your reminder lists and calendars or Velmo for each item."_s);
        QCOMPARE(VelmoSettings::load().routingMode, RoutingMode::ask);
        find<QComboBox>(u"autoDismissPicker"_s)->setCurrentIndex(0);
        QCOMPARE(VelmoSettings::load().autoDismissDays, 1);
        QCOMPARE(group(SettingsView::Group::reviewQueue)->summary(),
                 u"Right: Add to Reminders · auto-dismiss after 1 day"_s);
    }

    void aWriteKeepsWhatAnotherWriterStored()
    {
        makeView();
        grantContacts();
        // Gives the state a scan timer whose due time the cadence change below must move.
        state().scheduleScanTimer();
        // The away cycle stores a message after the view loaded its copy.
        VelmoSettings elsewhere = VelmoSettings::load();
        elsewhere.awayMessage = u"Back Monday"_s;
        VelmoSettings::save(elsewhere);
        // Each write reads the stored record from memory: nothing is parsed.
        const quint64 decoded = VelmoSettings::decodedSoFar();

        auto *cadence = find<QComboBox>(u"cadencePicker"_s);
        QCOMPARE(cadence->itemText(1), u"Hourly"_s);
        // Index 1 is Hourly. The write must merge into the stored record, keeping the away message
        // saved after the view loaded its copy.
        cadence->setCurrentIndex(1);

        const VelmoSettings stored = VelmoSettings::load();
        QCOMPARE(stored.scanCadence, ScanCadence::hourly);
        QCOMPARE(stored.awayMessage, u"Back Monday"_s);
        // The copy shows the older value until the next reload.
        QCOMPARE(m_view->settings().awayMessage, QString());
        // The scan timer is moved to one hour, 3600 seconds, after the manual clock's current
        // time.
        QCOMPARE(clock().dueOf(state().scanTimer()), clock().now().addSecs(3600));
        QCOMPARE(find<QLabel>(u"cadenceCaption"_s)->text(), u"Your computer scans once an hour."_s);
        QCOMPARE(group(SettingsView::Group::scanning)->summary(), u"Messages + Contacts · hourly"_s);
        QVERIFY(!group(SettingsView::Group::scanning)->needsAttention());

        find<QCheckBox>(u"quietHoursToggle"_s)->click();
        QCOMPARE(VelmoSettings::load().quietHoursEnabled, false);
        // Index 2 of the lookback picker stores 7 days. The message written elsewhere survives
        // this write too.
        find<QComboBox>(u"lookbackPicker"_s)->setCurrentIndex(2);
        QCOMPARE(VelmoSettings::load().lookbackDays, 7);
        QCOMPARE(VelmoSettings::load().awayMessage, u"Back Monday"_s);
        QCOMPARE(VelmoSettings::decodedSoFar(), decoded);
    }

    void accessAndReadiness()
    {
        makeView();
        auto *scanning = find<ScanningSettings>(u"scanningSettings"_s);
        // No Messages database readable and no address book.
        state().setNeedsFDA(true);
        // Neither source is available: the database message wins in the summary. Both rows show
        // not-granted with a grant button, and the contacts caption shows.
        QCOMPARE(group(SettingsView::Group::scanning)->summary(),
                 u"Velmo can't read the Messages database"_s);
        QVERIFY(group(SettingsView::Group::scanning)->needsAttention());
        for (const QString &row : {u"fda"_s, u"contacts"_s}) {
            QVERIFY(shows(find<QLabel>(row + u"NotGranted"_s), scanning));
            QVERIFY(shows(find<QPushButton>(row + u"GrantButton"_s), scanning));
            QVERIFY(!shows(find<QLabel>(row + u"Granted"_s), scanning));
        }
        QVERIFY(shows(find<QLabel>(u"contactsCaption"_s), scanning));
        // The database row names the file and opens its folder, as the tray does.
        QCOMPARE(find<QWidget>(u"fdaRow"_s)->findChild<QLabel *>()->text(), u"Messages database"_s);
        QCOMPARE(find<QPushButton>(u"fdaGrantButton"_s)->text(), u"Open the Messages folder →"_s);
        QCOMPARE(find<QPushButton>(u"contactsGrantButton"_s)->text(), u"Grant Access →"_s);

        // With only contacts missing, the summary names contacts and the group still needs
        // attention.
        state().setNeedsFDA(false);
        QCOMPARE(group(SettingsView::Group::scanning)->summary(), u"Contacts access off — senders show as numbers"_s);
        QVERIFY(group(SettingsView::Group::scanning)->needsAttention());

        // Only launch at login off is left: it is listed, but flags nothing.
        grantContacts();
        // The view rechecks access when settingsChanged is called after the folder is made. It
        // then flags nothing and hides the contacts caption.
        m_view->settingsChanged();
        QVERIFY(!group(SettingsView::Group::scanning)->needsAttention());
        QVERIFY(shows(find<QLabel>(u"contactsGranted"_s), scanning));
        QVERIFY(!shows(find<QLabel>(u"contactsCaption"_s), scanning));
        QWidget *readiness = scanning->readinessSection();
        QVERIFY(shows(readiness, scanning));
        const QList<QWidget *> rows = readiness->findChildren<QWidget *>(u"readinessRow"_s);
        // Exactly one readiness row is left, the one for launch at login being off.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->findChild<QLabel *>(u"readinessTitle"_s)->text(),
                 MacReadiness::Issue::loginItemDisabled().texts().title);
        // The switch it names is below, in About & data.
        QStringList shown;
        for (const QLabel *label : rows.first()->findChildren<QLabel *>())
            shown << label->text();
        QVERIFY(shown.contains(u"Turn on “Launch Velmo at login” in About & data, below"_s));
        QCOMPARE(find<QCheckBox>(u"launchAtLoginToggle"_s)->text(), u"Launch Velmo at login"_s);
    }

    void scanRows()
    {
        // Signed out, Scan now is disabled until the harness signs in, and the last scan reads
        // never.
        makeView(false);
        auto *scanNow = find<QPushButton>(u"scanNowButton"_s);
        QCOMPARE(find<QLabel>(u"lastScanValue"_s)->text(), u"never"_s);
        QVERIFY(!scanNow->isEnabled());
        m_harness->signIn();
        QVERIFY(scanNow->isEnabled());
        QCOMPARE(scanNow->text(), u"Scan now"_s);

        state().setLastSuccessfulScanAt(clock().now());
        state().setManualScanNote(u"Just scanned — you can scan again in 15 min"_s);
        QCOMPARE(find<QLabel>(u"lastScanValue"_s)->text(), u"just now"_s);
        QVERIFY(shows(find<QLabel>(u"manualScanNote"_s), find<ScanningSettings>(u"scanningSettings"_s)));
        QCOMPARE(find<QLabel>(u"manualScanNote"_s)->text(), u"Just scanned — you can scan again in 15 min"_s);
        // The row moves on by itself.
        clock().advance(std::chrono::minutes(5));
        // Advancing the manual clock alone updates the label to five minutes ago, with no further
        // call on the view.
        QCOMPARE(find<QLabel>(u"lastScanValue"_s)->text(), u"5 min ago"_s);
    }

    void groupChatNames()
    {
        makeView();
        m_view->show();
        group(SettingsView::Group::scanning)->setExpanded(true);
        find<QToolButton>(u"advancedToggle"_s)->click();
        auto *field = find<QLineEdit>(u"groupChatNames"_s);
        // The text has stray spaces and an empty entry. Return stores only the trimmed, non-empty
        // names, while the field keeps the text as typed.
        QTest::keyClicks(field, u" Sam ,, boss , "_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(DefaultsStore::standard().value(QLatin1String(ScanMemory::nicknamesKey)).toStringList(),
                 (QStringList{u"Sam"_s, u"boss"_s}));
        QCOMPARE(field->text(), u" Sam ,, boss , "_s);

        // The next view starts from the stored list.
        m_view = std::make_unique<SettingsView>(state());
        // A new view reads the stored list back and joins it with a comma and a space.
        QCOMPARE(m_view->nicknames(), u"Sam, boss"_s);

        find<QLineEdit>(u"groupChatNames"_s)->selectAll();
        QTest::keyClick(find<QLineEdit>(u"groupChatNames"_s), Qt::Key_Delete);
        // With the field cleared, Save stores an empty list rather than leaving the old one.
        find<QPushButton>(u"saveNamesButton"_s)->click();
        QCOMPARE(DefaultsStore::standard().value(QLatin1String(ScanMemory::nicknamesKey)).toStringList(),
                 QStringList());
        waitForSleepProbe();
    }

    void logSheet()
    {
        makeView();
        // Removing the log key empties the debug log, so the sheet opens on the empty-log text.
        DefaultsStore::standard().remove(QLatin1String(debugLogKey));
        m_view->openLogs();
        QDialog *sheet = m_view->logSheet();
        QVERIFY(sheet && sheet->isVisible());
        // The sheet opens at a fixed 520 by 420 size.
        QCOMPARE(sheet->size(), QSize(520, 420));
        auto *logs = sheet->findChild<LogsSettingsView *>();
        QCOMPARE(logs->text()->text(), u"No logs yet."_s);
        sheet->close();
        // logSheet() becomes null some time after the close, so it is polled.
        QVERIFY(QTest::qWaitFor([this] { return !m_view->logSheet(); }));

        debugLog(u"Scan finished"_s);
        m_view->openLogs();
        logs = m_view->logSheet()->findChild<LogsSettingsView *>();
        // lines() keeps what was read when the sheet opened, so a line logged afterwards is not
        // among them.
        debugLog(u"Logged after the sheet opened"_s);
        QCOMPARE(logs->lines().size(), 1);
        QVERIFY(logs->lines().first().endsWith(u"] Scan finished"_s));
        // copy reads the log afresh, so the clipboard holds both lines, the later one last.
        logs->copy();
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied.split(u'\n').size(), 2);
        QVERIFY(copied.endsWith(u"] Logged after the sheet opened"_s));
        saveWidgetArtifact(m_view->logSheet(), u"settings_log_sheet"_s);

        // clear empties the debug log itself, not only the sheet, as the check on debugLogLines
        // shows.
        logs->clear();
        logs->refresh();
        QCOMPARE(logs->text()->text(), u"No logs yet."_s);
        QVERIFY(debugLogLines().isEmpty());
        m_view->logSheet()->close();
    }

    void deactivationSavesTheName()
    {
        makeView();
        // A name of only whitespace starts no task when the application resigns.
        const int running = detachedTasksRunning();
        m_view->setFirstName(u" \t "_s);
        m_view->handleResignActive();
        QCOMPARE(detachedTasksRunning(), running);

        // The trailing space is trimmed before saving: the stored first name is Ann.
        m_view->setFirstName(u"Ann "_s);
        m_view->setZip(u"94110"_s);
        m_view->handleResignActive();
        QVERIFY(QTest::qWaitFor([this] { return state().authMessage().has_value(); }, 10000));
        QCOMPARE(state().authMessage(), u"Account updated."_s);
        QCOMPARE(state().supabase().userMetadataString(u"first_name"_s), u"Ann"_s);
    }

    // Two views over one account, as the Settings tab and the settings
    // window: the edited one saves once at the switch to another program;
    // the untouched one never writes its older copy back.
    void onlyTheEditedViewSavesTheProfile()
    {
        // The profile is stored before sign-in, so both views load Ann and 94110 when they appear.
        makeView(false);
        m_harness->auth.setUserMetadata(m_harness->user, profile(u"Ann"_s, u"94110"_s));
        m_harness->signIn();
        // A second view over the same state, standing for another window on the same account.
        SettingsView other(state());
        m_view->handleAppear();
        other.handleAppear();
        QCOMPARE(other.firstName(), u"Ann"_s);
        auto *name = find<QLineEdit>(u"firstNameField"_s);
        QCOMPARE(name->text(), u"Ann"_s);

        name->selectAll();
        QTest::keyClicks(name, u"Bea"_s);
        // Only the edited view sends: one write carrying Bea, while the ZIP code is kept as
        // loaded.
        loseFocus();
        QVERIFY(settled());
        QCOMPARE(profileWrites(), QStringList{u"Bea"_s});
        QCOMPARE(m_harness->auth.userMetadata(m_harness->user), profile(u"Bea"_s, u"94110"_s));
        QCOMPARE(state().authMessage(), u"Account updated."_s);

        // Saved once: later switches send nothing from either view.
        loseFocus();
        // Two more switches send nothing from either view.
        loseFocus();
        QVERIFY(settled());
        QCOMPARE(profileWrites(), QStringList{u"Bea"_s});
    }

    // Refused, the typed name and ZIP code stay, shown and still to be saved,
    // when the view appears again; once a save succeeds they are no longer
    // an edit to save.
    void aRefusedProfileSaveKeepsTheEdit()
    {
        makeView(false);
        m_harness->auth.setUserMetadata(m_harness->user, profile(u"Ann"_s, u"94110"_s));
        m_harness->signIn();
        m_view->show();
        auto *name = find<QLineEdit>(u"firstNameField"_s);
        auto *zip = find<QLineEdit>(u"zipField"_s);
        QCOMPARE(name->text(), u"Ann"_s);
        name->selectAll();
        QTest::keyClicks(name, u"Bea"_s);
        zip->selectAll();
        QTest::keyClicks(zip, u"10001"_s);
        // With the PUT bypassed and a 500 response queued, this save is refused.
        m_harness->auth.bypass("PUT", u"/auth/v1/user"_s);
        m_harness->auth.http().enqueue(ScriptedResponse::json(QByteArray(R"({"msg":"upstream exploded"})"), 500));
        loseFocus();
        QVERIFY(settled());
        QVERIFY2(state().authMessage().value_or(QString()).startsWith(u"Couldn't update account: "_s),
                 qPrintable(state().authMessage().value_or(u"(none)"_s)));

        // Hiding and showing again keeps both typed values. The stored profile still holds Ann and
        // 94110.
        m_view->hide();
        m_view->show();
        QCOMPARE(name->text(), u"Bea"_s);
        QCOMPARE(zip->text(), u"10001"_s);
        QCOMPARE(m_harness->auth.userMetadata(m_harness->user), profile(u"Ann"_s, u"94110"_s));

        // Still an edit: the next switch away saves it.
        const QJsonObject saved{{u"id"_s, m_harness->user.toString(QUuid::WithoutBraces)},
                                {u"email"_s, AppStateHarness::email},
                                {u"user_metadata"_s, profile(u"Bea"_s, u"10001"_s)}};
        // The next PUT answers with the user and its new metadata, so this save succeeds.
        m_harness->auth.http().enqueue(ScriptedResponse::json(QJsonDocument(saved)));
        loseFocus();
        QVERIFY(settled());
        QCOMPARE(state().authMessage(), u"Account updated."_s);
        // Two writes of Bea: the refused one and this one.
        QCOMPARE(profileWrites(), (QStringList{u"Bea"_s, u"Bea"_s}));

        // Saved: no longer an edit, so nothing more is sent.
        loseFocus();
        QVERIFY(settled());
        QCOMPARE(profileWrites(), (QStringList{u"Bea"_s, u"Bea"_s}));
        m_view->hide();
        m_view->show();
        QCOMPARE(name->text(), u"Bea"_s);
        QVERIFY(settled());
    }

    // A refusal that stands is not sent again at every switch away: an edit
    // goes out once more after it, then waits for the next edit. Those
    // switches leave the lines outcomes show, the refusal's own and
    // another's, where they are.
    void aRefusedProfileSaveIsRetriedOncePerEdit()
    {
        makeView(false);
        m_harness->auth.setUserMetadata(m_harness->user, profile(u"Ann"_s, u"94110"_s));
        m_harness->signIn();
        m_view->show();
        // Every request to a path ending in /users gets a 422, so each profile save is refused.
        // Other requests go on as usual.
        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"/users"_s))
                return ScriptedResponse::json(QByteArray(R"({"message":"zip code refused"})"), 422);
            return std::nullopt;
        });
        auto *name = find<QLineEdit>(u"firstNameField"_s);
        auto *profileNotice = find<OutcomeNotice>(u"profileNotice"_s);
        auto *passwordNotice = find<OutcomeNotice>(u"passwordNotice"_s);
        name->selectAll();
        QTest::keyClicks(name, u"Bea"_s);
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(settled());
        // The refusal text is kept to check that later switches leave it in place.
        const QString refusal = state().authMessage().value_or(QString());
        QVERIFY2(refusal.startsWith(u"Couldn't update account: "_s), qPrintable(refusal));
        QVERIFY(!profileNotice->isHidden());

        // Of these three switches only the first sends again, giving two writes in all.
        for (int i = 0; i < 3; ++i) {
            loseFocus();
            QVERIFY(settled());
        }
        QCOMPARE(profileWrites(), (QStringList{u"Bea"_s, u"Bea"_s}));
        QCOMPARE(state().authMessage(), refusal);
        QVERIFY(!profileNotice->isHidden());
        QCOMPARE(profileNotice->text(), refusal);

        // Another outcome's line stays through the next switches.
        QTest::keyClicks(find<QLineEdit>(u"newPasswordField"_s), u"a-better-one"_s);
        // A password update replaces the auth message. The switches that follow leave both notices
        // showing and send no further profile write.
        find<QPushButton>(u"updatePasswordButton"_s)->click();
        QVERIFY(settled());
        QCOMPARE(state().authMessage(), u"Password updated."_s);
        loseFocus();
        loseFocus();
        QVERIFY(settled());
        QVERIFY(!passwordNotice->isHidden());
        QCOMPARE(passwordNotice->text(), u"Password updated."_s);
        QCOMPARE(state().authMessage(), u"Password updated."_s);
        QCOMPARE(profileWrites().size(), 2);

        // Edited again, the pair goes out again, still as typed.
        name->selectAll();
        // The new edit goes out at the next switch, and hiding and showing the view keeps Cy in
        // the field.
        QTest::keyClicks(name, u"Cy"_s);
        loseFocus();
        QVERIFY(settled());
        QCOMPARE(profileWrites(), (QStringList{u"Bea"_s, u"Bea"_s, u"Cy"_s}));
        m_view->hide();
        m_view->show();
        QCOMPARE(name->text(), u"Cy"_s);
        QVERIFY(settled());
    }

    // A settings file that cannot be written is said above the form of every
    // settings view and reported as other failed writes are, once; the line
    // goes when a write succeeds again, and the changes reach the file.
    void aSettingsFileThatCannotBeWrittenIsShownAndReported()
    {
        makeView();
        m_view->show();
        // The failure line exists from the start, hidden.
        auto *line = find<OutcomeNotice>(u"settingsWriteFailure"_s);
        QVERIFY(line);
        QVERIFY(!line->isVisibleTo(m_view.get()));
        const QString path = DefaultsStore::standard().filePath();
        // Counts the reports already pending, so only those added by this test are examined.
        const qsizetype reportsBefore = ErrorReporter::shared().pending().size();
        UnwritableSettingsFolder unwritable;

        // ignoreMessage also fails the test if no matching warning arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"could not write the settings file"_s));
        find<QComboBox>(u"autoDismissPicker"_s)->setCurrentIndex(0);
        // The failure shows some time after the write, so the line is polled for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisibleTo(m_view.get()), 30000);
        QVERIFY2(line->text().startsWith(u"Couldn't save your settings: could not write the settings file "_s + path
                                         + u"."_s),
                 qPrintable(line->text()));
        QCOMPARE(line->property("velmoTone").toString(), u"red"_s);
        saveWidgetArtifact(m_view.get(), u"settings_write_failure"_s);
        // A view made now shows the same line at once, so the failure is kept beyond the first
        // view.
        SettingsView window(state());
        QVERIFY(window.findChild<OutcomeNotice *>(u"settingsWriteFailure"_s)->isVisibleTo(&window));

        // Later changes fail too, and are not reported again.
        find<QComboBox>(u"autoDismissPicker"_s)->setCurrentIndex(1);
        // synchronize still fails while the folder is unwritable. Two failed writes still leave
        // one log line and one report.
        QVERIFY(!DefaultsStore::standard().synchronize());
        const QStringList logged =
            loggedMessages().filter(u"⚠️ write FAILED [settings_file]: could not write the settings file "_s);
        QCOMPARE(logged.size(), 1);
        // Keeps only the new reports that mention the settings file, leaving aside reports from
        // other sources.
        QList<ErrorLogInsert> reports = ErrorReporter::shared().pending().mid(reportsBefore);
        reports.removeIf([](const ErrorLogInsert &report) { return !report.message.contains(u"settings_file"_s); });
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().message, u"write_failed:settings_file"_s);
        QCOMPARE(reports.first().severity, u"warning"_s);

        // restore puts the folder back. The next change writes again, and the line goes from both
        // views.
        unwritable.restore();
        find<QComboBox>(u"autoDismissPicker"_s)->setCurrentIndex(2);
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisibleTo(m_view.get()), 30000);
        QVERIFY(!window.findChild<OutcomeNotice *>(u"settingsWriteFailure"_s)->isVisibleTo(&window));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // decodeFile parses the file's bytes. The settings entry on disk must equal what the store
        // holds in memory.
        const std::optional<QVariantMap> onDisk = DefaultsStore::decodeFile(file.readAll());
        QVERIFY(onDisk);
        QCOMPARE(onDisk->value(QLatin1String(settingsDefaultsKey)),
                 DefaultsStore::standard().value(QLatin1String(settingsDefaultsKey)));
        QVERIFY(settled());
    }

    // Signing out and in as someone else in the same view: the Account group
    // shows the new account's name and ZIP code, and neither the first
    // account's values nor a name typed for it reach the second's profile.
    void anotherAccountGetsItsOwnProfile()
    {
        makeView(false);
        const QString boEmail = u"bo@example.com"_s;
        // A second user, with a profile of their own, is added to the harness's auth records.
        const QUuid bo = m_harness->auth.addUser(boEmail, AppStateHarness::password);
        m_harness->auth.setUserMetadata(m_harness->user, profile(u"Ann"_s, u"94110"_s));
        m_harness->auth.setUserMetadata(bo, profile(u"Bo"_s, u"10001"_s));
        m_harness->signIn();
        m_view->handleAppear();
        auto *name = find<QLineEdit>(u"firstNameField"_s);
        auto *zip = find<QLineEdit>(u"zipField"_s);
        QCOMPARE(zip->text(), u"94110"_s);
        name->selectAll();
        // Annie is typed for the first account and never saved before the sign-out.
        QTest::keyClicks(name, u"Annie"_s);

        // QCoro::waitFor runs each call to completion. After restoreSession the fields show the
        // second account's profile.
        QCoro::waitFor(state().signOut());
        QVERIFY(!state().session());
        QCoro::waitFor(state().supabase().signIn(boEmail, AppStateHarness::password));
        state().restoreSession();
        QCOMPARE(state().session()->userId, bo);
        QCOMPARE(name->text(), u"Bo"_s);
        QCOMPARE(zip->text(), u"10001"_s);
        loseFocus();
        QVERIFY(settled());
        // The switch sends nothing: the pending edit was dropped with the first account.
        QCOMPARE(profileWrites(), QStringList());

        // The second account's own edit goes to its own profile.
        zip->selectAll();
        QTest::keyClicks(zip, u"10002"_s);
        loseFocus();
        QVERIFY(settled());
        QCOMPARE(profileWrites(), QStringList{u"Bo"_s});
        QCOMPARE(m_harness->auth.userMetadata(bo), profile(u"Bo"_s, u"10002"_s));
        QCOMPARE(m_harness->auth.userMetadata(m_harness->user), profile(u"Ann"_s, u"94110"_s));
    }

    // One wheel notch over a slider, spin box or combo box the user has not
    // focused scrolls the form and leaves the setting; focused, the control
    // takes the wheel as before.
    void theWheelChangesOnlyAFocusedControl()
    {
        makeView();
        // A fixed size makes the fully expanded form taller than the viewport, so the scroll bar
        // has room to move.
        m_view->resize(SettingsView::formWidth, SettingsView::formHeight);
        m_view->show();
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        waitForSleepProbe();
        for (SettingsGroup *each : m_view->groups())
            each->setExpanded(true);
        find<QToolButton>(u"advancedToggle"_s)->click();
        find<QToolButton>(u"tasksAdvancedToggle"_s)->click();
        // Handles pending layout requests so the scroll bar's range reflects the expanded groups
        // before it is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        QScrollArea *scroll = m_view->scrollArea();
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QList<QWidget *> controls;
        for (QWidget *each : scroll->widget()->findChildren<QWidget *>()) {
            if (kindOf(each).isEmpty())
                continue;
            // Every slider, spin box and combo box in the form uses StrongFocus, which leaves out
            // wheel focus, so the wheel alone never focuses it.
            QCOMPARE(each->focusPolicy(), Qt::StrongFocus);
            controls.append(each);
        }

        QSet<QString> focusedKinds;
        for (QWidget *control : std::as_const(controls)) {
            const QByteArray name = control->objectName().toUtf8() + ' ' + kindOf(control).toUtf8();
            const QVariant value = valueOf(control);
            scroll->ensureWidgetVisible(control);
            const int top = bar->value();
            // Scrolls up unless the bar is already at its top, so the notch can always move the
            // bar. The value must stay and the bar must move.
            wheel(control, top > bar->minimum() ? 120 : -120);
            QVERIFY2(valueOf(control) == value, name.constData());
            QVERIFY2(bar->value() != top, name.constData());

            // A hidden or disabled control cannot take focus, so only the unfocused check applies
            // to it.
            if (!control->isVisible() || !control->isEnabled())
                continue;
            control->setFocus(Qt::TabFocusReason);
            QVERIFY2(control->hasFocus(), name.constData());
            const int kept = bar->value();
            wheel(control, 120);
            // When a notch up left the value unchanged, the bar is put back and the notch is tried
            // downward.
            if (valueOf(control) == value) {
                // At its end a slider passes the wheel on, as it always has.
                bar->setValue(kept);
                wheel(control, -120);
            }
            // A picker with one choice has nowhere to go.
            auto *picker = qobject_cast<QComboBox *>(control);
            if (!picker || picker->count() > 1) {
                QVERIFY2(valueOf(control) != value, name.constData());
                QVERIFY2(bar->value() == kept, name.constData());
                focusedKinds.insert(kindOf(control));
            }
            // Put back, so no later control is hidden by this one's choice.
            control->metaObject()->userProperty().write(control, value);
            control->clearFocus();
        }
        // All three kinds must have passed the focused check at least once.
        QCOMPARE(focusedKinds, (QSet<QString>{u"slider"_s, u"spin box"_s, u"combo box"_s}));
        QVERIFY(settled());
    }

    // Coming back to the application reads the settings afresh only in a
    // view on screen; a hidden one reads them when it next appears.
    void activationReadsOnlyWhileShown()
    {
        makeView();
        // Writes a tier straight to the store, as another writer would.
        const auto store = [](AIFilterTier tier) {
            VelmoSettings s = VelmoSettings::load();
            s.filterTier = tier;
            VelmoSettings::save(s);
        };
        const auto comeBack = [] {
            emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        };
        const AIFilterTier before = m_view->settings().filterTier;
        // Picks a tier different from the loaded one, so the reread is visible.
        const AIFilterTier other = before == AIFilterTier::smartFilter ? AIFilterTier::cloudAI : AIFilterTier::smartFilter;
        const quint64 decoded = VelmoSettings::decodedSoFar();
        store(other);
        // The hidden view ignores the return to the application.
        comeBack();
        QCOMPARE(m_view->settings().filterTier, before);
        m_view->show();
        // Showing the view reads the tier stored while it was hidden.
        QCOMPARE(m_view->settings().filterTier, other);
        store(before);
        comeBack();
        // Shown now, the next return to the application reads the stored tier at once.
        QCOMPARE(m_view->settings().filterTier, before);
        // What the writers saved is read from memory, not parsed again.
        QCOMPARE(VelmoSettings::decodedSoFar(), decoded);
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
    }

    void signedOutDeactivationSavesNothing()
    {
        makeView(false);
        // Signed out, resigning starts no task and sets no auth message, even with a name typed.
        const int running = detachedTasksRunning();
        m_view->setFirstName(u"Ann"_s);
        m_view->handleResignActive();
        QCOMPARE(detachedTasksRunning(), running);
        QCOMPARE(state().authMessage(), std::nullopt);
    }

    void awayOnAndOff()
    {
        // The recording runner keeps the scripts the view runs. tearDown clears the instance
        // before the runner goes out of scope.
        RecordingScriptRunner runner;
        ScriptRunner::setInstance(&runner);
        makeView();
        m_view->show();
        waitForSleepProbe();
        auto *away = find<AwayModeSettings>(u"awayModeSettings"_s);
        QVERIFY(!shows(away->details(), away));

        away->awaySwitch()->click();
        QVERIFY(QTest::qWaitFor([] { return AwayStateStore::shared().isOn(); }, 10000));
        // Switching on runs the automation check script, and only that one.
        QCOMPARE(runner.scripts(), QStringList{QString::fromLatin1(AwayModeSettings::automationCheck)});

        const QDateTime now = clock().now();
        const VelmoSettings stored = VelmoSettings::load();
        QVERIFY(stored.awayModeEnabled);
        // The window id is 36 characters in upper case, the length of a hyphenated UUID string.
        QCOMPARE(stored.awayWindowID.size(), 36);
        QCOMPARE(stored.awayWindowID, stored.awayWindowID.toUpper());
        // The start is the manual clock's now, and the end is now plus the default window length.
        QCOMPARE(stored.awayStartedAt, now);
        QCOMPARE(stored.awayEndsAt, now.addSecs(AwayModeSettings::defaultWindowSeconds));
        QCOMPARE(m_view->settings().awayWindowID, stored.awayWindowID);
        QVERIFY(state().scanTimer());
        QVERIFY(clock().dueOf(state().scanTimer()).has_value());
        QVERIFY(loggedMessages().contains(u"Away mode toggled ON from the Mac Settings window"_s));

        SettingsGroup *header = group(SettingsView::Group::away);
        QVERIFY(header->summary().startsWith(u"On until "_s));
        QVERIFY(header->needsAttention());
        QVERIFY(shows(away->turnOffButton(), m_view.get()));
        QVERIFY(shows(away->details(), away));
        header->setExpanded(true);
        QCOMPARE(away->preview()->text(), AwayMode::replyText(QString(), QString()));
        QTest::keyClicks(away->escalationField(), u"Call me"_s);
        QCOMPARE(VelmoSettings::load().awayEscalation, u"Call me"_s);
        QCOMPARE(away->preview()->text(), AwayMode::replyText(QString(), u"Call me"_s));

        away->groupChatsSwitch()->click();
        QVERIFY(AwayModeSettings::awayGroupChats());

        away->awayLogButton()->click();
        QVERIFY(qobject_cast<AwayLogView *>(m_view->awayLogSheet()));
        QVERIFY(m_view->awayLogSheet()->isVisible());
        QVERIFY(QTest::qWaitFor([this] {
            return !static_cast<AwayLogView *>(m_view->awayLogSheet())->isLoading();
        }, 10000));
        m_view->awayLogSheet()->close();

        // Switching on again keeps a future end but starts a new window.
        const QString firstWindow = stored.awayWindowID;
        clock().setNow(clock().now().addSecs(3600));
        QVERIFY(QTest::qWaitFor([this] { return !m_view->awayLogSheet(); }));
        header->setExpanded(false);
        away->turnOffButton()->click();
        QVERIFY(QTest::qWaitFor([] { return !AwayStateStore::shared().isOn(); }));
        QCOMPARE(header->summary(), u"Off"_s);
        QVERIFY(!header->needsAttention());
        QVERIFY(!shows(away->turnOffButton(), m_view.get()));
        // Turning off keeps the window id stored.
        QCOMPARE(VelmoSettings::load().awayWindowID, firstWindow);
        QVERIFY(loggedMessages().contains(u"Away mode toggled OFF from the Mac Settings window"_s));

        away->awaySwitch()->click();
        QVERIFY(QTest::qWaitFor([] { return AwayStateStore::shared().isOn(); }, 10000));
        // Switched on again an hour later, the end stays at the first window's end while a new id
        // is made.
        QCOMPARE(VelmoSettings::load().awayEndsAt, now.addSecs(AwayModeSettings::defaultWindowSeconds));
        QVERIFY(VelmoSettings::load().awayWindowID != firstWindow);
    }

    void pastEndIsReplaced_data()
    {
        QTest::addColumn<qint64>("endOffset");
        // An end before now and an end exactly at now both count as ended.
        QTest::newRow("past") << qint64(-60);
        QTest::newRow("exactly now") << qint64(0);
    }

    void pastEndIsReplaced()
    {
        QFETCH(qint64, endOffset);
        VelmoSettings settings;
        settings.awayEndsAt = clock().now().addSecs(endOffset);
        // With true, an end at or before now is replaced by now plus the default length.
        AwayModeSettings::beginAwayWindow(settings, true);
        QCOMPARE(settings.awayEndsAt, clock().now().addSecs(AwayModeSettings::defaultWindowSeconds));

        VelmoSettings off = settings;
        // With false, the settings are left as they were: the copy compares equal.
        AwayModeSettings::beginAwayWindow(off, false);
        QCOMPARE(off, settings);
    }

    void withoutMessagesAwayStaysOff()
    {
        QTemporaryDir empty;
        // With PATH naming only an empty folder, the switch below is refused and away mode stays
        // off.
        PathOverride path(empty.path());
        makeView();
        const VelmoSettings before = VelmoSettings::load();
        auto *away = find<AwayModeSettings>(u"awayModeSettings"_s);
        away->awaySwitch()->click();
        QVERIFY(QTest::qWaitFor([away] { return !away->refusal()->text().isEmpty(); }, 10000));
        QVERIFY(away->refusal()->text().startsWith(u"Velmo can't control Messages, so away mode can't send."_s));
        QVERIFY(shows(away->refusal(), away));
        QVERIFY(away->awaySwitch()->isEnabled());
        QVERIFY(!away->awaySwitch()->isChecked());
        QVERIFY(!AwayStateStore::shared().isOn());
        // The refusal leaves the stored settings unchanged and the switch enabled and off.
        QCOMPARE(VelmoSettings::load(), before);
        QCOMPARE(group(SettingsView::Group::away)->summary(), u"Off"_s);
    }

    // Where no updater runs and nothing can send, no control claims either:
    // away mode switched on from the phone says replies can't go out.
    void thisSystemsUpdatesAndSending()
    {
        QTemporaryDir empty;
        PathOverride path(empty.path());
        // Away mode is stored and synced as on before the view is made, as though switched on from
        // the phone.
        VelmoSettings stored = VelmoSettings::defaults();
        stored.awayModeEnabled = true;
        stored.awayEndsAt = clock().now().addSecs(AwayModeSettings::defaultWindowSeconds);
        VelmoSettings::save(stored);
        AwayStateStore::shared().sync(stored);
        makeView();
        m_view->resize(SettingsView::formWidth, SettingsView::formHeight);
        m_view->show();
        waitForSleepProbe();

        // No update button exists at all; a note naming the package manager takes its place.
        QVERIFY(!m_view->findChild<QPushButton *>(u"checkForUpdatesButton"_s));
        for (const QPushButton *button : m_view->findChildren<QPushButton *>())
            QVERIFY(button->text() != u"Check for Updates…"_s);
        QCOMPARE(find<QLabel>(u"updatesNote"_s)->text(), u"Updates come from your package manager."_s);

        auto *away = find<AwayModeSettings>(u"awayModeSettings"_s);
        group(SettingsView::Group::away)->setExpanded(true);
        group(SettingsView::Group::about)->setExpanded(true);
        auto *unavailable = find<QLabel>(u"awaySendingUnavailable"_s);
        QCOMPARE(unavailable->text(), u"Sending isn't available on this computer — away replies can't go out."_s);
        QVERIFY(shows(unavailable, away));
        QVERIFY(!shows(find<QLabel>(u"awayAutomationGranted"_s), away));
        QWidget *form = m_view->scrollArea()->widget();
        // The form is resized to its full height, so the artifact captures every group.
        form->resize(form->width(), form->sizeHint().height());
        saveWidgetArtifact(form, u"settings_view_away_without_sending"_s);
    }

    void everyGroupExpanded()
    {
        RecordingScriptRunner runner;
        ScriptRunner::setInstance(&runner);
        makeView();
        m_view->resize(SettingsView::formWidth, SettingsView::formHeight);
        m_view->show();
        waitForSleepProbe();
        auto *away = find<AwayModeSettings>(u"awayModeSettings"_s);
        away->awaySwitch()->click();
        QVERIFY(QTest::qWaitFor([] { return AwayStateStore::shared().isOn(); }, 10000));
        const QStringList logged = loggedMessages();
        for (SettingsGroup *each : m_view->groups())
            each->setExpanded(true);
        // Opening a group only shows it: the debug log is left alone.
        QCOMPARE(loggedMessages(), logged);
        find<QToolButton>(u"advancedToggle"_s)->click();
        // The Scanning group's advanced section shows once its toggle is clicked.
        QVERIFY(shows(find<ScanningSettings>(u"scanningSettings"_s)->advancedSection(), m_view.get()));
        QWidget *form = m_view->scrollArea()->widget();
        form->resize(form->width(), form->sizeHint().height());
        saveWidgetArtifact(form, u"settings_view_expanded"_s);
    }

    // A button on a row of its own sits at that row's leading edge; only
    // buttons sharing their line with other controls are placed otherwise.
    void formButtonsUseTheLeadingRow()
    {
        makeView();
        m_view->resize(SettingsView::formWidth, SettingsView::formHeight);
        m_view->show();
        waitForSleepProbe();
        for (SettingsGroup *each : m_view->groups())
            each->setExpanded(true);
        find<QToolButton>(u"advancedToggle"_s)->click();
        QStringList elsewhere;
        QStringList leading;
        for (QPushButton *button : m_view->scrollArea()->widget()->findChildren<QPushButton *>()) {
            QWidget *row = button->parentWidget();
            // A button counts as leading only when its direct parent is named leadingButtonRow.
            if (row->objectName() != u"leadingButtonRow"_s) {
                elsewhere.append(button->objectName());
                continue;
            }
            // It must also be the first item of that row's layout.
            QCOMPARE(row->layout()->indexOf(button), 0);
            leading.append(button->objectName());
        }
        // Sorted, so the comparison does not depend on the order of the children.
        elsewhere.sort();
        // The news topics' buttons follow the chips, the away group's "Turn
        // off" sits in its header, each grant button follows its status and
        // the key's save button is centred beside its busy indicator.
        QCOMPARE(elsewhere, (QStringList{u"addTopicButton"_s, u"awayTurnOff"_s, u"contactsGrantButton"_s,
                                         u"fdaGrantButton"_s, u"saveKeyButton"_s, u"showMoreButton"_s}));
        // These six must sit in leading rows. Other buttons may also sit in leading rows.
        for (const QString &name : {u"exportDataButton"_s, u"signOutButton"_s, u"deleteAccountButton"_s,
                                    u"usageRefresh"_s, u"saveNamesButton"_s, u"privacyLink"_s})
            QVERIFY2(leading.contains(name), qPrintable(name));
    }
};

VELMO_TEST_CLASS(SettingsViewTest)

#include "settings_view_test.moc"
