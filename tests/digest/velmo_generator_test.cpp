/*
 * Drives a whole morning digest run end to end against fake auth, table, model, feed and push
 * servers, and checks what the generator returns, stores, books and logs. setUp builds fresh fakes
 * for each test and points the feed and backend environment variables at them. tearDown unsets
 * those variables and destroys the fakes. Each test signs a user in with a push token, scripts
 * only the replies it needs, then calls generate(), which marks the debug log so runLog() reads
 * just that run's lines. The closing-steps test calls recordUsage() and storeAndAnnounce()
 * directly to check them on their own.
 */
#include "digest/velmo_generator.h"

#include "../mac/apns_test_key.h"
#include "fake_apns_server.h"
#include "fake_auth_server.h"
#include "fake_model_server.h"
#include "fake_table_store.h"
#include "feed_replies.h"
#include "manual_clock.h"
#include "test_case.h"

#include "ai/cloud_budget.h"
#include "backend/supabase_service.h"
#include "digest/velmo_plus_store.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "feeds/weather_cache.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Path on the model server where managed requests land, because setUp points the backend URL at
// that server.
const QString proxyRoute = u"/functions/v1/ai-proxy"_s;
// Date the generator stamps on each digest in every test that leaves the test clock alone. Stored
// rows are compared against it too.
const QString today = u"2026-01-15"_s;
// Greeting expected for that same day.
const QString greeting = u"Good morning — Thursday, January 15, 2026"_s;
// Feed base-URL variables. setUp points them all at the one fake feed server and tearDown unsets
// them, so these feeds never reach a real host.
const char *const feedVariables[] = {
    "VELMO_FORECAST_BASE_URL", "VELMO_ZIP_LOOKUP_BASE_URL", "VELMO_NEWS_API_BASE_URL",
    "VELMO_BBC_FEEDS_BASE_URL", "VELMO_NPR_FEEDS_BASE_URL", "VELMO_GUARDIAN_FEEDS_BASE_URL",
    "VELMO_SCOREBOARD_BASE_URL", "VELMO_CHART_BASE_URL", "VELMO_CHART_ALTERNATE_BASE_URL"};

// The debug log's messages without their time stamps.
QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.mid(line.indexOf(u"] "_s) + 2));
    return messages;
}

// A model reply with prose before the JSON that fills news, sports and bets. The managed run and
// the own-key run both use it, so the generator must find the object inside surrounding text.
const QString sectionsReply = uR"(Here it is: {"news":[{"headline":"Model headline","source":"AP"}],
  "sports":{"nyTeams":[{"team":"Model team","status":"W"}],"bigStories":["Big story"]},
  "bets":[{"sport":"NBA","game":"A @ B","bet":"A -3","odds":"-110","why":"65% consensus"}]})"_s;

// Every Qt message written while it exists, besides the usual output.
class MessageCapture
{
public:
    // Installs the capturing handler and remembers the one it replaced. Captures must be destroyed
    // in the reverse order of their creation, or the restore hands back the wrong handler.
    MessageCapture() { s_previous = qInstallMessageHandler(&MessageCapture::handle); }
    ~MessageCapture() { qInstallMessageHandler(s_previous); }
    // The messages live in a static list, so they can still be read after the capture is
    // destroyed.
    static QStringList messages() { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Records the message, then forwards it to the previous handler so normal test output
        // still appears.
        s_messages.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_messages;
};

// A fresh chart quote for AAPL: 102 against a close of 100, up 2 %.
QByteArray appleQuote()
{
    // A price of 102 against a previous close of 100 gives (102 - 100) / 100 = +2.0 %. The managed
    // run expects to see this as "AAPL +2.0%". The market time lies sixty seconds before the fixed
    // instant.
    const QJsonObject meta{{u"symbol"_s, u"AAPL"_s},
                           {u"regularMarketPrice"_s, 102},
                           {u"chartPreviousClose"_s, 100},
                           {u"regularMarketTime"_s, 1768478400 - 60}};
    // Wraps the meta in the chart result shape with a null error, compact-encoded as the feed's
    // HTTP body.
    return QJsonDocument(QJsonObject{{u"chart"_s, QJsonObject{{u"result"_s, QJsonArray{QJsonObject{{u"meta"_s, meta}}}},
                                                               {u"error"_s, QJsonValue::Null}}}})
        .toJson(QJsonDocument::Compact);
}

QList<VelmoPlusModule> workoutOnly()
{
    QList<VelmoPlusModule> modules = starterVelmoPlusModules();
    for (VelmoPlusModule &module : modules)
        module.enabled = module.template_ == modules.first().template_;
    return modules;
}

} // namespace

class VelmoGeneratorTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        // Clears state that lives across tests: the session, the keychain, the cloud budget scan
        // and the weather cache. Without this, a sign-in or a spent budget from an earlier test
        // would carry over.
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        // APNs key id, team id and the test key's PKCS#8 bytes, which are the credentials the push
        // step needs.
        KeychainStore::set("KEYID", u"apns.keyId"_s);
        KeychainStore::set("TEAMID", u"apns.teamId"_s);
        KeychainStore::set(m_apnsKey.pkcs8(), u"apns.p8"_s);
        CloudBudget::shared().resetScan();
        WeatherCache::shared().resetForTesting();

        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        // One digest row per user and date. push_sent_at starts null, so a stamped value proves
        // the push went out. The key also lets a second run on the same day replace the first.
        m_store->defineTable(u"daily_velmos"_s, {u"user_id"_s, u"date"_s},
                             QJsonObject{{u"push_sent_at"_s, QJsonValue::Null}});
        m_store->defineTable(u"scan_usage"_s);
        m_store->defineTable(u"users"_s, {u"id"_s});
        m_store->setOwnerColumn(u"users"_s, u"id"_s);
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{m_auth->url(), u"public-key"_s});
        m_model = std::make_unique<FakeModelServer>();
        m_feeds = std::make_unique<FakeHttpServer>();
        m_apns = std::make_unique<FakeApnsServer>();
        // Every feed shares one fake server, and tests tell the requests apart by path.
        for (const char *name : feedVariables)
            qputenv(name, m_feeds->url().toString().toUtf8());
        // The proxy sits at the backend address of the build settings.
        qputenv("VELMO_BACKEND_URL", m_model->url().toString().toUtf8());
        qputenv("VELMO_BACKEND_PUBLIC_KEY", "public-key");
    }

    void tearDown() override
    {
        // Unsets what setUp wrote, so later tests start from the process defaults.
        for (const char *name : feedVariables)
            qunsetenv(name);
        qunsetenv("VELMO_BACKEND_URL");
        qunsetenv("VELMO_BACKEND_PUBLIC_KEY");
        // The service is destroyed before the auth and table fakes it was built against.
        m_service.reset();
        m_store.reset();
        m_auth.reset();
        m_apns.reset();
        m_feeds.reset();
        m_model.reset();
    }

    // Signs in a user whose phone has a push address.
    QUuid signIn()
    {
        const QUuid id = m_auth->addUser(u"ann@example.com"_s, u"secret-pass"_s);
        // The token and the sandbox environment give the push step an address to send to.
        m_store->addRows(u"users"_s, {QJsonObject{{u"id"_s, id.toString(QUuid::WithoutBraces)},
                                                  {u"apns_token"_s, u"feedface"_s},
                                                  {u"apns_environment"_s, u"sandbox"_s}}});
        // Blocks until the sign-in coroutine finishes. A failed sign-in only logs a warning, so
        // the test then fails later on its own assertions rather than here.
        QCoro::waitFor([](SupabaseService *service) -> QCoro::Task<bool> {
            try {
                co_await service->signIn(u"ann@example.com"_s, u"secret-pass"_s);
            } catch (...) {
                qWarning("sign-in failed");
            }
            co_return true;
        }(m_service.get()));
        return id;
    }

    VelmoGenerator::Result generate(const VelmoSettings &settings, const QUuid &user)
    {
        // Marks where this run's lines begin, so runLog() skips everything logged by sign-in or by
        // an earlier run in the same test.
        m_logMark = debugLogLines().size();
        return QCoro::waitFor(VelmoGenerator::generate(settings, m_service.get(), user));
    }

    QStringList runLog() const { return logMessages().mid(m_logMark); }

    static VelmoSettings ownKeySettings(AIProvider provider, const QString &key)
    {
        VelmoSettings settings;
        settings.provider = provider;
        // Own-key mode, with the key stored for the chosen provider. Default settings take the
        // managed proxy path instead, as the managed and budget tests show.
        settings.useByokAdvanced = true;
        VelmoSettings::storeProviderKey(key, provider);
        return settings;
    }

    // Queues one forecast reply. Tests that skip this get the "weather unavailable" note.
    void serveWeather() { m_feeds->enqueue("GET", u"/v1/forecast"_s, ScriptedResponse::json(forecastCurrentReply())); }

    QList<QJsonObject> rows(const QString &table) const { return m_store->rows(table); }

    ApnsTestKey m_apnsKey;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<SupabaseService> m_service;
    std::unique_ptr<FakeModelServer> m_model;
    std::unique_ptr<FakeHttpServer> m_feeds;
    std::unique_ptr<FakeApnsServer> m_apns;
    // Size of the debug log before the current run; runLog() starts reading there.
    qsizetype m_logMark = 0;

