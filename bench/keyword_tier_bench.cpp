/*
 * Builds a fixed corpus of 1,000 messages once and times the keyword tier on it, one message per
 * iteration. Each iteration runs ActionExtractor::preGates first and falls back to
 * heuristicVerdict followed by applyGuards only when the pre-gates return no verdict. The
 * benchmark walks the corpus in order and wraps around, so over many iterations every message is
 * judged about equally often. It reports items per second and the corpus's average length.
 */
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/guard_overrides.h"
#include "extraction/judges/heuristic_verdict.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <optional>
#include <random>

using namespace velmo;

namespace {

struct Message
{
    QString text;
    // Left empty when the drawn sender is the empty string, which is one draw in four.
    std::optional<QString> sender;
    QStringList context;
};

// 1,000 mixed messages from a fixed seed: requests, chit-chat, automated
// notices, appointment reminders and long rambling texts; most around 70
// characters, one in ten about 600, 120 on average.
QList<Message> corpus()
{
    const QStringList openers = {
        QString(), QString(), QStringLiteral("Hey!"), QStringLiteral("Hi Sam,"), QStringLiteral("Good morning."),
        QStringLiteral("Quick question."), QStringLiteral("Sorry to bother you."),
    };
    const QStringList cores = {
        QStringLiteral("Can you call the roofer tomorrow at 3pm about the leak over the garage?"),
        QStringLiteral("Please send the signed lease by Friday."),
        QStringLiteral("Could you pay the $40 for the inspection today"),
        QStringLiteral("Don't forget to pick up the kids at 4:30"),
        QStringLiteral("The invoice for unit 4B is due by end of day, no later than 5."),
        QStringLiteral("Drop off the keys to 42 Elm Street when you can"),
        QStringLiteral("lol that was amazing"),
        QStringLiteral("Thanks so much!"),
        QStringLiteral("sounds good"),
        QStringLiteral("ok"),
        QStringLiteral("Loved “See you at 6”"),
        QStringLiteral("👍"),
        QStringLiteral("Your verification code is 482913. Do not share it."),
        QStringLiteral("Your package was delivered to the front door."),
        QStringLiteral("50% off today only, shop now with promo code SAVE50"),
        QStringLiteral("Reply STOP to unsubscribe. Msg & data rates may apply."),
        QStringLiteral("Reminder: your appointment is tomorrow at 3:30 PM. Reply C to confirm."),
        QStringLiteral("Your table for 4 is confirmed for Saturday at 7:45 pm."),
        QStringLiteral("Velmo: renew the car registration"),
        QStringLiteral("Pick up milk and then call the plumber"),
        QStringLiteral("I came across your business and we get you exclusive leads with no upfront cost"),
        QStringLiteral("Did you see the game last night? Unreal ending"),
    };
    const QStringList fillers = {
        QStringLiteral("We went to the lake last weekend and the water was freezing but the kids loved it."),
        QStringLiteral("The contractor said the materials should arrive sometime next week, fingers crossed."),
        QStringLiteral("Also my mom says hi and wants to know if you are coming for dinner on Sunday."),
        QStringLiteral("Traffic on the bridge was terrible again so I was almost an hour late to the office."),
        QStringLiteral("https://example.com/listing/48213?ref=share"),
        QStringLiteral("The café on 5th finally reopened and the pastries are as good as before 🎉"),
    };
    const QStringList senders = {QStringLiteral("+15550100"), QStringLiteral("12345"), QStringLiteral("sam@example.com"),
                                 QString()};

    // A fixed seed gives the same corpus on every run, so timings compare across runs.
    std::mt19937 random(20260115);
    const auto pick = [&random](const QStringList &list) {
        // The distribution's bounds are inclusive, hence size() - 1.
        return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(random)];
    };

    QList<Message> messages;
    for (int i = 0; i < 1000; ++i) {
        // Every tenth message (i = 9, 19, …) aims at 600 characters; the rest aim at 20 to 110.
        const int target = i % 10 == 9 ? 600 : std::uniform_int_distribution<int>(20, 110)(random);
        QString text = pick(openers);
        while (text.size() < target) {
            // Cores fill the first 40 characters and fillers the rest. An opener "Hey!" (4
            // characters) gets a core, and once the text reaches 40 characters only fillers are
            // added.
            const QString part = text.size() < 40 ? pick(cores) : pick(fillers);
            text = text.isEmpty() ? part : text + QLatin1Char(' ') + part;
        }
        Message message;
        // The cut to the target can end mid-word; trimming drops a space the cut leaves at the
        // end.
        message.text = text.left(std::max(target, 2)).trimmed();
        const QString sender = pick(senders);
        if (!sender.isEmpty())
            message.sender = sender;
        // Adds zero to three context lines, each a random core.
        for (int lines = std::uniform_int_distribution<int>(0, 3)(random); lines > 0; --lines)
            message.context.append(pick(cores));
        messages.append(message);
    }
    return messages;
}

} // namespace

// Pre-gates, keyword verdict and guards, as a scan on the keyword tier judges
// each message of someone else.
static void BM_KeywordTier(benchmark::State &state)
{
    // Built before the timed loop, so generating the corpus is not measured.
    const QList<Message> messages = corpus();
    qsizetype characters = 0;
    for (const Message &message : messages)
        characters += message.text.size();

    qsizetype i = 0;
    for (auto _ : state) {
        const Message &message = messages[i];
        std::optional<ExtractedAction> verdict = ActionExtractor::preGates(message.text, message.sender, message.context);
        // The guards only see the heuristic verdict; a pre-gate verdict is kept as it is.
        if (!verdict)
            verdict = applyGuards(heuristicVerdict(message.text), message.text, message.context, QStringLiteral("Sam"),
                                  false);
        benchmark::DoNotOptimize(verdict);
        // Wraps back to the first message after 1,000 iterations.
        i = (i + 1) % messages.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Averaged over the whole corpus, not over the messages this run happened to reach.
    state.counters["avg_chars"] = static_cast<double>(characters) / messages.size();
}
// Five repetitions, reporting only the aggregates across them.
BENCHMARK(BM_KeywordTier)->Repetitions(5)->ReportAggregatesOnly(true);
