/*
 * Tests the away log sheet end to end against a fake auth server, a fake table store holding
 * away_replies rows, a Messages database fixture and a recording script runner. Each test signs
 * in, seeds rows, opens the view and waits for its load, then checks the model's entries through
 * roles, which widgets are visible, and what a "send anyway" press leads to. setUp builds Jane's
 * one-to-one chat and a group chat shared with a stranger, installs the runner as the ScriptRunner
 * instance and saves the away settings the view reads. Sends are driven by step and settle, which
 * move the manual clock to the sender's next poll until the model's sending key clears.
 * writeOutboundOnSend makes each script run write an outbound message whose sent flag and error
 * come from two fixture fields, so a test picks a confirmed, unconfirmed or failed outcome.
 */
#include "screens/review/away_log_view.h"

#include "app_state/state/app_state.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/away_message_sending.h"
#include "platform/script_runner.h"
#include "screens/common/style/velmo_style.h"
#include "screens/review/away_log_model.h"

#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "fake_table_store.h"
#include "manual_clock.h"
#include "recording_script_runner.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;
using Model = AwayLogModel;

namespace {

// Name of the table the store defines; it is also how request and row lookups pick out away
// replies among everything the store records.
const QString replies = u"away_replies"_s;
// Saved as awayWindowID in setUp and used as every RowSpec's default window; rows given another
// id, such as "W0", fall outside the log being shown.
const QString window = u"W1"_s;
const QString jane = u"+15550100001"_s;
const QString stranger = u"+15550100002"_s;
// Used as a row's reason; rows with this reason show in the "Possible filter misses" group as well
// as in the group their status puts them in, which is why Fay and Gus each appear twice in
// groupsTheWindowsRows.
const QString filterMiss = u"nothing surfaced by the filter — but their messages look actionable"_s;

// A sender that never sends: it answers what it is told, as a stand-in for
// the one outcome Messages itself never reports.
class AnsweringSender final : public AwayMessageSending
{
public:
    // The given result is returned unchanged for every send, whatever the handle or text.
    explicit AnsweringSender(AwaySendResult result)
        : m_result(std::move(result))
    {
    }
    // Finishes at once without running any script, so the recording runner sees nothing from a
    // send made through this sender.
    QCoro::Task<AwaySendResult> sendViaMessages(QString, QString) override { co_return m_result; }

private:
    AwaySendResult m_result;
};

// One seeded away_replies row. Tests build it positionally, so the field order below is part of
// every initializer list in this file; optional fields left unset are omitted from the JSON row
// rather than written as null.
struct RowSpec
{
    std::optional<QString> name;
    QString handle;
    // The trigger time is now minus 60 × minutesAgo seconds: the default 30 gives 1800 s, the same
    // offset as Jane's message in the chat database. A negative value puts the trigger in the
    // future.
    qint64 minutesAgo = 30;
    QString status = u"skipped"_s;
    std::optional<QString> reason = {};
    std::optional<bool> wouldQualify = {};
    std::optional<QString> detail = {};
    std::optional<QString> body = {};
    QString windowId = window;
};

// Keeps the text after the first "] " of each debug log line, so tests can match on a message's
// own words.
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
    // The previous PATH is read before it is overwritten, so the destructor can put it back when
    // the scope ends, including when a QVERIFY returns early from the test.
    explicit PathOverride(const QString &path)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", path.toUtf8());
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

// Lets RowSpec be a QTest data column, as used by addColumn<RowSpec> and QFETCH in the data-driven
// tests.
Q_DECLARE_METATYPE(RowSpec)

// The away log sheet over the fake backend, a Messages database fixture and
// the real Messages sender driven by a recording script runner.
class AwayLogViewTest : public TestCase
{
    Q_OBJECT

protected:
    // Runs before each test: the fake server and store come first because AppState's environment
    // points at their URL, and the settings are saved last so every view opened afterwards reads
    // window W1, the away message and the escalation text that sendsAndReloads finds in the
    // recorded body.
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        m_store->defineTable(replies);
        m_user = m_auth->addUser(u"ann@example.com"_s, u"secret-pass"_s);

        m_db = std::make_unique<ChatDbFixture>();
        m_janeHandle = m_db->addHandle(jane);
        m_janeChat = m_db->addChat({u"iMessage;-;"_s + jane, ChatDbFixture::ChatStyle::Direct, {m_janeHandle}});
        // Jane's incoming message 1800 s before now; the fourth field is false here and true for
        // the outbound message writeOutboundOnSend adds.
        m_db->addMessage({clock().now().addSecs(-1800), m_janeChat, m_janeHandle, false, u"Can you call me?"_s});
        // The stranger only shares a group chat: no one-to-one to reply into.
        const qint64 strangerHandle = m_db->addHandle(stranger);
        // The stranger's only chat is this group, which is what makes the "no one-to-one chat"
        // send case end without running a script.
        m_db->addChat({u"chat-group"_s, ChatDbFixture::ChatStyle::Group, {m_janeHandle, strangerHandle}});

