#include "chat_db_fixture.h"
#include "manual_clock.h"
#include "recording_desktop_opener.h"
#include "test_case.h"

#include "app_state/state/app_state.h"
#include "backend/supabase_service.h"
#include "diagnostics/demo_fixtures.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// What opens or creates files in one folder, from inotify: the kernel queues
// an event as the call happens, so reading once a call has returned finds
// every open it made, on any thread.
class FolderOpens
{
public:
    explicit FolderOpens(const QString &folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_CREATE);
    }
    ~FolderOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderOpens(const FolderOpens &) = delete;
    FolderOpens &operator=(const FolderOpens &) = delete;

    bool watching() const { return m_watch >= 0; }

    // The names opened or created since the last call; "." for the folder.
    QStringList take()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (qsizetype at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                names.append(event->len > 0 ? QString::fromUtf8(event->name) : u"."_s);
                at += qsizetype(sizeof(inotify_event)) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
    int m_watch = -1;
};

bool settled()
{
    return QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000);
}

const QString refusal()
{
    return u"Scan skipped — the demo scans only its made-up messages, once you sign in as "_s + demoEmail() + u"."_s;
}

} // namespace

// The demonstration (VELMO_DEMO=1, no backend) in a home that also holds a
// real Messages database with the last day's messages and a contacts folder:
// whatever is asked of it, signed in or not, it opens neither.
class DemoReadsTest : public TestCase
{
    Q_OBJECT

private:
    QByteArray m_savedDemo;
    QByteArray m_savedContacts;
    std::unique_ptr<ChatDbFixture> m_messages;
    std::unique_ptr<AppState> m_state;

    void setUp() override
    {
        m_savedDemo = qgetenv("VELMO_DEMO");
        m_savedContacts = qgetenv("VELMO_CONTACTS_DIR");
        qputenv("VELMO_DEMO", "1");
        // The address book of the home, as a user without the variable has.
        qunsetenv("VELMO_CONTACTS_DIR");
        m_messages = std::make_unique<ChatDbFixture>();
        const qint64 friendHandle = m_messages->addHandle(u"+15550100123"_s);
        const qint64 chat = m_messages->addChat({.guid = u"iMessage;-;+15550100123"_s, .members = {friendHandle}});
        for (int hour = 1; hour <= 3; ++hour)
            m_messages->addMessage({.date = clock().now().addSecs(-3600 * hour),
                                    .chat = chat,
                                    .handle = friendHandle,
                                    .text = u"Can you pick up the keys at 5?"_s});
        AppState::Environment environment;
        environment.messagesDatabasePath = m_messages->path();
        environment.backend = BackendConfiguration{};
        m_state = std::make_unique<AppState>(environment);
        QVERIFY(m_state->isDemonstration());
    }

    void tearDown() override
    {
        settled();
        m_state.reset();
        QCoreApplication::processEvents();
        m_messages.reset();
        qputenv("VELMO_DEMO", m_savedDemo);
        if (m_savedContacts.isNull())
            qunsetenv("VELMO_CONTACTS_DIR");
        else
            qputenv("VELMO_CONTACTS_DIR", m_savedContacts);
    }

    void signInDemo()
    {
        QCoro::waitFor(m_state->signIn(demoEmail(), u"any password"_s));
        // The demo scan of a taken session runs as a task of its own.
        QVERIFY(settled());
        QCOMPARE(m_state->pendingItems().size(), 5);
    }

    static bool logSaysMessagesWereRead()
    {
        const QStringList lines = debugLogLines();
        return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
            return line.contains(u"messages found"_s) || line.contains(u"Scan: read"_s);
        });
    }