private slots:
    void premiumOffGivesTheBasicDigest()
    {
        const QUuid user = signIn();
        VelmoSettings settings = ownKeySettings(AIProvider::anthropic, u"sk-own"_s);
        settings.premiumPreviewEnabled = false;
        settings.sportsTeams = {u"Knicks"_s};
        settings.stockTickers = {u"AAPL"_s};
        settings.commitmentTrackingEnabled = true;
        saveVelmoPlusModules(workoutOnly());
        serveWeather();
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        // With the premium preview off, no model is asked even though an own key, teams, tickers,
        // commitments and a module are set. As a result no usage row, no budget booking and no
        // metered line appear.
        QVERIFY(m_model->requests().isEmpty());
        QCOMPARE(result.notes, QStringList());
        const VelmoContent &content = result.content;
        QCOMPARE(content.date, today);
        QCOMPARE(content.greeting, std::optional(greeting));
        QVERIFY(content.weather);
        QCOMPARE(content.weather->location, settings.weatherLocationName);
        QCOMPARE(content.news, QList<VelmoNewsItem>());
        // Sections that need the model stay absent rather than empty.
        QVERIFY(!content.sports && !content.stocks && !content.marketMood && !content.bets);
        QVERIFY(!content.velmoPlus && !content.commitmentsDue && !content.waitingOn && !content.imessageSummary);
        QVERIFY(rows(u"scan_usage"_s).isEmpty());
        QCOMPARE(CloudBudget::loadDay(clock().now()), CloudBudget::DayUsage());
        QVERIFY(!runLog().join(u'\n').contains(u"Velmo metered: "_s));

        // Stored, announced, stamped.
        const QList<QJsonObject> stored = rows(u"daily_velmos"_s);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value(u"date"_s).toString(), today);
        // The stored JSON must read back as exactly the content that was returned.
        QCOMPARE(VelmoContent::fromJson(stored.first().value(u"content_json"_s).toObject()), std::optional(content));
        QCOMPARE(m_apns->requests().size(), 1);
        QVERIFY(!stored.first().value(u"push_sent_at"_s).isNull());
        // The test clock does not advance during the run, so the measured time is 0.0s.
        QCOMPARE(runLog().last(), u"Velmo generated in 0.0s"_s);
    }

    void managedRunWritesEverySection()
    {
        const QUuid user = signIn();
        VelmoSettings settings;
        settings.stockTickers = {u"AAPL"_s};
        settings.commitmentTrackingEnabled = true;
        Commitment promise;
        promise.sourceGUID = u"g1"_s;
        promise.text = u"Send the deck"_s;
        promise.dueDate = clock().now().addSecs(3600);
        promise.createdAt = clock().now();
        CommitmentLedger::saveAll({promise});
        saveVelmoPlusModules(workoutOnly());
        m_feeds->enqueue("GET", u"/v8/finance/chart/AAPL"_s, ScriptedResponse::json(appleQuote()));
        // Replies are served in the order the run asks for them: sections, market mood, then the
        // one Velmo Plus instruction. The max_tokens order 2000, 120, 1200 checked below confirms
        // this.
        m_model->script(proxyRoute, 200, FakeModelServer::anthropicReply(sectionsReply, 100, 10));
        m_model->script(proxyRoute, 200, FakeModelServer::anthropicReply(u"  Calm markets.\n"_s, 100, 10));
        m_model->script(proxyRoute, 200,
                        FakeModelServer::anthropicReply(u"[{\"n\": 1, \"bullets\": [\"Squats\"]}]"_s, 100, 10));
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        // No forecast is queued, so weather is the only failing source noted.
        QCOMPARE(result.notes, QStringList{u"weather unavailable"_s});
        const QList<RecordedRequest> calls = m_model->requests(proxyRoute);
        QCOMPARE(calls.size(), 3);
        QList<int> maxTokens;
        for (const RecordedRequest &call : calls) {
            QCOMPARE(call.json().object().value(u"stage"_s).toString(), u"premium"_s);
            QCOMPARE(call.json().object().value(u"model"_s).toString(), u"claude-sonnet-5"_s);
            // Managed calls carry the signed-in user's access token.
            QCOMPARE(call.header("Authorization"), "Bearer " + m_service->currentAccessToken()->toUtf8());
            maxTokens.append(call.json().object().value(u"max_tokens"_s).toInt());
        }
        QCOMPARE(maxTokens, (QList<int>{2000, 120, 1200}));
        // The mood prompt is built from the quote: 102 against 100 gives +2.0%.
        QCOMPARE(calls.at(1).json().object().value(u"user"_s).toString(),
                 u"Today's moves: AAPL +2.0%. One-line market mood?"_s);

        const VelmoContent &content = result.content;
        QCOMPARE(content.news.size(), 1);
        QCOMPARE(content.news.first().headline, u"Model headline"_s);
        // The reply's nyTeams entry is not kept; only the big stories come through.
        QCOMPARE(content.sports, std::optional(VelmoSports{{}, {u"Big story"_s}}));
        QCOMPARE(content.bets->size(), 1);
        QCOMPARE(content.stocks, std::optional(QList<VelmoStock>{{u"AAPL"_s, 102, 2.0}}));
        // The spaces and the newline around the mood reply are trimmed.
        QCOMPARE(content.marketMood, std::optional(u"Calm markets."_s));
        QCOMPARE(content.velmoPlus->size(), 1);
        QCOMPARE(content.velmoPlus->first().bullets, QStringList{u"Squats"_s});
        // The commitment saved above, due one hour after now, is listed as due.
        QCOMPARE(content.commitmentsDue, std::optional(QStringList{u"Send the deck"_s}));
        QCOMPARE(content.waitingOn, std::nullopt);

        // Three proxy bookings as they happened, then the run's own.
        const CloudBudget::DayUsage day = CloudBudget::loadDay(clock().now());
        // Three proxy calls at 100 input tokens each are booked as they happen, giving 300. The
        // run's own booking then adds its 300 total again, which gives 4 calls and 600 tokens.
        QCOMPARE(day.byStage.value(u"morning_velmo"_s).calls, 4);
        QCOMPARE(day.byProvider.value(u"anthropic"_s).inTokens, 600);
        const QList<QJsonObject> usage = rows(u"scan_usage"_s);
        QCOMPARE(usage.size(), 1);
        QCOMPARE(usage.first().value(u"scan_type"_s).toString(), u"velmo"_s);
        QCOMPARE(usage.first().value(u"judgment_model"_s).toString(), u"claude-sonnet-5"_s);
        // The usage row sums the three calls: 3 × 100 in and 3 × 10 out.
        QCOMPARE(usage.first().value(u"input_tokens"_s).toInt(), 300);
        QCOMPARE(usage.first().value(u"output_tokens"_s).toInt(), 30);
        QCOMPARE(usage.first().value(u"messages_scanned"_s).toInt(), 0);
        QCOMPARE(usage.first().value(u"budget_fallback"_s).toBool(), false);
        QVERIFY(runLog().contains(u"Velmo metered: claude-sonnet-5 in=300 out=30 $0.0009"_s));
    }

    void perplexityNewsComesFromTheModel()
    {
        const QUuid user = signIn();
        VelmoSettings settings = ownKeySettings(AIProvider::perplexity, u"pplx-own"_s);
        settings.showWeather = false;
        // The own-key call to the perplexity provider is scripted on the chat-completions route.
        // The news comes from that reply, so no feed is fetched and the proxy is never used.
        m_model->script(u"/chat/completions"_s, 200, FakeModelServer::chatCompletionsReply(sectionsReply, 40, 4));
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        QCOMPARE(result.notes, QStringList());
        QCOMPARE(result.content.news.first().headline, u"Model headline"_s);
        QCOMPARE(m_feeds->requests().size(), 0);
        QVERIFY(m_model->requests(proxyRoute).isEmpty());
        const QList<QJsonObject> usage = rows(u"scan_usage"_s);
        QCOMPARE(usage.size(), 1);
        QCOMPARE(usage.first().value(u"judgment_model"_s).toString(), u"sonar-pro"_s);
        // The provider's day total equals the reply's 40 input tokens.
        QCOMPARE(CloudBudget::loadDay(clock().now()).byProvider.value(u"perplexity"_s).inTokens, 40);
    }

    void refusedBudgetStillRunsTheFeeds()
    {
        const QUuid user = signIn();
        CloudBudget::DayUsage spent;
        // Spending the full daily cap makes the managed budget refuse the run before any model
        // call is made.
        spent.byProvider[u"anthropic"_s].costUSD = CloudBudget::dailyCapUSD();
        CloudBudget::saveDay(spent, clock().now());
        VelmoSettings settings;
        settings.showWeather = false;
        settings.stockTickers = {u"AAPL"_s};
        m_feeds->enqueue("GET", u"/v8/finance/chart/AAPL"_s, ScriptedResponse::json(appleQuote()));
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        QVERIFY(m_model->requests().isEmpty());
        QCOMPARE(result.notes, QStringList{u"AI provider error: Daily AI budget reached."_s});
        QVERIFY(runLog().contains(u"Velmo AI provider error: Daily AI budget reached."_s));
        // Without a model, the mood falls back to fixed text for a watchlist that is up.
        QCOMPARE(result.content.marketMood, std::optional(u"Markets are up across your watchlist."_s));
        // Sports is present but empty, and bets are absent.
        QCOMPARE(result.content.sports, std::optional(VelmoSports{}));
        QCOMPARE(result.content.bets, std::nullopt);
        QVERIFY(rows(u"scan_usage"_s).isEmpty());
    }

    void failingGeminiKeepsItsKeyOut_data()
    {
        // Two cases: the vendor answers with a 400, or the base URL points where the model server
        // is never reached.
        QTest::addColumn<bool>("reachable");
        QTest::newRow("refused by the vendor") << true;
        QTest::newRow("vendor unreachable") << false;
    }

    void failingGeminiKeepsItsKeyOut()
    {
        QFETCH(bool, reachable);
        const QString key = u"AIzaSy-secret-gemini-key"_s;
        const QUuid user = signIn();
        VelmoSettings settings = ownKeySettings(AIProvider::gemini, key);
        settings.showWeather = false;
        saveVelmoPlusModules(workoutOnly());
        // Rejects the key. In the reachable case this route is hit twice during the run.
        m_model->script(u"/v1beta/openai/chat/completions"_s, 400, R"({"error":{"message":"API key not valid."}})");
        if (!reachable)
            qputenv("VELMO_GEMINI_BASE_URL", "http://127.0.0.1:9/v1beta");
        m_apns->answer(200);

        // Constructed before the run, so every Qt message the run prints is captured.
        const MessageCapture capture;
        const VelmoGenerator::Result result = generate(settings, user);
        // Unset straight after the run, before any check can return early and leave it set for
        // later tests.
        qunsetenv("VELMO_GEMINI_BASE_URL");
        QCOMPARE(m_model->requests(u"/v1beta/openai/chat/completions"_s).size(), reachable ? 2 : 0);

        QCOMPARE(result.notes.size(), 2);
        QVERIFY(result.notes.first().startsWith(u"AI provider error: "_s));
        QCOMPARE(result.notes.last(), u"Velmo Plus produced no sections"_s);
        // Neither the key nor the loopback address may appear in the notes, the debug log or any
        // captured Qt message.
        for (const QString &line : result.notes + logMessages() + MessageCapture::messages()) {
            QVERIFY2(!line.contains(key), qPrintable(line));
            QVERIFY2(!line.contains(u"127.0.0.1"_s), qPrintable(line));
        }
    }

    void everySourceFailingStillGivesADocument()
    {
        const QUuid user = signIn();
        VelmoSettings settings;
        // With this tier and no own key, no model is asked and Velmo Plus is skipped with the hint
        // note.
        settings.filterTier = AIFilterTier::appleIntelligence;
        settings.sportsTeams = {u"Knicks"_s};
        saveVelmoPlusModules(workoutOnly());
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        QVERIFY(m_model->requests().isEmpty());
        QCOMPARE(result.notes, (QStringList{u"weather unavailable"_s,
                                            u"Velmo Plus skipped — sign in (managed) or add a provider key"_s}));
        QCOMPARE(result.content.date, today);
        QCOMPARE(result.content.greeting, std::optional(greeting));
        // Even with every source failing, the document keeps its date, greeting and empty lists.
        // Sports is an empty object rather than absent.
        QCOMPARE(result.content.onYourPlate, QStringList());
        QCOMPARE(result.content.news, QList<VelmoNewsItem>());
        QCOMPARE(result.content.sports, std::optional(VelmoSports{}));
        QVERIFY(!result.content.weather && !result.content.velmoPlus);
    }

    // The program quits while the weather is fetched: what was made so far
    // comes back, and nothing more is asked of the closed service.
    void aServiceClosedMidRunStopsEarly()
    {
        const QUuid user = signIn();
        VelmoSettings settings;
        settings.premiumPreviewEnabled = false;
        serveWeather();
        // Destroys the service when the forecast request reaches the feed server, so the closure
        // lands while the weather is still in flight.
        connect(m_feeds.get(), &FakeHttpServer::requestReceived, this, [this](const RecordedRequest &request) {
            if (request.path.endsWith(u"/v1/forecast"_s))
                m_service.reset();
        });
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        QVERIFY(!m_service);
        QVERIFY(result.content.weather);
        QCOMPARE(result.notes, QStringList{u"stopped: the account service closed"_s});
        QVERIFY(runLog().contains(u"Velmo generation stopped: the account service closed."_s));
        // After the stop, nothing is stored and no push is sent.
        QVERIFY(rows(u"daily_velmos"_s).isEmpty());
        QVERIFY(m_apns->requests().isEmpty());
    }

    void aFailedStoreSendsNoPush()
    {
        const QUuid user = signIn();
        VelmoSettings settings;
        settings.premiumPreviewEnabled = false;
        settings.showWeather = false;
        // Fails only the daily_velmos write, with a 500. Returning nullopt lets every other
        // request through to normal table handling.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"/daily_velmos"_s))
                return ScriptedResponse::json(QByteArray(R"({"code":"XX000","message":"disk full"})"), 500);
            return std::nullopt;
        });
        m_apns->answer(200);

        const VelmoGenerator::Result result = generate(settings, user);

        QCOMPARE(result.notes.size(), 1);
        QVERIFY2(result.notes.first().startsWith(u"could not store Velmo: "_s), qPrintable(result.notes.first()));
        // Takes the error text after the prefix, so the log line can be matched against the same
        // wording.
        const QString description = result.notes.first().mid(QStringLiteral("could not store Velmo: ").size());
        QVERIFY(!description.isEmpty());
        const QStringList log = runLog();
        QVERIFY(log.contains(u"Velmo store error: "_s + description));
        QVERIFY(log.contains(u"Velmo-ready push not sent (store failed)."_s));
        // A failed store must not be followed by a push.
        QVERIFY(m_apns->requests().isEmpty());
        QVERIFY(rows(u"daily_velmos"_s).isEmpty());
    }

    void closingStepsPriceAndTimeTheRun()
    {
        const QUuid user = signIn();
        // Sets the clock, then puts the start 12,340 ms earlier. The log rounds that to 12.3s,
        // while the usage row keeps 12340.
        clock().setNow(QDateTime(QDate(2026, 9, 1), QTime(8, 0), Qt::UTC));
        const QDateTime start = clock().now().addMSecs(-12340);
        VelmoSettings settings;
        // Set by hand because generate() is bypassed here.
        m_logMark = debugLogLines().size();
        // Books 1200 input and 300 output tokens for default settings, which is logged as $0.0081.
        QCoro::waitFor(VelmoGenerator::recordUsage(settings, m_service.get(), user, start, 1200, 300));
        m_apns->answer(200);
        // Stores and announces a bare content. The notes passed in come back unchanged as the
        // result's notes.
        const VelmoGenerator::Result result = QCoro::waitFor(VelmoGenerator::storeAndAnnounce(
            m_service.get(), user, u"2026-09-01"_s, start, VelmoContent{u"2026-09-01"_s}, {u"earlier note"_s}));

        QCOMPARE(result.notes, QStringList{u"earlier note"_s});
        // Only these two lines start with "Velmo ", in this order: metering first, then timing.
        QCOMPARE(runLog().filter(QRegularExpression(u"^Velmo "_s)), (QStringList{u"Velmo metered: claude-sonnet-5 in=1200 out=300 $0.0081"_s,
                                        u"Velmo generated in 12.3s"_s}));
        const QJsonObject usage = rows(u"scan_usage"_s).value(0);
        QCOMPARE(usage.value(u"duration_ms"_s).toInt(), 12340);
        QCOMPARE(usage.value(u"estimated_cost_usd"_s).toDouble(), 0.0081);
        // Columns the velmo row leaves out; each one must be null or missing.
        for (const char *absent : {"triage_candidates", "triage_model", "provider_mode", "cache_read_tokens"})
            QVERIFY2(usage.value(QLatin1String(absent)).isNull() || usage.value(QLatin1String(absent)).isUndefined(),
                     absent);
        const CloudBudget::ProviderUsage booked = CloudBudget::loadDay(clock().now()).byStage.value(u"morning_velmo"_s);
        QCOMPARE(booked.inTokens, 1200);
        QCOMPARE(booked.cacheReadTokens, 0);
        // The push went out, so the row's push_sent_at is stamped.
        QVERIFY(!rows(u"daily_velmos"_s).value(0).value(u"push_sent_at"_s).isNull());
    }

    void theSecondRunOfTheDayReplacesTheFirst()
    {
        const QUuid user = signIn();
        VelmoSettings settings;
        settings.premiumPreviewEnabled = false;
        serveWeather();
        m_apns->answer(200);
        QVERIFY(generate(settings, user).content.weather);

        // The phone refuses the second push.
        settings.showWeather = false;
        // The second push is refused with a 400. The second run's content must still be stored.
        m_apns->answer(400, QByteArray("BadDeviceToken"));
        const VelmoGenerator::Result second = generate(settings, user);

        const QList<QJsonObject> stored = rows(u"daily_velmos"_s);
        // The user and date key makes the second write replace the first, so a single row holds
        // the second run's content.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(VelmoContent::fromJson(stored.first().value(u"content_json"_s).toObject()),
                 std::optional(second.content));
        QVERIFY(!second.content.weather);
        QVERIFY(runLog().contains(
            u"Velmo-ready push not sent (disabled, no token, or APNs refused — see above)."_s));
        // APNs was asked both times; the refusal only changes the log line.
        QCOMPARE(m_apns->requests().size(), 2);
    }
};

VELMO_TEST_CLASS(VelmoGeneratorTest)
#include "velmo_generator_test.moc"
