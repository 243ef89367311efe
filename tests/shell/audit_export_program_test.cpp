/*
 * Runs the built program's audit export end to end, twice. The first test gives it a home of its
 * own with the display and session-bus variables removed, every host setting pointed at one fake
 * HTTP server, a saved filter tier, and a Messages folder linked to a fixture database. It then
 * checks the exit, that the fake saw no request, and the workbook's audit and Summary sheets as
 * LibreOffice converts them to CSV. The second test runs it as the demonstration and uses an
 * inotify watch to show the Messages folder is never opened and no workbook appears.
 */
#include "chat_db_fixture.h"
#include "fake_http_server.h"
#include "libre_office_sheets.h"
#include "test_case.h"
#include "velmo_program.h"

#include "diagnostics/xlsx_workbook.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Every host the program knows of; the audit must reach none of them.
const QStringList hostSettings{
    u"VELMO_BACKEND_URL"_s,          u"VELMO_OPENAI_BASE_URL"_s,       u"VELMO_ANTHROPIC_BASE_URL"_s,
    u"VELMO_GEMINI_BASE_URL"_s,      u"VELMO_PERPLEXITY_BASE_URL"_s,   u"VELMO_APNS_PRODUCTION_URL"_s,
    u"VELMO_APNS_SANDBOX_URL"_s,     u"VELMO_FORECAST_BASE_URL"_s,     u"VELMO_ZIP_LOOKUP_BASE_URL"_s,
    u"VELMO_FORECAST_SITE_URL"_s,    u"VELMO_NEWS_API_BASE_URL"_s,     u"VELMO_BBC_FEEDS_BASE_URL"_s,
    u"VELMO_NPR_FEEDS_BASE_URL"_s,   u"VELMO_GUARDIAN_FEEDS_BASE_URL"_s, u"VELMO_SCOREBOARD_BASE_URL"_s,
    u"VELMO_CHART_BASE_URL"_s,       u"VELMO_CHART_ALTERNATE_BASE_URL"_s,
};

// The audit runs as a separate process and may take minutes, so the wait allows two minutes before
// failing.
constexpr int auditTimeMs = 120'000;

// Zero-based indices into one CSV record of the audit sheet, as LibreOffice writes it.
enum Column { decisionColumn = 5, judgedByColumn = 10, reasonBucketColumn = 12 };

// The record whose first field is label (the Summary sheet) or whose text
// column starts with it (the audit sheet).
std::optional<QStringList> recordStartingWith(const QList<QStringList> &records, const QString &start)
{
    // Returns the first match only, so the prefixes the test passes must be unique across the
    // sheet.
    for (const QStringList &record : records) {
        // An empty record, such as a blank CSV line, is skipped rather than indexed, because
        // first() on an empty list is not allowed.
        if (!record.isEmpty() && record.first().startsWith(start))
            return record;
    }
    // The callers wrap this in QVERIFY, so a missing record fails the test instead of being
    // dereferenced.
    return std::nullopt;
}

// The names of the files opened in a folder that watch (an inotify
// descriptor, IN_OPEN) watches, as far as its queue holds them now.
QStringList openedFiles(int watch)
{
    // Expects a descriptor opened with IN_NONBLOCK: read() then returns -1 once the queue is
    // empty, which ends the outer loop instead of blocking.
    QStringList names;
    // The buffer is aligned for inotify_event because each event is read in place through
    // reinterpret_cast.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t size; (size = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < size;) {
            // One read can return several events packed back to back, so the inner loop walks them
            // by offset.
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // An event about the watched folder itself carries no name (len 0) and is left out, so
            // only files inside the folder are listed.
            if (event->len > 0)
                names.append(QFile::decodeName(event->name));
            // Each event takes its fixed header plus len bytes of NUL-padded name; for example, a
            // 16-byte name moves the offset by sizeof(inotify_event) + 16.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return names;
}

} // namespace