private slots:
    // Before the demonstration's sign-in every way a scan or an access check
    // starts answers without the database, and a scan is refused in a line.
    void requestsBeforeSignInLeaveTheDatabaseAlone_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("refusedByHand"); // the line also shows as the manual scan note
        QTest::newRow("launch") << u"launch"_s << false;
        QTest::newRow("intent or link") << u"manual scan"_s << true;
        QTest::newRow("tray or timer") << u"scheduled scan"_s << false;
        QTest::newRow("access probe") << u"probe"_s << false;
        QTest::newRow("access recheck") << u"recheck"_s << false;
    }
    void requestsBeforeSignInLeaveTheDatabaseAlone()
    {
        QFETCH(QString, request);
        QFETCH(bool, refusedByHand);
        FolderOpens opens(QFileInfo(m_messages->path()).absolutePath());
        QVERIFY(opens.watching());
        // Both access checks of the launch and the recheck clear it.
        m_state->setNeedsFDA(request == u"launch" || request == u"recheck");

        if (request == u"launch") {
            QCoro::waitFor(m_state->start());
        } else if (request == u"manual scan") {
            QCoro::waitFor(m_state->scanNow(true));
        } else if (request == u"scheduled scan") {
            QCoro::waitFor(m_state->scanNow(false));
        } else if (request == u"probe") {
            QVERIFY(QCoro::waitFor(m_state->probeMessagesAccess()));
        } else {
            QCoro::waitFor(m_state->recheckFullDiskAccess());
        }
        QVERIFY(settled());

        QCOMPARE(opens.take(), QStringList());
        QVERIFY(!m_state->needsFDA());
        QVERIFY(!m_state->lastScanAt());
        QVERIFY(!m_state->lastScanReviewed());
        QVERIFY(!logSaysMessagesWereRead());
        QCOMPARE(m_state->manualScanNote(), refusedByHand ? std::optional(refusal()) : std::nullopt);
        if (request.endsWith(u"scan"_s))
            QVERIFY(debugLogLines().last().endsWith(refusal()));
    }

    // Once signed in, the demonstration's own scan runs: a refusal from
    // before no longer holds and leaves the settings.
    void aRefusalBeforeSignInIsGoneOnceTheDemoScans()
    {
        QCoro::waitFor(m_state->scanNow(true));
        QCOMPARE(m_state->manualScanNote(), std::optional(refusal()));
        signInDemo();
        QCOMPARE(m_state->manualScanNote(), std::nullopt);
    }

    // The fixtures name their senders; a card in the home's contacts folder
    // for a sender's number is neither read nor shown, and asking for access
    // opens nothing.
    void contactsAreNeverRead()
    {
        const QString book = QDir::homePath() + u"/.contacts"_s;
        QVERIFY(QDir().mkpath(book));
        QFile card(book + u"/friend.vcf"_s);
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Realname;Robin;;;\r\nFN:Robin Realname\r\n"
                   "TEL:+1 555 010 0123\r\nEND:VCARD\r\n");
        card.close();
        RecordingDesktopOpener opener;
        signInDemo();
        QList<PendingItem> items = m_state->pendingItems();
        items[0].sender = u"+15550100123"_s;
        m_state->setPendingItems(items);
        FolderOpens opens(book);
        QVERIFY(opens.watching());

        QCoro::waitFor(m_state->refreshContactNames());
        QCoro::waitFor(m_state->requestContactsAccess());
        QVERIFY(settled());

        QCOMPARE(opens.take(), QStringList());
        QVERIFY(m_state->contactNames().isEmpty());
        QVERIFY(opener.opened().isEmpty());
        QVERIFY(QFile::remove(card.fileName()));
    }

    // Nothing the demonstration shows is the user's: Erase is refused in a
    // line, and the made-up lists stay as they are.
    void eraseIsRefused()
    {
        signInDemo();
        const QList<PendingItem> items = m_state->pendingItems();
        const QList<VelmoTask> tasks = m_state->velmoTasks();

        QCoro::waitFor(m_state->deleteAllData());

        QCOMPARE(m_state->authMessage(), std::optional(u"The demo has no data of yours to erase."_s));
        QCOMPARE(m_state->pendingItems(), items);
        QCOMPARE(m_state->velmoTasks(), tasks);
        QVERIFY(m_state->currentVelmo().has_value());
        QCoro::waitFor(m_state->loadPendingItems());
        QCOMPARE(m_state->pendingItems().size(), items.size());
    }
};

VELMO_TEST_CLASS(DemoReadsTest)

} // namespace velmo::test

#include "demo_reads_test.moc"