        m_runner = std::make_unique<RecordingScriptRunner>();
        // Every script the code under test runs goes through this instance; tearDown clears it
        // before the runner is destroyed.
        ScriptRunner::setInstance(m_runner.get());
        // Data-driven tests change these two fields, so they are reset here to the confirmed,
        // error-free outcome.
        m_outboundError = std::nullopt;
        m_outboundSent = true;

        AppState::Environment environment;
        environment.messagesDatabasePath = m_db->path();
        environment.backend = BackendConfiguration{m_auth->url(), u"public-key"_s};
        m_state = std::make_unique<AppState>(environment);

        VelmoSettings settings = VelmoSettings::load();
        settings.awayWindowID = window;
        settings.awayMessage = u"Back Monday"_s;
        settings.awayEscalation = u"call Sam"_s;
        VelmoSettings::save(settings);
    }

    // The runner instance is cleared first so nothing reaches the runner after it is freed, and
    // AppState goes before the store and auth server it talks to.
    void tearDown() override
    {
        ScriptRunner::setInstance(nullptr);
        m_state.reset();
        m_store.reset();
        m_auth.reset();
        m_runner.reset();
        m_db.reset();
    }

    // QCoro::waitFor runs the coroutine to its end while blocking this test. The service is passed
    // as a parameter rather than captured, because a coroutine lambda's captures live in the
    // lambda object, which is gone once the temporary lambda is destroyed, while parameters are
    // copied into the coroutine frame. A thrown error is only warned about, so the QVERIFY below
    // is what fails the test.
    void signIn()
    {
        QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<> {
            try {
                co_await service->signIn(u"ann@example.com"_s, u"secret-pass"_s);
            } catch (const std::exception &) {
                qWarning("sign-in failed");
            }
        }(&m_state->supabase()));
        QVERIFY(m_state->supabase().currentUserID());
    }

    // Turns specs into JSON rows for the store: user_id is the signed-up user's UUID in upper case
    // without braces, and contact_key falls back to the handle when a spec has no name.
    void addRows(const QList<RowSpec> &specs)
    {
        QList<QJsonObject> rows;
        for (const RowSpec &spec : specs) {
            QJsonObject row{{u"user_id"_s, m_user.toString(QUuid::WithoutBraces).toUpper()},
                            {u"window_id"_s, spec.windowId},
                            {u"contact_key"_s, spec.name.value_or(spec.handle)},
                            {u"handle"_s, spec.handle},
                            {u"trigger_message_at"_s,
                             FakeTableStore::backendTimestamp(clock().now().addSecs(-60 * spec.minutesAgo))},
                            {u"status"_s, spec.status}};
            // Inserts a column only when its optional holds a value, so an unset reason or flag is
            // absent from the row rather than null.
            const auto put = [&row](const QString &key, const auto &value) {
                if (value)
                    row.insert(key, *value);
            };
            put(u"display_name"_s, spec.name);
            put(u"reason"_s, spec.reason);
            put(u"would_qualify"_s, spec.wouldQualify);
            put(u"detail"_s, spec.detail);
            put(u"body"_s, spec.body);
            rows.append(row);
        }
        m_store->addRows(replies, rows);
    }

    // Fails the read of the window's rows, or of today's replies.
    void failRead(bool windowRead, QByteArray body = R"({"message":"relation unavailable"})", int status = 503)
    {
        // Only GETs of the away_replies path are intercepted. The window read is the one carrying
        // a window_id query item; with windowRead false the other read, today's replies, is failed
        // instead. Returning nullopt lets every other request through, and the capture is by value
        // so the body and status outlive this call.
        m_store->setInterceptor([=](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method != "GET" || !request.path.endsWith(u'/' + replies))
                return std::nullopt;
            if (request.query.hasQueryItem(u"window_id"_s) != windowRead)
                return std::nullopt;
            ScriptedResponse response;
            response.status = status;
            response.body = body;
            return response;
        });
    }

    std::unique_ptr<AwayLogView> open()
    {
        // The view is shown before waiting so the visibility checks in the tests see real widget
        // state.
        auto view = std::make_unique<AwayLogView>(m_state.get());
        view->show();
        // Polls isLoading for up to 10 s of real time; on timeout it only warns and still returns
        // the view, leaving the test's own checks to report the problem.
        const bool loaded = QTest::qWaitFor([&view] { return !view->isLoading(); }, 10000);
        if (!loaded)
            qWarning("the away log did not load");
        return view;
    }

    // Lets queued work run, then moves the clock to the sender's next poll.
    // Timers further off (the session's refresh) are left alone.
    void step()
    {
        // Processing events first lets queued work start timers before the next due one is looked
        // up.
        QTest::qWait(1);
        const std::optional<QDateTime> due = clock().nextDue();
        // Only a timer due within one poll interval is reached; the advance is at least 1 ms so a
        // timer already due, where msecsTo gives 0 or less, still fires. For example, a timer 1500
        // ms ahead moves the clock by 1500 ms, and one 5 ms overdue moves it by 1 ms.
        if (due && clock().now().secsTo(*due) <= AwayLogView::pollIntervalSeconds)
            clock().advance(std::chrono::milliseconds(qMax<qint64>(1, clock().now().msecsTo(*due))));
    }

    // Lets a started send run to its end, moving the clock through the
    // sender's polls.
    void settle(AwayLogView &view)
    {
        const QDeadlineTimer deadline(20000);
        // Gives up after 20 s of real time so a stuck send fails the test instead of hanging it.
        while (view.model()->sendingKey() && !deadline.hasExpired()) {
            step();
        }
        QVERIFY2(!view.model()->sendingKey(), "the send did not finish");
    }

    // Writes the user's outbound message the way Messages would when a
    // script sends into Jane's chat.
    void writeOutboundOnSend()
    {
        // The message is always written into Jane's chat, and m_outboundSent and m_outboundError
        // are read when the script runs, so a test may set them after calling this. An unset error
        // is written as 0; for example sent false with error 22 leads to "Couldn't send: Messages
        // reported error 22".
        m_runner->setOnRun([this](const QString &) {
            const qint64 row = m_db->addMessage({clock().now(), m_janeChat, m_janeHandle, true, u"reply"_s});
            m_db->execute(u"UPDATE message SET is_sent = %1, error = %2 WHERE ROWID = %3"_s
                              .arg(m_outboundSent ? 1 : 0)
                              .arg(m_outboundError.value_or(0))
                              .arg(row));
        });
    }

    // "kind|text" per entry: headers and explanations by their text, rows by
    // name and chip.
    static QStringList entries(const Model &model)
    {
        // Headers come out as "# title", explanations as a fixed word, and rows as "Name [Chip]",
        // so one QStringList comparison checks both grouping and order.
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex index = model.index(i);
            switch (Model::EntryKind(index.data(Model::KindRole).toInt())) {
            case Model::EntryKind::header:
                out.append(u"# "_s + index.data().toString());
                break;
            case Model::EntryKind::explanation:
                out.append(u"explanation"_s);
                break;
            case Model::EntryKind::row:
                out.append(index.data(Model::NameRole).toString() + u" ["_s + index.data(Model::ChipLabelRole).toString()
                           + u']');
                break;
            }
        }
        return out;
    }

    // nth is only decremented when the first two conditions hold, because && stops early, so nth
    // counts matching rows: nth 0 gives the first entry for the name, nth 1 the second, and -1
    // means there are fewer matches.
    static int entryOf(const Model &model, const QString &name, int nth = 0)
    {
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex index = model.index(i);
            if (Model::EntryKind(index.data(Model::KindRole).toInt()) == Model::EntryKind::row
                && index.data(Model::NameRole).toString() == name && nth-- == 0)
                return i;
        }
        return -1;
    }

    // The entry of name's skipped row, the one with the send area.
    static int skippedEntryOf(const Model &model, const QString &name)
    {
        // Walks the name's entries in order and stops at the first skipped one; the loop always
        // ends because entryOf returns -1 once the matches run out.
        for (int nth = 0;; ++nth) {
            const int entry = entryOf(model, name, nth);
            if (entry < 0 || model.index(entry).data(Model::SkippedRole).toBool())
                return entry;
        }
    }

    static QVariant at(const Model &model, int entry, int role) { return model.index(entry).data(role); }

    // Counts window reads only; the bool comparison adds 0 or 1 per recorded request.
    int windowReads() const
    {
        int reads = 0;
        for (const RecordedRequest &request : m_store->requests(replies))
            reads += request.method == "GET" && request.query.hasQueryItem(u"window_id"_s);
        return reads;
    }

    // Rows whose detail starts with "SENT BY YOU" are taken as the ones a send from the log wrote;
    // no row seeded by these tests has such a detail.
    QList<QJsonObject> recorded() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &row : m_store->rows(replies))
            if (row.value(u"detail"_s).toString().startsWith(u"SENT BY YOU"_s))
                found.append(row);
        return found;
    }

    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<ChatDbFixture> m_db;
    std::unique_ptr<RecordingScriptRunner> m_runner;
    std::unique_ptr<AppState> m_state;
    QUuid m_user;
    // Handle and chat row ids from the chat database fixture, set in setUp and used when writing
    // outbound messages.
    qint64 m_janeHandle = 0;
    qint64 m_janeChat = 0;
    // Sent flag and error code written onto the outbound message by writeOutboundOnSend.
    bool m_outboundSent = true;
    std::optional<qint64> m_outboundError;

