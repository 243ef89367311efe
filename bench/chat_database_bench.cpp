/*
 * Times reads against one large chat database fixture: a 500-row message page from the middle, the
 * newest 25 lines of the busiest chat, and decoding a 1 KB archived body. The fixture is built on
 * first use and shared by both database benchmarks, each of which opens its own ChatDatabase
 * before its timed loop.
 */
#include "mac/messages/chat_database.h"
#include "mac/messages/message_body.h"

#include "chat_db_fixture.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmo;
using Fixture = test::ChatDbFixture;

namespace {

constexpr int messageCount = 200'000;
constexpr int chatCount = 200;
// Every tenth message goes to the first chat, so it holds 20,000.
constexpr int busyChatShare = 10;

const QString busyChatGUID = QStringLiteral("iMessage;-;busy");

const QDateTime &firstDate()
{
    static const QDateTime date(QDate(2025, 6, 1), QTime(8, 0), QTimeZone::utc());
    return date;
}

// A year of messages over 200 chats: mostly plain text, some only archived,
// some reactions, a third from the user.
const Fixture &largeFixture()
{
    // Destroyed at exit, which removes its files.
    static const std::unique_ptr<Fixture> fixture = [] {
        auto built = std::make_unique<Fixture>();
        built->beginBulk();
        QList<qint64> chats;
        for (int i = 0; i < chatCount; ++i) {
            const qint64 handle = built->addHandle(QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')));
            chats.append(built->addChat({.guid = i == 0 ? busyChatGUID : QStringLiteral("iMessage;-;chat%1").arg(i),
                                         .members = {handle}}));
        }
        for (int i = 0; i < messageCount; ++i) {
            // Indices divisible by 10 go to the busy chat, and the rest cycle over chats 1 to 199;
            // for example, i = 201 goes to chats[1 + 201 % 199], which is chats[3].
            const qint64 chat = i % busyChatShare == 0 ? chats[0] : chats[1 + i % (chatCount - 1)];
            const bool fromMe = i % 3 == 0;
            const QString words = QStringLiteral("message %1: are we still on for dinner on Friday at 7?").arg(i);
            // Messages are 150 s apart, so the 200,000 of them span about 347 days from
            // firstDate().
            Fixture::Message message{.date = firstDate().addSecs(i * 150LL), .chat = chat,
                                     .handle = fromMe ? 0 : chat, .fromMe = fromMe};
            // One message in ten carries only the archived body, with no plain text.
            if (i % 10 == 7)
                message.attributedBody = Fixture::archive(words);
            else
                message.text = words;
            // One message in twenty is tied to the message just before it through the associated
            // fields.
            if (i % 20 == 11) {
                message.associatedMessageType = 2000;
                message.associatedMessageGuid = QStringLiteral("p:0/fixture-message-%1").arg(i - 1);
            }
            built->addMessage(message);
        }
        built->commitBulk();
        return built;
    }();
    return *fixture;
}

} // namespace

// One scan page: 500 rows after a cursor in the middle of the file.
static void BM_ChatDatabaseMessagePage(benchmark::State &state)
{
    const ChatDatabase database(largeFixture().path());
    for (auto _ : state) {
        // The cursor is messageCount / 2, which is 100,000, the middle of the table.
        const ChatDatabase::MessagePage page = database.fetchMessages(messageCount / 2, firstDate(), 500, true);
        benchmark::DoNotOptimize(page.messages.size());
    }
}
BENCHMARK(BM_ChatDatabaseMessagePage)->Unit(benchmark::kMillisecond);

// The context of one thread unit: the newest 25 messages of a 20,000-message
// chat.
static void BM_ChatDatabaseThreadOf25(benchmark::State &state)
{
    const ChatDatabase database(largeFixture().path());
    // This bound is 150 s past the last message, at index 199,999, so the whole busy chat lies
    // before it.
    const QDateTime upTo = firstDate().addSecs(messageCount * 150LL);
    for (auto _ : state) {
        const QStringList lines = database.fetchThread(busyChatGUID, upTo, 25);
        benchmark::DoNotOptimize(lines.size());
    }
}
BENCHMARK(BM_ChatDatabaseThreadOf25)->Unit(benchmark::kMillisecond);

static void BM_DecodeAttributedBody1KB(benchmark::State &state)
{
    const QByteArray archive = Fixture::archive(QString(1024, QLatin1Char('w')));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAttributedBody(archive));
    // Throughput is counted against the archive's size, not the 1,024 characters of text.
    state.SetBytesProcessed(state.iterations() * archive.size());
}
BENCHMARK(BM_DecodeAttributedBody1KB)->Unit(benchmark::kMicrosecond);
