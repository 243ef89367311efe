/*
 * Runs the outbound capture replay. It reads recent messages on the thread pool, groups them into
 * thread units and keeps the outbound units that pass the gate. The model then judges each
 * candidate in turn, with recent thread lines as context. The resulting cards are counted at two
 * confidence bars, costed from the day's booked spend, sorted, written as a JSON report and
 * summarised on the console, whose sinks may be empty.
 */
#include "scanner/finish/outbound_replay.h"

#include "ai/cloud_budget.h"
#include "extraction/outbound/outbound_capture.h"
#include "extraction/text/text_terms.h"
#include "foundation/time/clock.h"
#include "foundation/result.h"
#include "records/date_coding.h"
#include "scanner/units/thread_unit.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The message limit passed to the single fetch for the whole window.
constexpr int messageLimit = 20000;
constexpr int threadLines = 25;
// Passed to the grouping as its window in seconds, here five minutes.
constexpr double unitWindowSeconds = 300;
constexpr qsizetype cardTextLength = 160;

using MessagesOrError = Result<QList<ChatDatabase::RawMessage>, QString>;

MessagesOrError readMessages(const ChatDatabase &database, const QDateTime &since)
{
    try {
        // A DBError is returned as its description, so the caller can print it instead of the
        // exception leaving the worker.
        return database.fetchMessages(0, since, messageLimit, true).messages;
    } catch (const ChatDatabase::DBError &error) {
        return error.errorDescription();
    }
}

double spentToday()
{
    // The day's total booked cost; the run takes the difference before and after judging, so any
    // other usage booked meanwhile is counted too.
    return CloudBudget::totalCost(CloudBudget::loadDay(Clock::current().now()));
}

QString rule(int length)
{
    // A horizontal line of box-drawing characters; rule(30) gives 30 of them.
    return QString(length, QChar(0x2500));
}

void print(const std::function<void(const QString &)> &sink, const QString &text)
{
    // An empty sink drops the text, so a console with no out or err stays quiet.
    if (sink)
        sink(text);
}

