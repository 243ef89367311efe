#pragma once

#include "mac/messages/chat_database.h"
#include "records/record_json.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

// A headless measurement of outbound commitment capture over the user's
// sent messages of the last days: how many units passed the gate, how many
// the model judged, how many would have become cards at the 0.75 and 0.60
// bars, and what the calls cost. Writes nothing but its report and the usage
// every judgment books.
namespace OutboundReplay {

// One judged candidate.
struct Judged
{
    QString date;      // the unit's last message, UTC internet date-time
    QString recipient; // the first message's handle, or "—"
    QString text;      // the first 160 characters of the unit
    QString title;
    bool actionable = false;
    double confidence = 0;
    QString type;
    std::optional<QString> day;
    std::optional<QString> time;

    bool operator==(const Judged &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("date", s.date);
        f("recipient", s.recipient);
        f("text", s.text);
        f("title", s.title);
        f("actionable", s.actionable);
        f("confidence", s.confidence);
        f("type", s.type);
        f("day", s.day);
        f("time", s.time);
    }
};

struct Report
{
    QString generatedAt;
    qint64 windowDays = 0;
    qint64 outboundUnits = 0;
    qint64 candidates = 0;
    qint64 judged = 0;
    qint64 actionableAtAnyConfidence = 0;
    qint64 addedAt075 = 0;
    qint64 addedAt060 = 0;
    double costUSD = 0;
    double costPerAddedCardAt060 = 0;
    // Highest confidence first.
    QList<Judged> cards;

    bool operator==(const Report &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("generatedAt", s.generatedAt);
        f("windowDays", s.windowDays);
        f("outboundUnits", s.outboundUnits);
        f("candidates", s.candidates);
        f("judged", s.judged);
        f("actionableAtAnyConfidence", s.actionableAtAnyConfidence);
        f("addedAt075", s.addedAt075);
        f("addedAt060", s.addedAt060);
        f("costUSD", s.costUSD);
        f("costPerAddedCardAt060", s.costPerAddedCardAt060);
        f("cards", s.cards);
    }
};

// Where the job prints: standard output and standard error by default.
struct Console
{
    std::function<void(const QString &)> out;
    std::function<void(const QString &)> err;

    static Console standard();
};

// The console block for a written report (summary, card lines, report path).
QString summaryText(const Report &report, const QString &reportPath);

} // namespace OutboundReplay

// Judges the sent thread units of the last days (at most 20,000 messages)
// with the user's own Anthropic key, one at a time, writes the report as
// pretty JSON with sorted keys to outputFile and prints the summary. False
// when the database cannot be read or the report cannot be written; the
// error then goes to the console's error side. The key is only ever sent to
// the provider.
QCoro::Task<bool> runOutboundReplay(int days, QString apiKey, std::optional<QString> userName, QString outputFile,
                                    ChatDatabase database = ChatDatabase(ChatDatabase::defaultPath()),
                                    OutboundReplay::Console console = OutboundReplay::Console::standard());

} // namespace velmo
