#include "diagnostics/scan_audit_runner.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"

#include "chat_db_fixture.h"
#include "fake_contact_store.h"

#include <QDateTime>
#include <QFile>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmo;
using Fixture = test::ChatDbFixture;

namespace {

constexpr int totalMessages = 200'000;
constexpr int windowMessages = 5'000;
constexpr int chatCount = 300;

// 200,000 inbound messages, the newest 5,000 within the last day, in bursts
// of 3, 3 and 4 from one sender in one chat (1,500 thread units), every
// other body only in attributedBody, about one burst in thirty a request.
std::unique_ptr<Fixture> buildHistory()
{
    auto db = std::make_unique<Fixture>();
    db->beginBulk();
    QList<qint64> handles;
    QList<qint64> chats;
    for (int c = 0; c < chatCount; ++c) {
        handles.append(db->addHandle(QStringLiteral("+1555%1").arg(c, 7, 10, QLatin1Char('0'))));
        chats.append(db->addChat({.guid = QStringLiteral("iMessage;-;chat%1").arg(c), .members = {handles.last()}}));
    }
    const QStringList chatter{
        QStringLiteral("ok sounds good"),
        QStringLiteral("did you see the game last night"),
        QStringLiteral("Your verification code is 551234"),
        QStringLiteral("we went to the lake and the water was very cold"),
        QStringLiteral("thanks!"),
    };
    const QString request = QStringLiteral("Could you pay the $40 for the inspection today");
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-60);
    const int older = totalMessages - windowMessages;
    int i = 0;
    for (int burst = 0; i < totalMessages; ++burst) {
        const int size = burst % 3 == 2 ? 4 : 3;
        const int chat = (burst * 7919) % chatCount;
        for (int k = 0; k < size && i < totalMessages; ++k, ++i) {
            // The window's messages 15 s apart, the older ones two days back and more.
            const QDateTime date = i < older ? newest.addDays(-2).addSecs(-20LL * (older - i))
                                             : newest.addSecs(-15LL * (totalMessages - 1 - i));
            const QString text = (burst % 30 == 0 ? request : chatter.at((burst + k) % chatter.size()))
                                 + QStringLiteral(" #%1").arg(i);
            Fixture::Message message{.date = date, .chat = chats.at(chat), .handle = handles.at(chat)};
            if (i % 2 == 0)
                message.text = text;
            else
                message.attributedBody = Fixture::archive(text);
            db->addMessage(message);
        }
    }
    db->commitBulk();
    return db;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

QCoro::Task<int> auditRows(ScanAuditRunner runner)
{
    const Result<ScanAuditRunner::Output, QString> result = co_await runner.run();
    co_return result.ok() ? result.value().rowCount : -1;
}

} // namespace

// A keyword-tier audit of the last day (5,000 messages, 1,500 units) in a
// 200,000-message history, as the user waits on "Building audit…". Targets:
// under 5 s and under 300 MB resident.
static void BM_KeywordAuditOfADay(benchmark::State &state)
{
    static const std::unique_ptr<Fixture> history = buildHistory();
    VelmoSettings settings;
    settings.filterTier = AIFilterTier::smartFilter;
    VelmoSettings::save(settings);
    ContactResolver contacts(std::make_shared<test::FakeContactStore>());
    ScanAuditRunner runner{.database = ChatDatabase(history->path()), .contacts = &contacts};

    int rows = 0;
    const qint64 baseKiB = residentKiB();
    for (auto _ : state)
        rows = QCoro::waitFor(auditRows(runner));
    if (rows != windowMessages)
        state.SkipWithError("the audit did not cover the window");
    state.counters["rows"] = double(rows);
    // The fixture itself is built before the base is taken.
    state.counters["rss_growth_MiB"] = double(residentKiB() - baseKiB) / 1024.0;
    state.counters["rss_MiB"] = double(residentKiB()) / 1024.0;
}
BENCHMARK(BM_KeywordAuditOfADay)->Unit(benchmark::kMillisecond)->Iterations(2);
