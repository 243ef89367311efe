#include "scanner/finish/outbound_replay.h"

#include "ai/cloud_budget.h"
#include "ai/managed_proxy_state.h"
#include "chat_db_fixture.h"
#include "fake_model_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

const QString apiKey = u"sk-ant-test-secret-0042"_s;
const QString messagesRoute = u"/v1/messages"_s;

QByteArray judgment(double confidence, const QString &title)
{
    const QJsonObject object{
        {u"actionable"_s, true},      {u"replyWorthy"_s, false}, {u"confidence"_s, confidence},
        {u"actionType"_s, u"task"_s}, {u"title"_s, title},       {u"date"_s, u"2026-01-16"_s},
        {u"time"_s, QString()},       {u"notes"_s, QString()},   {u"priority"_s, u"normal"_s},
        {u"category"_s, u"Work"_s},
    };
    return FakeModelServer::anthropicReply(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString rule(int length)
{
    return QString(length, QChar(0x2500));
}

} // namespace

class OutboundReplayTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        CloudBudget::shared().resetScan();
        ManagedProxyState::shared().resetForScan();
        m_out.clear();
        m_err.clear();
    }

    // The used-up call limit of one case must not reach the next class.
    void tearDown() override { CloudBudget::shared().resetScan(); }

    // Runs the replay to its end, moving the manual clock to each timer as it
    // falls due.
    bool replay(int days, const QString &outputFile, const ChatDatabase &database)
    {
        OutboundReplay::Console console{[this](const QString &text) { m_out += text; },
                                        [this](const QString &text) { m_err += text; }};
        QCoro::Task<bool> task = runOutboundReplay(days, apiKey, std::nullopt, outputFile, database, console);
        QElapsedTimer guard;
        guard.start();
        while (!task.isReady() && guard.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (const std::optional<QDateTime> due = clock().nextDue())
                clock().advance(std::chrono::milliseconds(clock().now().msecsTo(*due)));
        }
        return QCoro::waitFor(std::move(task));
    }

    // A chat with Sam: his question, the user's two-message promise, a
    // banter reply, a promise without handle or chat, and an old promise
    // outside the window.
    void fillDatabase(ChatDbFixture &db)
    {
        const QDateTime now = clock().now();
        const qint64 sam = db.addHandle(u"+15550102030"_s);
        const qint64 chat = db.addChat({.guid = u"iMessage;-;+15550102030"_s, .members = {sam}});
        db.addMessage({.date = now.addDays(-3), .chat = chat, .handle = sam, .fromMe = true,
                       .text = u"I'll call you tomorrow"_s});
        db.addMessage({.date = now.addSecs(-7200), .chat = chat, .handle = sam, .text = u"Can you send the quote?"_s});
        db.addMessage({.date = now.addSecs(-3600), .chat = chat, .handle = sam, .fromMe = true,
                       .text = u"I'll send the quote by Friday"_s});
        db.addMessage({.date = now.addSecs(-3570), .chat = chat, .handle = sam, .fromMe = true,
                       .text = u"and the drawings"_s});
        db.addMessage({.date = now.addSecs(-1800), .chat = chat, .handle = sam, .fromMe = true, .text = u"ok thanks"_s});
        db.addMessage({.date = now.addSecs(-1200), .fromMe = true, .text = u"I'll bring chairs tomorrow"_s});
    }

    QString m_out;
    QString m_err;