bool writeReport(const OutboundReplay::Report &report, const QString &path)
{
    // The encoder gives none for a value it cannot encode, such as a non-finite number, and the
    // file is then not opened.
    const std::optional<QJsonObject> object = encodeRecord(report);
    if (!object)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QJsonObject keeps its keys sorted, so the file lists them in order.
    const QByteArray bytes = QJsonDocument(*object).toJson(QJsonDocument::Indented);
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

OutboundReplay::Console OutboundReplay::Console::standard()
{
    const auto to = [](FILE *stream) {
        return [stream](const QString &text) {
            std::fputs(text.toUtf8().constData(), stream);
            std::fflush(stream);
        };
    };
    return {to(stdout), to(stderr)};
}

QString OutboundReplay::summaryText(const Report &report, const QString &reportPath)
{
    // Candidates as a share of outbound units: 12 of 48 gives "(25%)". With no outbound units a
    // dash avoids dividing by zero.
    const QString share = report.outboundUnits > 0
        ? QString::asprintf("(%.0f%%)", double(report.candidates) * 100.0 / double(report.outboundUnits))
        : u"—"_s;
    const QString days = QString::number(report.windowDays);
    QString text = u"\n── OUTBOUND CAPTURE — "_s + days + u"-day replay "_s + rule(30)
        + u"\n  outbound units          "_s + QString::number(report.outboundUnits)
        + u"\n  candidates (gate)       "_s + QString::number(report.candidates) + u"   "_s + share
        + u" of outbound\n  judged by model         "_s + QString::number(report.judged)
        + u"\n  actionable (any conf)   "_s + QString::number(report.actionableAtAnyConfidence)
        + u"\n  ADDED at 0.75 bar       "_s + QString::number(report.addedAt075)
        + u"\n  ADDED at 0.60 bar       "_s + QString::number(report.addedAt060)
        + u"\n  cost                    $"_s + QString::asprintf("%.4f", report.costUSD) + u"  over "_s + days
        + u" days\n  cost / added card @0.60 $"_s + QString::asprintf("%.4f", report.costPerAddedCardAt060)
        + u"\n"_s + rule(71) + u"\n"_s;
    for (const Judged &card : report.cards) {
        if (card.actionable)
            text += QString::asprintf("  %.2f  ", card.confidence) + card.recipient + u"  → "_s + card.title + u"\n"_s;
    }
    text += u"\n  full report → "_s + reportPath + u"\n\n"_s;
    return text;
}

QCoro::Task<bool> runOutboundReplay(int days, QString apiKey, std::optional<QString> userName, QString outputFile,
                                    ChatDatabase database, OutboundReplay::Console console)
{
    // For days = 7 the start is 604,800 seconds back; the qint64 cast keeps large day counts from
    // overflowing int.
    const QDateTime since = Clock::current().now().addSecs(-qint64(days) * 86400);
    auto reading = QtConcurrent::run([database, since] { return readMessages(database, since); });
    const MessagesOrError read = co_await reading;
    if (!read) {
        print(console.err, u"replay: cannot read chat.db — "_s + read.error() + u"\n"_s);
        co_return false;
    }

    OutboundReplay::Report report;
    report.windowDays = days;
    QList<ThreadUnit> candidates;
    // Units are moved into candidates, so the loop takes them by non-const reference; every
    // outbound unit is counted, whether or not it passes the gate.
    for (ThreadUnit &unit : groupIntoThreadUnits(read.value(), unitWindowSeconds)) {
        if (!unit.isOutbound())
            continue;
        ++report.outboundUnits;
        if (outboundGate(unit.text()))
            candidates.append(std::move(unit));
    }
    report.candidates = candidates.size();

    // Spend is measured as the change in the day's total across the whole judging loop, not summed
    // per call.
    const double before = spentToday();
    const CloudRoute route(ProviderKey::given(AIProvider::anthropic, apiKey));
    QList<OutboundReplay::Judged> cards;
    for (const ThreadUnit &unit : std::as_const(candidates)) {
        QStringList thread;
        // A unit without a chat GUID is judged with no thread context.
        if (const std::optional<QString> chat = unit.chatGUID()) {
            auto lines = QtConcurrent::run([database, chat = *chat, upTo = Clock::current().now()] {
                return database.fetchThread(chat, upTo, threadLines);
            });
            thread = co_await lines;
        }
        const QString text = unit.text();
        auto judging = judgeOutbound(text, unit.sender(), thread, userName, route);
        const std::optional<ActionExtractor::RawModelJudgment> judgment = co_await judging;
        // A candidate with no judgment is skipped, so judged can be lower than candidates.
        if (!judgment)
            continue;
        const ExtractedAction item = makeOutboundItem(judgment, text);
        cards.append(OutboundReplay::Judged{
            .date = wholeSecondsTimestampText(unit.lastMessage().date),
            .recipient = unit.sender().value_or(u"—"_s),
            .text = text::firstCharacters(text, cardTextLength),
            .title = item.title,
            .actionable = item.actionable,
            .confidence = item.confidence,
            .type = item.actionType,
            .day = item.date,
            .time = item.time,
        });
    }
    report.costUSD = spentToday() - before;

    report.judged = cards.size();
    for (const OutboundReplay::Judged &card : std::as_const(cards)) {
        if (!card.actionable)
            continue;
        ++report.actionableAtAnyConfidence;
        // A card at 0.80 counts at both bars; one at 0.65 counts only at the 0.60 bar.
        report.addedAt075 += card.confidence >= 0.75 ? 1 : 0;
        report.addedAt060 += card.confidence >= 0.60 ? 1 : 0;
    }
    // For example, $0.12 over 8 added cards gives 0.015; with none added the figure is 0 rather
    // than a division by zero.
    report.costPerAddedCardAt060 = report.addedAt060 > 0 ? report.costUSD / double(report.addedAt060) : 0;
    report.generatedAt = wholeSecondsTimestampText(Clock::current().now());
    // The sort is stable, so cards of equal confidence keep the order they were judged in.
    std::stable_sort(cards.begin(), cards.end(), [](const OutboundReplay::Judged &a, const OutboundReplay::Judged &b) {
        return a.confidence > b.confidence;
    });
    report.cards = std::move(cards);

    const QString path = QFileInfo(outputFile).absoluteFilePath();
    if (!writeReport(report, path)) {
        print(console.err, u"replay: cannot write "_s + path + u"\n"_s);
        co_return false;
    }
    print(console.out, OutboundReplay::summaryText(report, path));
    co_return true;
}

} // namespace velmo
