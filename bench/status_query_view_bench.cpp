#include "screens/planning/status_query_view.h"

#include "app_state/state/app_state.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/secrets/secret_store.h"
#include "screens/planning/own_key_narrative.h"

#include "fake_model_server.h"
#include "fake_secret_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

AppState::Environment offlineEnvironment()
{
    AppState::Environment environment;
    environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
    environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
    return environment;
}

// The status sheet over open items (1,000 unless said), all of which a question about the
// plumber matches, answered by a local fake of the provider.
struct AnsweredSheet
{
    test::FakeSecretStore secrets;
    test::FakeModelServer models;
    std::unique_ptr<AppState> state;
    std::unique_ptr<StatusQueryView> sheet;
    QPlainTextEdit *field = nullptr;

    explicit AnsweredSheet(int openItems = 1000)
    {
        SecretStore::setInstance(&secrets);
        models.script(u"/v1/messages"_s, 200, test::FakeModelServer::anthropicReply(u"The plumber owes you a call."_s));
        VelmoSettings settings = VelmoSettings::defaults();
        settings.provider = AIProvider::anthropic;
        settings.filterTier = AIFilterTier::cloudAI;
        settings.useByokAdvanced = true;
        settings.chiefOfStaffEnabled = true;
        VelmoSettings::save(settings);
        KeychainStore::set("sk-ant-bench", keychainAccount(AIProvider::anthropic));

        state = std::make_unique<AppState>(offlineEnvironment());
        QList<VelmoTask> open;
        for (int i = 0; i < openItems; ++i) {
            VelmoTask task;
            task.id = QUuid::createUuid();
            task.title = u"Call the plumber about job %1"_s.arg(i);
            open.append(task);
        }
        state->setVelmoTasks(open);
        sheet = std::make_unique<StatusQueryView>(*state);
        sheet->show();
        field = sheet->findChild<QPlainTextEdit *>(u"questionField"_s);
        field->setPlainText(u"plumber"_s);
    }

    ~AnsweredSheet()
    {
        sheet->close();
        sheet.reset();
        state.reset();
        KeychainStore::resetForTesting();
        SecretStore::setInstance(nullptr);
    }

    // Asks and waits for the answer; false when none came.
    bool askAndWait()
    {
        if (!QTest::qWaitFor([&] { return sheet->narrator()->pendingLookups() == 0; }, 10000))
            return false;
        sheet->ask();
        return QTest::qWaitFor([&] { return !sheet->isRunning(); }, 10000);
    }
};

} // namespace

// A key typed into the status sheet after an answer drawn from 1,000 open
// items, every one of them matched: the sheet redraws at each key, and its
// rows must not be built again. Target: under 16 ms a key.
static void BM_StatusSheetKeystroke(benchmark::State &bench)
{
    AnsweredSheet fixture;
    if (!fixture.askAndWait()) {
        bench.SkipWithError("the sheet got no answer");
        return;
    }
    QPlainTextEdit *field = fixture.field;
    qint64 longestMicros = 0;
    bool add = true;
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        if (add)
            cursor.insertText(u"s"_s);
        else
            cursor.deletePreviousChar();
        add = !add;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        longestMicros = std::max(longestMicros, timer.nsecsElapsed() / 1000);
    }
    bench.counters["matched"] = double(fixture.sheet->matched().size());
    bench.counters["longest_ms"] = double(longestMicros) / 1000.0;
}
BENCHMARK(BM_StatusSheetKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

// An answer landing: the sheet shows it and builds the matched rows (100,
// then 1,000), once. Measured is the main thread's part, from the answer's arrival to the
// laid-out sheet; settle_ms is the event processing right after it (the
// rows' layout and paint) and clear_ms the next outcome taking the rows
// away. Target: under 16 ms each.
static void BM_StatusSheetAnswerRows(benchmark::State &bench)
{
    const int items = int(bench.range(0));
    AnsweredSheet fixture(items);
    if (!fixture.askAndWait()) {
        bench.SkipWithError("the sheet got no answer");
        return;
    }
    // The rows of the first answer go, so that each round builds them anew.
    emit fixture.sheet->narrator()->finished(u"Cleared."_s);
    QCoreApplication::processEvents();
    qint64 longestMicros = 0;
    qint64 longestSettle = 0;
    qint64 longestClear = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        // The question goes out, and its answer is delivered by hand before
        // the provider's comes back.
        fixture.sheet->ask();
        QElapsedTimer timer;
        bench.ResumeTiming();
        timer.start();
        emit fixture.sheet->narrator()->finished(u"The plumber owes you a call."_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        longestMicros = std::max(longestMicros, timer.nsecsElapsed() / 1000);
        bench.PauseTiming();
        const qsizetype matched = fixture.sheet->matched().size();
        timer.restart();
        QCoreApplication::processEvents();
        longestSettle = std::max(longestSettle, timer.nsecsElapsed() / 1000);
        // An outcome with nothing asked takes the rows away.
        timer.restart();
        emit fixture.sheet->narrator()->finished(u"Cleared."_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        longestClear = std::max(longestClear, timer.nsecsElapsed() / 1000);
        // The provider's own answer then lands on no rows.
        const bool answered = QTest::qWaitFor([&] { return !fixture.sheet->isRunning(); }, 10000);
        if (matched != items || !answered) {
            bench.SkipWithError(answered ? "the answer matched another set" : "the provider's answer did not come");
            break;
        }
        bench.ResumeTiming();
    }
    bench.counters["longest_ms"] = double(longestMicros) / 1000.0;
    bench.counters["settle_ms"] = double(longestSettle) / 1000.0;
    bench.counters["clear_ms"] = double(longestClear) / 1000.0;
}
BENCHMARK(BM_StatusSheetAnswerRows)->Unit(benchmark::kMillisecond)->Arg(100)->Arg(1000)->Iterations(5);