private slots:
    void judgesSentUnitsIntoASortedReport()
    {
        ChatDbFixture db;
        fillDatabase(db);
        FakeModelServer server;
        server.script(messagesRoute, 200, judgment(0.65, u"Send Sam the quote"_s));
        server.script(messagesRoute, 200, judgment(0.9, u"Bring chairs"_s));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"replay.json"_s);

        QVERIFY(replay(2, path, ChatDatabase(db.path())));

        const QList<RecordedRequest> requests = server.requests(messagesRoute);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).header("x-api-key"), apiKey.toUtf8());
        const QString firstPrompt = requests.at(0).json().object().value("messages").toArray().at(0).toObject()
                                        .value("content").toString();
        QVERIFY(firstPrompt.contains(u"SENT to +15550102030"_s));
        QVERIFY(firstPrompt.contains(u"RECENT THREAD"_s));
        QVERIFY(firstPrompt.contains(u"I'll send the quote by Friday\nand the drawings"_s));
        const QString secondPrompt = requests.at(1).json().object().value("messages").toArray().at(0).toObject()
                                         .value("content").toString();
        QVERIFY(secondPrompt.contains(u"SENT to a contact"_s));
        QVERIFY(!secondPrompt.contains(u"RECENT THREAD"_s));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QJsonObject report = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(report.value("windowDays").toInt(), 2);
        QCOMPARE(report.value("outboundUnits").toInt(), 3);
        QCOMPARE(report.value("candidates").toInt(), 2);
        QCOMPARE(report.value("judged").toInt(), 2);
        QCOMPARE(report.value("actionableAtAnyConfidence").toInt(), 2);
        QCOMPARE(report.value("addedAt075").toInt(), 1);
        QCOMPARE(report.value("addedAt060").toInt(), 2);
        QCOMPARE(report.value("generatedAt").toString(), u"2026-01-15T12:00:00Z"_s);
        const double cost = report.value("costUSD").toDouble();
        QVERIFY(cost > 0);
        QCOMPARE(report.value("costPerAddedCardAt060").toDouble(), cost / 2);

        const QJsonArray cards = report.value("cards").toArray();
        QCOMPARE(cards.size(), 2);
        const QJsonObject top = cards.at(0).toObject();
        QCOMPARE(top.value("title").toString(), u"Bring chairs"_s);
        QCOMPARE(top.value("recipient").toString(), u"—"_s);
        QCOMPARE(top.value("date").toString(), u"2026-01-15T11:40:00Z"_s);
        QCOMPARE(top.value("day").toString(), u"2026-01-16"_s);
        QVERIFY(!top.contains("time"));
        QCOMPARE(cards.at(1).toObject().value("recipient").toString(), u"+15550102030"_s);
        QCOMPARE(cards.at(1).toObject().value("text").toString(), u"I'll send the quote by Friday\nand the drawings"_s);

        // Keys stand in sorted order in the file itself, at both levels.
        static const QRegularExpression keyPattern(u"\"(\\w+)\":"_s);
        QStringList topKeys;
        QStringList cardKeys;
        for (const QRegularExpressionMatch &match : keyPattern.globalMatch(QString::fromUtf8(bytes))) {
            const bool topLevel = report.contains(match.captured(1)) && match.captured(1) != u"text"_s;
            (topLevel ? topKeys : cardKeys).append(match.captured(1));
        }
        QCOMPARE(topKeys, report.keys());
        QCOMPARE(cardKeys.mid(0, 8), (QStringList{u"actionable"_s, u"confidence"_s, u"date"_s, u"day"_s,
                                                  u"recipient"_s, u"text"_s, u"title"_s, u"type"_s}));

        const QString costText = QString::asprintf("%.4f", cost);
        const QString perCard = QString::asprintf("%.4f", cost / 2);
        const QString expected = u"\n── OUTBOUND CAPTURE — 2-day replay "_s + rule(30)
            + u"\n  outbound units          3"
              "\n  candidates (gate)       2   (67%) of outbound"
              "\n  judged by model         2"
              "\n  actionable (any conf)   2"
              "\n  ADDED at 0.75 bar       1"
              "\n  ADDED at 0.60 bar       2"
              "\n  cost                    $"_s
            + costText + u"  over 2 days\n  cost / added card @0.60 $"_s + perCard + u"\n"_s + rule(71) + u"\n"_s
            + u"  0.90  —  → Bring chairs\n"
              "  0.65  +15550102030  → Send Sam the quote\n"
              "\n  full report → "_s
            + path + u"\n\n"_s;
        QCOMPARE(m_out, expected);
        QVERIFY(m_err.isEmpty());
        QVERIFY(!bytes.contains(apiKey.toUtf8()));
        QVERIFY(!m_out.contains(apiKey));
    }

    void refusedCandidatesCountButMakeNoCards()
    {
        ChatDbFixture db;
        fillDatabase(db);
        FakeModelServer server;
        // This run's share of the per-scan call limit is used up.
        while (CloudBudget::shared().admit(clock().now()) == CloudBudget::Admission::admitted) {
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(u"refused.json"_s);
        QVERIFY(replay(2, path, ChatDatabase(db.path())));
        QVERIFY(server.requests().isEmpty());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(report.value("candidates").toInt(), 2);
        QCOMPARE(report.value("judged").toInt(), 0);
        QCOMPARE(report.value("cards").toArray(), QJsonArray());
        QVERIFY(m_out.contains(u"\n  ADDED at 0.60 bar       0\n"_s));
    }

    void anEmptyWindowWritesZeros()
    {
        ChatDbFixture db;
        fillDatabase(db);
        FakeModelServer server;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zero.json"_s);
        QVERIFY(replay(0, path, ChatDatabase(db.path())));
        QVERIFY(server.requests().isEmpty());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
        for (const char *count : {"outboundUnits", "candidates", "judged", "actionableAtAnyConfidence", "addedAt075",
                                  "addedAt060", "costUSD", "costPerAddedCardAt060"})
            QCOMPARE(report.value(QLatin1String(count)).toDouble(-1), 0.0);
        QCOMPARE(report.value("cards").toArray(), QJsonArray());
        QVERIFY(m_out.contains(u"\n  candidates (gate)       0   — of outbound\n"_s));
        QVERIFY(m_out.contains(u"cost / added card @0.60 $0.0000\n"_s));
    }

    void failuresSayWhatCouldNotBeDone()
    {
        ChatDbFixture db;
        QTemporaryDir dir;
        const QString missingFolder = dir.filePath(u"missing/out.json"_s);
        QVERIFY(!replay(1, missingFolder, ChatDatabase(db.path())));
        QCOMPARE(m_err, u"replay: cannot write "_s + missingFolder + u"\n"_s);
        QVERIFY(m_out.isEmpty());

        m_err.clear();
        QVERIFY(!replay(1, dir.filePath(u"out.json"_s), ChatDatabase(dir.filePath(u"none/chat.db"_s))));
        QVERIFY2(m_err.startsWith(u"replay: cannot read chat.db — "_s), qPrintable(m_err));
        QVERIFY(m_err.endsWith(u"\n"_s));
        QVERIFY(!QFile::exists(dir.filePath(u"out.json"_s)));
    }
};

VELMO_TEST_CLASS(OutboundReplayTest)
#include "outbound_replay_test.moc"
