/*
 * Tests AppState's scan-audit export over a fixture Messages database and a fake auth server. Each
 * test builds an AppState from environment(), then drives one of two export paths.
 * exportScanAuditHeadless writes to a given path and reports through a printed-line callback.
 * exportScanAudit asks a RecordingSavePanel for the destination. The checks cover the zip
 * signature of the output file, the single printed line, the auth-message notice, the isAuditing
 * flag and its change signal, and the refusals when a scan is running or the database can't be
 * read.
 */
#include "app_state/state/app_state.h"
#include "ai/cloud_budget.h"
#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/access_steps.h"
#include "manual_clock.h"
#include "recording_save_panel.h"
#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The two ways out of an audit: the headless job writing to a given path and
// the interactive one through the save panel, both over a fixture database
// and a backend nobody is signed in to.
class ScanAuditExportTest : public TestCase
{
    Q_OBJECT

private:
    // Source of the backend URL that environment() hands to every AppState built here.
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<ChatDbFixture> m_chats;
    std::unique_ptr<QTemporaryDir> m_out;

    void setUp() override
    {
        m_auth = std::make_unique<FakeAuthServer>();
        m_chats = std::make_unique<ChatDbFixture>();
        m_out = std::make_unique<QTemporaryDir>();
        // Saved settings pin the filter tier to smartFilter before any test in the class builds
        // its AppState.
        VelmoSettings settings;
        settings.filterTier = AIFilterTier::smartFilter;
        VelmoSettings::save(settings);

        // Three rows dated relative to the manual clock: 3600, 1800 and 900 seconds before now,
        // all inside the last hour.
        const QDateTime now = clock().now();
        const qint64 sam = m_chats->addHandle(u"+15550001111"_s);
        const qint64 bank = m_chats->addHandle(u"22395"_s, u"SMS"_s);
        m_chats->addMessage({.date = now.addSecs(-3600), .handle = sam,
                             .text = u"Could you pay the $40 for the inspection today"_s});
        m_chats->addMessage({.date = now.addSecs(-1800), .handle = bank,
                             .text = u"Your verification code is 123456"_s});
        m_chats->addMessage({.date = now.addSecs(-900), .handle = sam, .text = u"Loved “ok”"_s,
                             .associatedMessageType = 2000, .associatedMessageGuid = u"p:0/x"_s});
    }

    // Releases fixtures in reverse order of creation; destroying the QTemporaryDir removes the
    // output folder along with anything an export wrote into it.
    void tearDown() override
    {
        m_out.reset();
        m_chats.reset();
        m_auth.reset();
    }

    // Tests pass a missing path or a non-SQLite file here to reach the failure branches, while the
    // backend always points at the fake server with a fixed key.
    AppState::Environment environment(const QString &messagesPath) const
    {
        AppState::Environment env;
        env.messagesDatabasePath = messagesPath;
        env.backend = BackendConfiguration{m_auth->url(), u"public-key"_s};
        return env;
    }

    // QCoro::waitFor runs the event loop until the export task finishes; each line the export
    // emits is appended to printed, and the export's own bool is returned.
    static bool headless(AppState &state, const QString &path, QStringList &printed)
    {
        return QCoro::waitFor(
            state.exportScanAuditHeadless(path, [&printed](const QString &line) { printed.append(line); }));
    }