private slots:
    // The "W0" row never appears. Only the skipped "not in contacts" row with wouldQualify true
    // lands in the first group, while the group-chat row with wouldQualify true shows only under
    // "Considered". Within a group rows run from most recent trigger to oldest (Max at 5 min
    // before Fay at 10), and the dry_run row counts as replied yet carries a "Skipped" chip.
    void groupsTheWindowsRows()
    {
        signIn();
        addRows({
            {u"Fay"_s, u"+1555000006"_s, 10, u"skipped"_s, filterMiss},
            {u"Gus"_s, u"+1555000007"_s, 20, u"sent"_s, filterMiss},
            {std::nullopt, u"+1555000008"_s, 30, u"skipped"_s, u"not in contacts"_s, true},
            {std::nullopt, u"+1555000009"_s, 40, u"skipped"_s, u"not in contacts"_s, false},
            {std::nullopt, u"+1555000010"_s, 50, u"skipped"_s, u"not in contacts"_s},
            {u"Hal"_s, u"+1555000011"_s, 60, u"failed"_s},
            {u"Ida"_s, u"+1555000012"_s, 70, u"blocked"_s},
            {u"Jon"_s, u"+1555000013"_s, 80, u"unconfirmed"_s},
            {u"Kim"_s, u"+1555000014"_s, 90, u"pending"_s},
            {u"Lou"_s, u"+1555000015"_s, 100, u"dry_run"_s},
            {u"Max"_s, u"+1555000016"_s, 5, u"skipped"_s, u"group chat"_s, true},
            {u"Old"_s, u"+1555000017"_s, 5, u"sent"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             u"W0"_s},
        });
        const auto view = open();
        const Model &model = *view->model();

        QCOMPARE(entries(model), (QStringList{
                                     u"# Would have been replied to, but aren't in Contacts (1)"_s,
                                     u"explanation"_s,
                                     u"+1555000008 [Skipped]"_s,
                                     u"# Possible filter misses (2)"_s,
                                     u"explanation"_s,
                                     u"Fay [Skipped]"_s,
                                     u"Gus [Sent]"_s,
                                     u"# Replied (6)"_s,
                                     u"Gus [Sent]"_s,
                                     u"Hal [Failed]"_s,
                                     u"Ida [Not sent — no permission yet]"_s,
                                     u"Jon [Unconfirmed]"_s,
                                     u"Kim [Pending]"_s,
                                     u"Lou [Skipped]"_s,
                                     u"# Considered but not replied to (5)"_s,
                                     u"Max [Skipped]"_s,
                                     u"Fay [Skipped]"_s,
                                     u"+1555000008 [Skipped]"_s,
                                     u"+1555000009 [Skipped]"_s,
                                     u"+1555000010 [Skipped]"_s,
                                 }));
        // The two figures match the group counts above, 6 replied and 5 considered.
        QCOMPARE(view->findChild<QLabel *>(u"awayLogRepliedFigure"_s)->text(), u"6"_s);
        QCOMPARE(view->findChild<QLabel *>(u"awayLogSkippedFigure"_s)->text(), u"5"_s);
        QCOMPARE(view->findChild<QLabel *>(u"awayLogCeilingFigure"_s)->text(), u"25"_s);
        QVERIFY(view->findChild<QWidget *>(u"awayLogContent"_s)->isVisible());
        QCOMPARE(view->size(), QSize(620, 520));
    }

    void showsEachRowsLines_data()
    {
        QTest::addColumn<RowSpec>("spec");
        QTest::addColumn<QStringList>("lines"); // name, handle, detail, body
        QTest::addColumn<bool>("unknownNumber");
        QTest::addColumn<bool>("detailWarns");
        // The chip colour is compared as an int: a SystemColor value, or -1 for a chip with none.
        QTest::addColumn<int>("chipColour");

        // Used for the skipped and unknown-status rows, which expect no system colour for their
        // chip.
        const int secondary = -1;
        // With no name the handle becomes the row's name line and the handle line stays empty; for
        // this skipped row the body "ignored" is not shown and the detail line reads "Why not:
        // group chat".
        QTest::newRow("unknown number") << RowSpec{std::nullopt, stranger, 30, u"skipped"_s, u"group chat"_s,
                                                   std::nullopt, u"group chat"_s, u"ignored"_s}
                                        << QStringList{stranger, {}, u"Why not: group chat"_s, {}} << true << false
                                        << secondary;
        QTest::newRow("named and sent") << RowSpec{u"Jane"_s, jane, 30, u"sent"_s, std::nullopt, std::nullopt,
                                                   u"confirmed"_s, u"Back Monday"_s}
                                        << QStringList{u"Jane"_s, jane, u"confirmed"_s, u"Back Monday"_s} << false
                                        << true << int(SystemColor::Green);
        QTest::newRow("unknown status") << RowSpec{u"Jane"_s, jane, 30, u"queued"_s, std::nullopt, std::nullopt,
                                                   u"held"_s}
                                        << QStringList{u"Jane"_s, jane, u"held"_s, {}} << false << true << secondary;
        QTest::newRow("empty detail and body") << RowSpec{u"Jane"_s, jane, 30, u"failed"_s, std::nullopt,
                                                          std::nullopt, QString(), QString()}
                                               << QStringList{u"Jane"_s, jane, {}, {}} << false << true
                                               << int(SystemColor::Red);
        QTest::newRow("markup stays text") << RowSpec{u"<b>Jo</b>"_s, jane, 30, u"unconfirmed"_s}
                                           << QStringList{u"<b>Jo</b>"_s, jane, {}, {}} << false << true
                                           << int(SystemColor::Orange);
    }

    // Every data row has minutesAgo 30, so the trigger line is checked against now minus 1800 s in
    // the system locale's short format.
    void showsEachRowsLines()
    {
        QFETCH(RowSpec, spec);
        QFETCH(QStringList, lines);
        QFETCH(bool, unknownNumber);
        QFETCH(bool, detailWarns);
        QFETCH(int, chipColour);

        signIn();
        addRows({spec});
        const auto view = open();
        const Model &model = *view->model();
        const int entry = entryOf(model, lines.at(0));
        QVERIFY(entry >= 0);
        QCOMPARE(at(model, entry, Model::HandleLineRole).toString(), lines.at(1));
        QCOMPARE(at(model, entry, Model::DetailLineRole).toString(), lines.at(2));
        QCOMPARE(at(model, entry, Model::BodyLineRole).toString(), lines.at(3));
        QCOMPARE(at(model, entry, Model::UnknownNumberRole).toBool(), unknownNumber);
        QCOMPARE(at(model, entry, Model::DetailWarnsRole).toBool(), detailWarns);
        QCOMPARE(at(model, entry, Model::ChipColorRole).toInt(), chipColour);
        const QDateTime trigger = clock().now().addSecs(-1800);
        QCOMPARE(at(model, entry, Model::TriggerLineRole).toString(),
                 u"Their message: "_s + QLocale::system().toString(trigger, QLocale::ShortFormat));
    }

    void loadFailuresAreNeverAnEmptyLog_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");

        QTest::newRow("refused") << QByteArray(R"({"message":"relation unavailable"})") << 503
                                 << u"Away log load failed: relation unavailable"_s;
        // Status 200 with a body that fails to decode must still count as a load failure, logged
        // with only the prefix fixed.
        QTest::newRow("does not decode") << QByteArray(R"([{"handle": 5}])") << 200 << u"Away log load failed: "_s;
    }

    void loadFailuresAreNeverAnEmptyLog()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, logged);

        signIn();
        addRows({{u"Jane"_s, jane}});
        const auto view = open();
        // The first load succeeds, so there are rows in place for the failed reload below to keep.
        QCOMPARE(view->model()->rows().size(), 1);

        // Only the window read fails; the second load must keep the earlier row, show the failure
        // panel and hide both the empty line and the content.
        failRead(true, body, status);
        QCoro::waitFor(view->load());
        QVERIFY(view->loadFailed());
        QVERIFY(view->findChild<QWidget *>(u"awayLogFailure"_s)->isVisible());
        QCOMPARE(view->findChild<QLabel *>(u"awayLogFailureText"_s)->text(),
                 u"Couldn't load the log — this is not the same as nothing being sent."_s);
        QVERIFY(!view->findChild<QWidget *>(u"awayLogEmpty"_s)->isVisible());
        QVERIFY(!view->findChild<QWidget *>(u"awayLogContent"_s)->isVisible());
        QCOMPARE(view->model()->rows().size(), 1); // kept, not emptied
        const QStringList failures = loggedMessages().filter(u"Away log load failed: "_s);
        QCOMPARE(failures.size(), 1);
        // "Away log load failed: " is 22 characters long, so a size above 22 proves some reason
        // text follows the prefix.
        QVERIFY2(failures.first().startsWith(logged) && failures.first().size() > 22, qPrintable(failures.first()));

        // An empty interceptor lets requests through again, and a further load clears the failure
        // state.
        m_store->setInterceptor({});
        QCoro::waitFor(view->load());
        QVERIFY(!view->loadFailed());
        QVERIFY(view->findChild<QWidget *>(u"awayLogContent"_s)->isVisible());
    }

    void nothingToReadShowsTheEmptyLine_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("windowId");
        QTest::newRow("signed out") << false << window;
        QTest::newRow("no away window") << true << QString();
    }

    // Signed out, or with no away window saved, the view must show the empty line without asking
    // the store anything, even though a row exists for window W1, and must log nothing about the
    // away log.
    void nothingToReadShowsTheEmptyLine()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, windowId);
        if (signedIn)
            signIn();
        VelmoSettings settings = VelmoSettings::load();
        settings.awayWindowID = windowId;
        VelmoSettings::save(settings);
        addRows({{u"Jane"_s, jane}});

        const auto view = open();
        QVERIFY(view->findChild<QLabel *>(u"awayLogEmpty"_s)->isVisible());
        QCOMPARE(view->findChild<QLabel *>(u"awayLogEmpty"_s)->text(), u"Nothing considered yet in this away window."_s);
        QVERIFY(m_store->requests(replies).isEmpty());
        QVERIFY(loggedMessages().filter(u"Away log"_s).isEmpty());
    }

    void refusesLateOrRepeatedReplies_data()
    {
        QTest::addColumn<qint64>("minutesAgo");
        QTest::addColumn<QList<RowSpec>>("others");
        QTest::addColumn<QString>("refusal"); // empty: the button is offered

        // %1 is the age in whole hours: 240 minutes gives 4, and 1600 minutes, 26 h 40 min, gives
        // 26.
        const QString tooOld = u"Their message is %1h old — an \"I'm away\" reply would read strangely now."_s;
        const QString answered = u"They've already had a reply today."_s;
        QTest::newRow("3 h 59 min") << qint64(239) << QList<RowSpec>() << QString();
        QTest::newRow("4 h") << qint64(240) << QList<RowSpec>() << tooOld.arg(4);
        QTest::newRow("26 h 40 min") << qint64(1600) << QList<RowSpec>() << tooOld.arg(26);
        QTest::newRow("in the future") << qint64(-30) << QList<RowSpec>() << QString();
        // A failed row for Jane today in another window still counts as a reply today.
        QTest::newRow("failed today, other window")
            << qint64(10) << QList<RowSpec>{{u"Jane"_s, jane, 60, u"failed"_s, {}, {}, {}, {}, u"W0"_s}} << answered;
        // At 600 minutes the row is past the age limit, but the refusal shown is the reply-today
        // one.
        QTest::newRow("answered wins over age")
            << qint64(600) << QList<RowSpec>{{u"Jane"_s, jane, 60, u"blocked"_s}} << answered;
        // A sent row 13 hours back falls before today's midnight on the manual clock, so it does
        // not count as today's reply.
        QTest::newRow("answered before midnight")
            << qint64(10) << QList<RowSpec>{{u"Jane"_s, jane, 13 * 60, u"sent"_s}} << QString();
        QTest::newRow("skipped today is no answer")
            << qint64(10) << QList<RowSpec>{{u"Jane"_s, jane, 60, u"skipped"_s}} << QString();
    }

    void refusesLateOrRepeatedReplies()
    {
        QFETCH(qint64, minutesAgo);
        QFETCH(QList<RowSpec>, others);
        QFETCH(QString, refusal);

        signIn();
        addRows({{u"Jane"_s, jane, minutesAgo}});
        addRows(others);
        const auto view = open();
        const Model &model = *view->model();
        const int entry = skippedEntryOf(model, u"Jane"_s);
        QCOMPARE(at(model, entry, Model::RefusalRole).toString(), refusal);
        // A refused row offers no send button, so its button rect is empty.
        QCOMPARE(view->sendButtonRect(entry).isEmpty(), !refusal.isEmpty());

        // A refused row cannot be sent, however asked.
        view->sendAnyway(entry);
        // A send starts only when there is no refusal; settle then lets it finish so it does not
        // run past the test.
        QCOMPARE(model.sendingKey().has_value(), refusal.isEmpty());
        if (refusal.isEmpty())
            settle(*view);
    }

    // With only the read of today's replies failing, the log still loads both rows, no key counts
    // as replied today, the 60-minute-old sent row therefore refuses nothing, and nothing is
    // logged.
    void aFailedTodayReadLeavesTheLogAndTheButton()
    {
        signIn();
        addRows({{u"Jane"_s, jane, 10}, {u"Jane"_s, jane, 60, u"sent"_s}});
        failRead(false);
        const auto view = open();
        QVERIFY(!view->loadFailed());
        QCOMPARE(view->model()->rows().size(), 2);
        QVERIFY(view->model()->repliedTodayKeys().isEmpty());
        QCOMPARE(at(*view->model(), skippedEntryOf(*view->model(), u"Jane"_s), Model::RefusalRole).toString(), QString());
        QVERIFY(loggedMessages().filter(u"Away log"_s).isEmpty());
    }

    void sendsAndReloads_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<bool>("outboundSent");
        QTest::addColumn<qint64>("outboundError");
        QTest::addColumn<QString>("line");
        // "Sent." and "Sent — not confirmed yet." record a row; an error from Messages or a
        // missing one-to-one chat records none.
        QTest::addColumn<QString>("recordedStatus"); // empty: nothing recorded

        QTest::newRow("confirmed") << jane << true << qint64(0) << u"Sent."_s << u"sent"_s;
        QTest::newRow("not confirmed in 90 s")
            << jane << false << qint64(0) << u"Sent — not confirmed yet."_s << u"unconfirmed"_s;
        QTest::newRow("Messages reports an error")
            << jane << false << qint64(22) << u"Couldn't send: Messages reported error 22"_s << QString();
        QTest::newRow("no one-to-one chat") << stranger << true << qint64(0)
                                            << u"No existing conversation with this number to reply into."_s << QString();
    }

    // Clicks the send button inside the list viewport, checks the in-progress state while the send
    // runs, then checks the reload, the recorded row and the updated entry once settle returns.
    void sendsAndReloads()
    {
        QFETCH(QString, handle);
        QFETCH(bool, outboundSent);
        QFETCH(qint64, outboundError);
        QFETCH(QString, line);
        QFETCH(QString, recordedStatus);

        signIn();
        addRows({{u"Jane"_s, handle, 30}});
        m_outboundSent = outboundSent;
        m_outboundError = outboundError;
        writeOutboundOnSend();
        const auto view = open();
        const Model &model = *view->model();
        const int reads = windowReads();
        const QDateTime started = clock().now();

        // Pressed like a user would.
        const int entry = entryOf(model, u"Jane"_s);
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->sendButtonRect(entry).center());
        // The sending key is the row's contact_key, here the name "Jane".
        QCOMPARE(model.sendingKey(), std::optional(u"Jane"_s));
        QCOMPARE(at(model, entry, Model::SendTitleRole).toString(), u"Sending…"_s);
        QCOMPARE(at(model, entry, Model::SendEnabledRole).toBool(), false);
        settle(*view);

        QCOMPARE(windowReads(), reads + 1);
        // The send, its confirmation polls and the reload together take at most one confirm window
        // plus one poll interval of clock time.
        QVERIFY(started.secsTo(clock().now()) <= AwayLogView::confirmWindowSeconds + AwayLogView::pollIntervalSeconds);
        const QList<QJsonObject> rows = recorded();
        QCOMPARE(rows.size(), recordedStatus.isEmpty() ? 0 : 1);
        // For the stranger no script runs, because there is no one-to-one chat to send into.
        QCOMPARE(m_runner->scripts().size(), handle == jane ? 1 : 0);
        const int after = skippedEntryOf(model, u"Jane"_s);
        QCOMPARE(at(model, after, Model::ResultLineRole).toString(), line);
        if (recordedStatus.isEmpty()) {
            // Nothing went out, so the button is offered again.
            QCOMPARE(at(model, after, Model::RefusalRole).toString(), QString());
            QCOMPARE(at(model, after, Model::SendEnabledRole).toBool(), true);
            return;
        }
        const QJsonObject row = rows.first();
        QCOMPARE(row.value(u"status"_s).toString(), recordedStatus);
        QCOMPARE(row.value(u"window_id"_s).toString(), window);
        QCOMPARE(row.value(u"contact_key"_s).toString(), u"Jane"_s);
        QCOMPARE(row.value(u"display_name"_s).toString(), u"Jane"_s);
        // The recorded body is the away message, a blank line, the automatic-reply line with the
        // product address, then "If it's urgent: " followed by the escalation text.
        QCOMPARE(row.value(u"body"_s).toString(),
                 u"Back Monday\n\nAutomatic reply — sent by "_s + productWebAddress() + u".\nIf it's urgent: call Sam"_s);
        QVERIFY(!row.contains(u"reason"_s) && !row.contains(u"would_qualify"_s) && !row.contains(u"gate_trace"_s));
        // The reply now shows under "Replied" and answers for today.
        QVERIFY(entries(model).contains(u"Jane [%1]"_s.arg(recordedStatus == u"sent" ? u"Sent"_s : u"Unconfirmed"_s)));
        // Once the reply is recorded it counts for today, so the same skipped row is now refused.
        QCOMPARE(at(model, after, Model::RefusalRole).toString(), u"They've already had a reply today."_s);
    }

    // A blocked result from the sender is shown as a failure and records nothing; the nameless row
    // is found by its handle.
    void blockedSendsAreFailures()
    {
        signIn();
        addRows({{std::nullopt, jane, 30}});
        const auto view = open();
        view->setSenderFactory([] { return std::make_shared<AnsweringSender>(AwaySendResult::blocked(u"no"_s)); });
        view->sendAnyway(entryOf(*view->model(), jane));
        settle(*view);
        QCOMPARE(at(*view->model(), entryOf(*view->model(), jane), Model::ResultLineRole).toString(),
                 u"Couldn't send: Messages automation isn't granted"_s);
        QVERIFY(recorded().isEmpty());
    }

    // All three of Jane's entries share one contact key: pressing one puts every one of them into
    // "Sending…", while Sam's button is disabled and his press is ignored. Only one script runs,
    // each of Jane's skipped entries shows "Sent." after the reload, and Sam's button is enabled
    // again with no result line.
    void rowsOfOneKeySendTogether()
    {
        signIn();
        addRows({{u"Jane"_s, jane, 20, u"skipped"_s, filterMiss}, {u"Jane"_s, jane, 40}, {u"Sam"_s, stranger, 50}});
        writeOutboundOnSend();
        const auto view = open();
        const Model &model = *view->model();
        // Jane's filter-miss row shows twice, her other row once: three entries.
        const QList<int> janes{entryOf(model, u"Jane"_s), entryOf(model, u"Jane"_s, 1), entryOf(model, u"Jane"_s, 2)};
        const int sam = entryOf(model, u"Sam"_s);

        view->sendAnyway(janes.first());
        for (int entry : janes)
            QCOMPARE(at(model, entry, Model::SendTitleRole).toString(), u"Sending…"_s);
        QCOMPARE(at(model, sam, Model::SendTitleRole).toString(), u"Send anyway"_s);
        QCOMPARE(at(model, sam, Model::SendEnabledRole).toBool(), false);
        view->sendAnyway(sam); // one send at a time
        settle(*view);

        QCOMPARE(m_runner->scripts().size(), 1);
        int shown = 0;
        // After the reload Jane also has a replied entry; only her skipped entries are counted,
        // giving 3.
        for (int i = 0; entryOf(model, u"Jane"_s, i) >= 0; ++i) {
            const int entry = entryOf(model, u"Jane"_s, i);
            if (at(model, entry, Model::SkippedRole).toBool()) {
                QCOMPARE(at(model, entry, Model::ResultLineRole).toString(), u"Sent."_s);
                ++shown;
            }
        }
        QCOMPARE(shown, 3);
        QCOMPARE(at(model, entryOf(model, u"Sam"_s), Model::ResultLineRole).toString(), QString());
        QCOMPARE(at(model, entryOf(model, u"Sam"_s), Model::SendEnabledRole).toBool(), true);
    }

    // The settings tab and the settings window each hold an away log: a
    // press in both at once sends one reply, and the second log says why.
    void twoLogsSendOneReply()
    {
        signIn();
        addRows({{u"Jane"_s, jane, 30}});
        writeOutboundOnSend();
        const auto first = open();
        const auto second = open();

        // Both presses happen before either send settles, so the second log sees the first send
        // still in progress.
        first->sendAnyway(entryOf(*first->model(), u"Jane"_s));
        second->sendAnyway(entryOf(*second->model(), u"Jane"_s));
        settle(*first);
        settle(*second);

        QCOMPARE(m_runner->scripts().size(), 1);
        QCOMPARE(recorded().size(), 1);
        QCOMPARE(at(*first->model(), skippedEntryOf(*first->model(), u"Jane"_s), Model::ResultLineRole).toString(),
                 u"Sent."_s);
        QCOMPARE(at(*second->model(), skippedEntryOf(*second->model(), u"Jane"_s), Model::ResultLineRole).toString(),
                 u"A reply to them is already being sent."_s);
    }

    // After sign-out a press starts nothing: no sending key, no result and no script.
    void aSignedOutPressDoesNothing()
    {
        signIn();
        addRows({{u"Jane"_s, jane, 30}});
        const auto view = open();
        QCoro::waitFor(m_state->supabase().signOut());
        view->sendAnyway(entryOf(*view->model(), u"Jane"_s));
        QVERIFY(!view->model()->sendingKey());
        QVERIFY(view->model()->sendResults().isEmpty());
        QVERIFY(m_runner->scripts().isEmpty());
    }

    void closingTheLogDoesNotStopASend()
    {
        signIn();
        addRows({{u"Jane"_s, jane, 30}});
        writeOutboundOnSend();
        // Unsent keeps the sender polling until its confirm window ends, so the send is still
        // running when the view is destroyed.
        m_outboundSent = false; // keeps the sender polling after the sheet goes
        auto view = open();
        view->sendAnyway(entryOf(*view->model(), u"Jane"_s));
        // Waits in real time until the script has run, so the send is under way before the view
        // goes.
        QVERIFY(QTest::qWaitFor([this] { return !m_runner->scripts().isEmpty(); }, 5000));
        view.reset();

        const QDeadlineTimer deadline(20000);
        // The view is gone, so the loop drives the clock until a recorded row appears rather than
        // watching a sending key.
        while (recorded().isEmpty() && !deadline.hasExpired()) {
            step();
        }
        QCOMPARE(recorded().size(), 1);
        QCOMPARE(recorded().first().value(u"status"_s).toString(), u"unconfirmed"_s);
        // Lets the insert's answer reach the finished send before the backend goes.
        QTest::qWait(200);
    }

    // The rows cover the chip kinds so the saved widget images show them. With no ScriptRunner
    // instance and PATH pointing at an empty directory, the send ends with "AppleScript returned
    // no result" and records nothing.
    void withoutOsascriptTheSendFails()
    {
        signIn();
        addRows({
            {u"Jane"_s, jane, 30, u"skipped"_s, filterMiss, std::nullopt, filterMiss},
            {std::nullopt, u"+1555000008"_s, 35, u"skipped"_s, u"not in contacts"_s, true,
             u"not in contacts — WOULD OTHERWISE QUALIFY"_s},
            {u"Gus"_s, u"+1555000007"_s, 40, u"sent"_s, std::nullopt, std::nullopt, std::nullopt, u"Back Monday"_s},
            {u"Hal"_s, u"+1555000011"_s, 60, u"failed"_s, std::nullopt, std::nullopt, u"Messages reported error 22"_s},
            {u"Ida"_s, u"+1555000012"_s, 70, u"blocked"_s},
            {u"Jon"_s, u"+1555000013"_s, 80, u"unconfirmed"_s},
            {u"Kim"_s, u"+1555000014"_s, 90, u"pending"_s},
            {u"Old"_s, u"+1555000015"_s, 300, u"skipped"_s, u"message older than your freshness window"_s},
        });
        ScriptRunner::setInstance(nullptr);
        QTemporaryDir emptyBin;
        // Declared after emptyBin, so PATH is restored before the temporary directory is removed.
        const PathOverride path(emptyBin.path());
        const auto view = open();

        view->sendAnyway(entryOf(*view->model(), u"Jane"_s));
        settle(*view);
        QCOMPARE(at(*view->model(), entryOf(*view->model(), u"Jane"_s), Model::ResultLineRole).toString(),
                 u"Couldn't send: AppleScript returned no result"_s);
        QVERIFY(recorded().isEmpty());
        QVERIFY(!saveWidgetArtifact(view.get(), u"away_log_view"_s).isEmpty());
        // The rest of the chips sit further down the list.
        view->list()->scrollToBottom();
        QVERIFY(!saveWidgetArtifact(view.get(), u"away_log_view_end"_s).isEmpty());
    }
};

VELMO_TEST_CLASS(AwayLogViewTest)

#include "away_log_view_test.moc"