// `velmo --export-audit` as built, in a home of its own holding a Messages
// database: no display, session bus, keyring or network, and the workbook
// read back by LibreOffice.
class AuditExportProgramTest : public TestCase
{
    Q_OBJECT

private slots:
    // One inbound message per kind: a payment request, an automated code, one stored only as an
    // archived attributed body, a group message, a tapback, and one sent by the user. The sheet
    // and summary counts below depend on exactly this set.
    void auditsAMessagesDatabaseOffline()
    {
        VelmoProgram velmo;
        // With no display, Wayland or platform variable and no session bus address, the export has
        // to run headless and without session services.
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s,
                                    u"DBUS_SESSION_BUS_ADDRESS"_s})
            velmo.environment().remove(name);
        FakeHttpServer hosts;
        // All hosts share one fake server URL, so a single request count covers every service the
        // program could reach.
        for (const QString &name : hostSettings)
            velmo.environment().insert(name, hosts.url().toString());

        // The keyword tier, as the user chose it.
        VelmoSettings settings;
        // The saved tier is what the Summary sheet must report later as the active filter.
        settings.filterTier = AIFilterTier::smartFilter;
        VelmoSettings::save(settings);
        // Flushing before the copy is needed: otherwise the file copied into the program's home
        // might not yet hold the tier.
        DefaultsStore::standard().synchronize();
        QVERIFY(QDir().mkpath(velmo.path(u".config/velmo"_s)));
        // QFile::copy fails when the target exists, so this relies on the program's home being
        // fresh.
        QVERIFY(QFile::copy(DefaultsStore::standard().filePath(), velmo.path(u".config/velmo/defaults.json"_s)));

        // The Messages folder, with the database open in WAL mode as the
        // Messages app keeps it.
        ChatDbFixture chats;
        QVERIFY(QDir().mkpath(velmo.path(u"Library"_s)));
        // Linking the whole folder, not copying the database, lets the program see the fixture's
        // live WAL sidecar files next to it.
        QVERIFY(QFile::link(QFileInfo(chats.path()).absolutePath(), velmo.path(u"Library/Messages"_s)));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const qint64 sam = chats.addHandle(u"+15550001111"_s);
        const qint64 bank = chats.addHandle(u"22395"_s, u"SMS"_s);
        const qint64 kim = chats.addHandle(u"kim@example.com"_s);
        const qint64 bob = chats.addHandle(u"+15550002222"_s);
        // A direct chat with sam and a named group with sam and bob, so the audit covers both chat
        // styles.
        const qint64 samChat = chats.addChat({u"iMessage;-;+15550001111"_s, ChatDbFixture::ChatStyle::Direct, {sam}});
        const qint64 family =
            chats.addChat({u"chat-family"_s, ChatDbFixture::ChatStyle::Group, {sam, bob}, u"Family"_s});
        chats.addMessage({.date = now.addSecs(-3600), .chat = samChat, .handle = sam,
                          .text = u"Could you pay the $40 for the inspection today"_s});
        // No chat is given here, so the message arrives only through its handle; its text has to
        // be bucketed as automated.
        chats.addMessage({.date = now.addSecs(-3000), .handle = bank, .text = u"Your verification code is 123456"_s});
        chats.addMessage({.date = now.addSecs(-2000), .handle = kim,
                          .attributedBody = ChatDbFixture::archive(u"see you at lunch"_s)});
        chats.addMessage({.date = now.addSecs(-1000), .chat = family, .handle = bob, .text = u"hello all"_s});
        // The associated type and guid make this the tapback: it is left out of the sheet and
        // counted in the Summary's reactions row instead.
        chats.addMessage({.date = now.addSecs(-900), .chat = family, .handle = bob, .text = u"Loved “hello all”"_s,
                          .associatedMessageType = 2000, .associatedMessageGuid = u"p:0/x"_s});
        // Sent by the user, so it must not appear among the inbound rows.
        chats.addMessage({.date = now.addSecs(-800), .chat = samChat, .fromMe = true, .text = u"on it"_s});

        const QString book = velmo.path(u"audit.xlsx"_s);
        // start() returns at once; the process is polled below instead of waited on with a
        // blocking call.
        QProcess *audit = velmo.start({u"--export-audit"_s, book});
        // The event loop turns meanwhile, so the fake would answer (and
        // record) any request the job made.
        QTRY_VERIFY_WITH_TIMEOUT(audit->state() == QProcess::NotRunning, auditTimeMs);
        const QString out = QString::fromUtf8(audit->readAllStandardOutput());
        QVERIFY2(audit->exitStatus() == QProcess::NormalExit && audit->exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(audit->readAllStandardError())));
        QVERIFY2(out.contains(u"audit-export: OK -> "_s + book), qPrintable(out));
        // Zero requests is the offline check: any contact with any configured host would be
        // recorded here.
        QCOMPARE(hosts.requests().size(), 0);

        QTemporaryDir work;
        const LibreOfficeSheets libreOffice(work.path());
        const QString csvFolder = work.filePath(u"csv"_s);
        // The helper returns an error text on failure and nothing on success, hence the negated
        // optional.
        const std::optional<QString> failure = libreOffice.convertToCsv(book, csvFolder);
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        const auto sheet = [&](const QString &name) {
            // The CSV files are found by the name pattern audit-<sanitized sheet name>.csv, with
            // the same sanitizedSheetName the workbook code uses, so names with spaces or
            // parentheses still match.
            return LibreOfficeSheets::readCsv(csvFolder + u"/audit-"_s + sanitizedSheetName(name) + u".csv"_s);
        };
        const std::optional<QList<QStringList>> rows = sheet(u"Scan audit (24h)"_s);
        const std::optional<QList<QStringList>> summary = sheet(u"Summary"_s);
        // If a sheet is missing, the message lists the CSV files that were produced.
        QVERIFY2(rows && summary, qPrintable(QDir(csvFolder).entryList(QDir::Files).join(u", "_s)));

        // A header and one row per inbound message; the tapback and the
        // user's own message have none.
        QCOMPARE(rows->size(), 1 + 4);
        const std::optional<QStringList> payment = recordStartingWith(*rows, u"Could you pay"_s);
        QVERIFY(payment);
        // The payment request is flagged by the heuristic alone, since every model host is the
        // offline fake.
        QCOMPARE(payment->at(decisionColumn), u"FLAGGED"_s);
        QCOMPARE(payment->at(judgedByColumn), u"heuristic"_s);
        const std::optional<QStringList> code = recordStartingWith(*rows, u"Your verification code"_s);
        QVERIFY(code);
        QCOMPARE(code->at(decisionColumn), u"SKIPPED"_s);
        QCOMPARE(code->at(reasonBucketColumn), u"automated"_s);
        QVERIFY(recordStartingWith(*rows, u"see you at lunch"_s));
        QVERIFY(recordStartingWith(*rows, u"hello all"_s));

        // A missing label or a one-field record yields an empty string, so QCOMPARE reports a
        // mismatch rather than indexing past the end.
        const auto summaryValue = [&](const QString &label) {
            const std::optional<QStringList> record = recordStartingWith(*summary, label);
            return record && record->size() > 1 ? record->at(1) : QString();
        };
        // Four, matching the inbound rows: the tapback and the user's own message are not counted
        // as considered.
        QCOMPARE(summaryValue(u"Messages considered"_s), u"4"_s);
        QCOMPARE(summaryValue(u"Reactions/tapbacks in window"_s), u"1"_s);
        QCOMPARE(summaryValue(u"Active filter (produced this sheet)"_s), u"Smart Filter · keyword"_s);
        // Only the first word is compared, so any explanation after the status does not affect the
        // check.
        QCOMPARE(summaryValue(u"Contacts authorization"_s).section(u' ', 0, 0), u"notDetermined"_s);
    }

    // The demonstration reads no Messages database: with one readable where
    // a real run looks, its audit export is refused before anything opens it,
    // and writes no workbook.
    void theDemonstrationRefusesWithoutOpeningTheDatabase()
    {
        VelmoProgram velmo;
        // The demonstration flag is the only difference from the other run; a readable database is
        // still placed where a real run looks.
        velmo.environment().insert(u"VELMO_DEMO"_s, u"1"_s);
        ChatDbFixture chats;
        const qint64 sam = chats.addHandle(u"+15550001111"_s);
        chats.addMessage({.date = QDateTime::currentDateTimeUtc().addSecs(-600), .handle = sam,
                          .text = u"Could you pay the $40 for the inspection today"_s});
        const QString messages = QFileInfo(chats.path()).absolutePath();
        QVERIFY(QDir().mkpath(velmo.path(u"Library"_s)));
        QVERIFY(QFile::link(messages, velmo.path(u"Library/Messages"_s)));

        // Non-blocking, so openedFiles can drain the queue at the end without hanging when nothing
        // was opened.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // The guard closes the descriptor on every exit, including an early return from a failing
        // QVERIFY.
        const auto closeWatch = qScopeGuard([watch] { close(watch); });
        // The real folder is watched, not the link, because inotify reports opens on the target
        // inode.
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(messages).constData(), IN_OPEN) >= 0);

        const QString book = velmo.path(u"audit.xlsx"_s);
        // run() waits for the process and returns its output and exit status together, unlike
        // start() in the other test.
        const VelmoProgram::Finished audit = velmo.run({u"--export-audit"_s, book});
        QVERIFY2(audit.out.contains(u"audit-export: refusing \u2014 the demo reads no Messages database, so there is "
                                    "nothing to audit.\n"_s),
                 qPrintable(audit.out + audit.err));
        // Status 2 is the refusal status, the same one BatchRunner returns for the demonstration
        // in its own tests.
        QCOMPARE(audit.status, 2);
        QVERIFY(!QFile::exists(book));
        // An empty list means no file in the Messages folder, whether the database or its
        // sidecars, was opened during the run.
        QCOMPARE(openedFiles(watch), QStringList());
    }
};

VELMO_TEST_CLASS(AuditExportProgramTest)
#include "audit_export_program_test.moc"
