#include "scanner/scan_constants.h"
#include "scanner/units/thread_context.h"
#include "scanner/units/thread_unit.h"

#include "chat_db_fixture.h"

#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmo;
using Fixture = test::ChatDbFixture;

namespace {

const QDateTime &scanStart()
{
    static const QDateTime date(QDate(2026, 1, 10), QTime(8, 0), QTimeZone::utc());
    return date;
}

// A full scan's worth: 25,000 messages over 200 chats, arriving in bursts of
// one to four messages 40 s apart, some from the user.
QList<ChatDatabase::RawMessage> scanMessages()
{
    QList<ChatDatabase::RawMessage> messages;
    messages.reserve(25'000);
    for (int i = 0; i < 25'000; ++i) {
        const int burst = i / 3;
        const int chat = (burst * 37) % 200;
        ChatDatabase::RawMessage message;
        message.rowID = 100'000 + i;
        message.guid = QStringLiteral("guid-%1").arg(i);
        message.content = QStringLiteral("are we still on for dinner on Friday at 7? (%1)").arg(i);
        message.senderHandle = QStringLiteral("+1555%1").arg(chat, 7, 10, QLatin1Char('0'));
        message.chatName = chat % 10 == 0 ? std::optional(QStringLiteral("Group %1").arg(chat)) : message.senderHandle;
        message.chatGUID = QStringLiteral("iMessage;-;chat%1").arg(chat);
        message.date = scanStart().addSecs(40LL * i);
        message.isFromMe = burst % 5 == 4;
        messages.append(message);
    }
    return messages;
}

constexpr int busyChatMessages = 20'000;
constexpr int quietChats = 400;
constexpr int quietChatMessages = 30;

QString busyChat()
{
    return QStringLiteral("iMessage;-;busy");
}

QString quietChat(int i)
{
    return QStringLiteral("iMessage;-;quiet%1").arg(i);
}

// One chat of 20,000 messages and 400 chats of 30.
const Fixture &pageFixture()
{
    // Destroyed at exit, which removes its files.
    static const std::unique_ptr<Fixture> fixture = [] {
        auto built = std::make_unique<Fixture>();
        built->beginBulk();
        const qint64 busyHandle = built->addHandle(QStringLiteral("+15550000000"));
        const qint64 busy = built->addChat({.guid = busyChat(), .members = {busyHandle}});
        for (int i = 0; i < busyChatMessages; ++i)
            built->addMessage({.date = scanStart().addSecs(60LL * i), .chat = busy, .handle = busyHandle,
                               .text = QStringLiteral("busy chat line %1").arg(i)});
        for (int c = 0; c < quietChats; ++c) {
            const qint64 handle = built->addHandle(QStringLiteral("+1556%1").arg(c, 7, 10, QLatin1Char('0')));
            const qint64 chat = built->addChat({.guid = quietChat(c), .members = {handle}});
            for (int i = 0; i < quietChatMessages; ++i)
                built->addMessage({.date = scanStart().addSecs(3600LL * i + c), .chat = chat, .handle = handle,
                                   .text = QStringLiteral("quiet chat %1 line %2").arg(c).arg(i)});
        }
        built->commitBulk();
        return built;
    }();
    return *fixture;
}

// A page of 500 units: 100 in the busy chat, one in each quiet chat.
QList<ThreadUnit> pageUnits()
{
    QList<ThreadUnit> units;
    for (int i = 0; i < 500; ++i) {
        ChatDatabase::RawMessage message;
        message.content = QStringLiteral("unit %1").arg(i);
        message.chatGUID = i % 5 == 0 ? busyChat() : quietChat(i - i / 5 - 1);
        units.append(ThreadUnit{{message}});
    }
    return units;
}

} // namespace

// Grouping a full scan of 25,000 messages (target: under 5 ms).
static void BM_GroupIntoThreadUnits25000(benchmark::State &state)
{
    const QList<ChatDatabase::RawMessage> messages = scanMessages();
    for (auto _ : state) {
        const QList<ThreadUnit> units = groupIntoThreadUnits(messages, threadWindowSeconds);
        benchmark::DoNotOptimize(units.size());
    }
    state.SetItemsProcessed(state.iterations() * messages.size());
}
BENCHMARK(BM_GroupIntoThreadUnits25000)->Unit(benchmark::kMillisecond);

// Context for one 500-unit page, 100 of its units in a chat of 20,000
// messages (target: under 500 ms).
static void BM_AttachThreadContextPage(benchmark::State &state)
{
    const ChatDatabase database(pageFixture().path());
    const QList<ThreadUnit> units = pageUnits();
    for (auto _ : state) {
        const QList<UnitWithContext> paired = QCoro::waitFor(attachThreadContext(units, database));
        benchmark::DoNotOptimize(paired.size());
    }
}
BENCHMARK(BM_AttachThreadContextPage)->Unit(benchmark::kMillisecond);
