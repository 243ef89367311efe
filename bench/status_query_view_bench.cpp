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

} // namespace

// A key typed into the status sheet after an answer drawn from 1,000 open
// items, every one of them matched: the sheet redraws at each key, and its
// rows must not be built again. Target: under 16 ms a key.
static void BM_StatusSheetKeystroke(benchmark::State &bench)
{
    test::FakeSecretStore secrets;
    SecretStore::setInstance(&secrets);
    test::FakeModelServer models;
    models.script(u"/v1/messages"_s, 200, test::FakeModelServer::anthropicReply(u"The plumber owes you a call."_s));
    VelmoSettings settings = VelmoSettings::defaults();
    settings.provider = AIProvider::anthropic;
    settings.filterTier = AIFilterTier::cloudAI;
    settings.useByokAdvanced = true;
    settings.chiefOfStaffEnabled = true;
    VelmoSettings::save(settings);
    KeychainStore::set("sk-ant-bench", keychainAccount(AIProvider::anthropic));

    AppState state(offlineEnvironment());
    QList<VelmoTask> open;
    for (int i = 0; i < 1000; ++i) {
        VelmoTask task;
        task.id = QUuid::createUuid();
        task.title = u"Call the plumber about job %1"_s.arg(i);
        open.append(task);
    }
    state.setVelmoTasks(open);
    StatusQueryView sheet(state);
    sheet.show();
    auto *field = sheet.findChild<QPlainTextEdit *>(u"questionField"_s);
    QTest::qWaitFor([&] { return sheet.narrator()->pendingLookups() == 0; }, 10000);
    field->setPlainText(u"plumber"_s);
    sheet.ask();
    QTest::qWaitFor([&] { return !sheet.isRunning(); }, 10000);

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
    bench.counters["matched"] = double(sheet.matched().size());
    bench.counters["longest_ms"] = double(longestMicros) / 1000.0;
    sheet.close();
    KeychainStore::resetForTesting();
    SecretStore::setInstance(nullptr);
}
BENCHMARK(BM_StatusSheetKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);