    // An .xlsx file is a zip archive, and zip files begin with the bytes "PK". A missing file
    // yields false because open fails before any read.
    static bool isWorkbook(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.read(2) == "PK";
    }

private slots:
    // The headless path must leave the user-facing state alone: the earlier notice survives and
    // the spy records zero isAuditing changes.
    void headlessWritesTheWorkbook()
    {
        AppState state(environment(m_chats->path()));
        state.setAuthMessage(u"earlier notice"_s);
        QSignalSpy auditing(&state, &AppState::isAuditingChanged);
        const QString path = m_out->filePath(u"out.xlsx"_s);
        QStringList printed;

        QVERIFY(headless(state, path, printed));
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.first().startsWith(u"audit-export: "_s), qPrintable(printed.first()));
        // The prefix alone is 14 characters, so more than 20 means the line carries text beyond
        // it.
        QVERIFY(printed.first().size() > 20);
        QVERIFY(isWorkbook(path));
        QCOMPARE(state.authMessage(), u"earlier notice"_s);
        QCOMPARE(auditing.size(), 0);
    }

    // Three failure modes, each printing exactly one prefixed line: a missing database yields the
    // access steps, a non-SQLite file yields a message without the readable hint, and a missing
    // output folder fails at write time.
    void headlessFailuresPrintOneLine()
    {
        QStringList printed;
        {
            AppState state(environment(m_out->filePath(u"missing/chat.db"_s)));
            QVERIFY(!headless(state, m_out->filePath(u"out.xlsx"_s), printed));
            QCOMPARE(printed, QStringList{u"audit-export: no Messages access (make "_s
                                          + AccessSteps::displayPath(m_out->filePath(u"missing/chat.db"_s))
                                          + u" and its folders readable by your user)"_s});
            // A failed export must leave no partial workbook behind.
            QVERIFY(!QFile::exists(m_out->filePath(u"out.xlsx"_s)));
        }
        printed.clear();
        {
            QFile notSqlite(m_out->filePath(u"words.db"_s));
            QVERIFY(notSqlite.open(QIODevice::WriteOnly));
            // A 36-byte phrase repeated 100 times gives 3600 bytes, so the file is non-empty yet
            // has no SQLite header.
            notSqlite.write(QByteArray("this is not a database, only words. ").repeated(100));
            notSqlite.close();
            AppState state(environment(notSqlite.fileName()));
            QVERIFY(!headless(state, m_out->filePath(u"out.xlsx"_s), printed));
            QCOMPARE(printed.size(), 1);
            QVERIFY2(printed.first().startsWith(u"audit-export: "_s), qPrintable(printed.first()));
            QVERIFY(!printed.first().contains(u"readable by your user"_s));
        }
        printed.clear();
        {
            AppState state(environment(m_chats->path()));
            QVERIFY(!headless(state, m_out->filePath(u"no-such-folder/out.xlsx"_s), printed));
            QCOMPARE(printed.size(), 1);
            QVERIFY2(printed.first().startsWith(u"audit-export: "_s), qPrintable(printed.first()));
        }
    }

    // The path is answered before the export starts, and the whileOpen callback samples isAuditing
    // while the panel is up. That sample shows the flag is raised during the prompt and lowered
    // afterwards.
    void interactiveSavesWhereThePanelSays()
    {
        AppState state(environment(m_chats->path()));
        RecordingSavePanel panel;
        const QString path = m_out->filePath(u"audit.xlsx"_s);
        panel.answer(path);
        bool auditingWhileOpen = false;
        panel.whileOpen([&] { auditingWhileOpen = state.isAuditing(); });

        QCoro::waitFor(state.exportScanAudit());
        QCOMPARE(panel.requests().size(), 1);
        const SavePanel::Request request = panel.requests().first();
        QVERIFY(request.suggestedName.endsWith(u".xlsx"_s));
        // The only allowed type is the standard spreadsheetml MIME type for .xlsx.
        QCOMPARE(request.allowedTypes,
                 QStringList{u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s});
        QVERIFY(request.message && !request.message->isEmpty());
        QVERIFY(auditingWhileOpen);
        QVERIFY(!state.isAuditing());
        QVERIFY(isWorkbook(path));
        // Nobody's contacts are readable here, and both senders are numbers.
        QCOMPARE(state.authMessage(),
                 u"Scan audit saved, but Contacts isn't authorized — senders show as phone numbers. Make the "
                 "contacts folder ~/.contacts readable by your user, then re-run. (audit.xlsx)"_s);
    }

    // The coroutine is created before the panel opens, and its AppState is destroyed from inside
    // the panel. waitFor must still return, with one recorded request and a null pointer.
    void theStateMayGoWhileThePanelIsOpen()
    {
        auto state = std::make_unique<AppState>(environment(m_chats->path()));
        RecordingSavePanel panel;
        panel.whileOpen([&] { state.reset(); });
        QCoro::waitFor(state->exportScanAudit());
        QCOMPARE(panel.requests().size(), 1);
        QVERIFY(!state);
    }

    // No answer is set on the panel, and the test treats that as a cancel: the notice is kept, the
    // flag is cleared and the output folder stays empty.
    void cancelLeavesTheNoticeAlone()
    {
        AppState state(environment(m_chats->path()));
        state.setAuthMessage(u"earlier notice"_s);
        RecordingSavePanel panel;
        QCoro::waitFor(state.exportScanAudit());
        QCOMPARE(panel.requests().size(), 1);
        QCOMPARE(state.authMessage(), u"earlier notice"_s);
        QVERIFY(!state.isAuditing());
        QVERIFY(QDir(m_out->path()).isEmpty());
    }

    // The first task is not awaited, yet isAuditing is already true when the call returns. The
    // second press therefore finishes without opening a panel, leaving one request in total.
    void secondPressWhileRunningDoesNothing()
    {
        AppState state(environment(m_chats->path()));
        RecordingSavePanel panel;
        QCoro::Task<> first = state.exportScanAudit();
        QVERIFY(state.isAuditing());
        QCoro::waitFor(state.exportScanAudit());
        QCoro::waitFor(std::move(first));
        QCOMPARE(panel.requests().size(), 1);
        QVERIFY(!state.isAuditing());
    }

    // Three admitted cloud calls are recorded and the scanning flag is set. The export then
    // refuses with the scan-running notice, opens no panel, and scanCalls stays at 3.
    void anAuditWaitsForTheRunningScan()
    {
        AppState state(environment(m_chats->path()));
        RecordingSavePanel panel;
        CloudBudget::shared().resetScan();
        for (int call = 0; call < 3; ++call)
            QCOMPARE(CloudBudget::shared().admit(clock().now()), CloudBudget::Admission::admitted);
        state.setIsScanning(true);

        QCoro::waitFor(state.exportScanAudit());
        QCOMPARE(CloudBudget::shared().scanCalls(), 3);
        QCOMPARE(state.authMessage(), u"A scan is running — export the audit when it finishes."_s);
        QVERIFY(panel.requests().isEmpty());
        QVERIFY(!state.isAuditing());
        // The shared budget outlives this test, so its scan count is cleared again to keep it from
        // leaking into later tests.
        CloudBudget::shared().resetScan();
    }

    // The missing database is caught before any panel opens or isAuditing changes; the notice
    // names the display path, and the debug log's last line carries the unreadable marker.
    void unreadableDatabaseAsksForAccess()
    {
        AppState state(environment(m_out->filePath(u"missing/chat.db"_s)));
        RecordingSavePanel panel;
        QSignalSpy auditing(&state, &AppState::isAuditingChanged);
        QCoro::waitFor(state.exportScanAudit());
        QCOMPARE(state.authMessage(), u"Can't read Messages — make "_s
                                          + AccessSteps::displayPath(m_out->filePath(u"missing/chat.db"_s))
                                          + u" and its folders readable by your user first."_s);
        QCOMPARE(auditing.size(), 0);
        QVERIFY(panel.requests().isEmpty());
        QVERIFY(debugLogLines().constLast().endsWith(u"⚠️ messages_db_unreadable"_s));
    }

    // The answered path sits in a folder that doesn't exist, so the write fails after the panel.
    // The failure must reach both the notice and the log, and the flag must still be cleared.
    void failedWriteIsReported()
    {
        AppState state(environment(m_chats->path()));
        RecordingSavePanel panel;
        panel.answer(m_out->filePath(u"no-such-folder/audit.xlsx"_s));
        QCoro::waitFor(state.exportScanAudit());
        QVERIFY(state.authMessage()->startsWith(u"Couldn't build scan audit: "_s));
        QVERIFY(debugLogLines().constLast().contains(u"⚠️ scan_audit_failed: "_s));
        QVERIFY(!state.isAuditing());
    }
};

VELMO_TEST_CLASS(ScanAuditExportTest)

} // namespace velmo::test

#include "scan_audit_export_test.moc"
