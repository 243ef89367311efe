#include "ai/noise_triage.h"


#include <QStringList>
#include <QtNumeric>

namespace velmo {

namespace {

const QString &triageModelName()
{
    static const QString name = *CloudProviderKit::triageModel(AIProvider::anthropic);
    return name;
}

// Decimal ASCII digits only, within 64 bits.
std::optional<qint64> decimalNumber(const QString &run)
{
    qint64 value = 0;
    for (const QChar c : run) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        if (qMulOverflow(value, qint64(10), &value) || qAddOverflow(value, qint64(c.unicode() - '0'), &value))
            return std::nullopt;
    }
    return value;
}

} // namespace

QString triageSystemPrompt()
{
    return QStringLiteral(
        "You are a FAST first-pass filter for a personal to-do catcher. You'll get a NUMBERED list of iMessages "
        "someone RECEIVED. Your ONLY job is to remove OBVIOUS noise so a slower, careful model doesn't have to read "
        "the rest.\n"
        "\n"
        "Mark a message as NOISE only if it is CLEARLY nothing to act on: a reaction/tapback (\"Loved …\", "
        "\"Laughed at …\", \"Liked …\", \"Emphasized …\"), a bare acknowledgement or filler (\"ok\", \"okay\", "
        "\"k\", \"yep\", \"lol\", \"haha\", \"thanks\", \"ty\", \"got it\", \"sounds good\", \"on my way\", "
        "\"omw\", \"np\", \"same\", \"nice\", a bare 👍), a pure greeting, a meme/link/photo with no request, or "
        "empty small-talk.\n"
        "\n"
        "Judge EACH numbered message INDEPENDENTLY. A noisy neighbour doesn't make its neighbours noise, and a busy "
        "back-and-forth full of OTHER requests doesn't make a genuine request noise — decide each on its own text. "
        "Casual phrasing, all-lowercase, or misspellings (\"schuelde\" for \"schedule\", \"tmrw\", \"u\") do NOT "
        "make a message noise; keep a real ask however sloppily written.\n"
        "\n"
        "Be DELIBERATELY over-inclusive about what to KEEP. When in ANY doubt, KEEP it. Dropping a real item is far "
        "worse than keeping noise. KEEP anything that mentions a task, request, favor, a question that implies a "
        "task, a plan/meeting/appointment, a date, a time, a place or address, an amount of money, a deadline, or "
        "the word \"velmo\".\n"
        "\n"
        "KEEP examples: \"can u swing by and look at the sink\", \"reschedule the landscapers to friday\", "
        "\"meeting thurs 3\", \"did you send the invoice?\", \"im at 14 west street come by\".\n"
        "NOISE examples: \"ok\", \"lol\", \"thanks!!\", \"omw\", \"😂\", \"sounds good see you then\".\n"
        "\n"
        "Respond with ONLY a JSON array of the numbers that are PURE NOISE, e.g. [2,5]. Everything not listed is "
        "kept. If nothing is pure noise, respond with [].");
}

QString buildTriagePrompt(const QList<TriageUnit> &units)
{
    QStringList lines{QStringLiteral("Messages:")};
    for (qsizetype i = 0; i < units.size(); ++i) {
        QString text = units.at(i).second;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + text.trimmed());
    }
    lines.append(QString());
    lines.append(QStringLiteral("Return ONLY the JSON array of the numbers that are pure noise."));
    return lines.join(QLatin1Char('\n'));
}

QSet<qint64> parseNoiseNumbers(const QString &reply, const QList<qint64> &ids)
{
    const qsizetype open = reply.indexOf(QLatin1Char('['));
    const qsizetype close = reply.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || close <= open)
        return {};

    QSet<qint64> noise;
    const auto take = [&](const QString &run) {
        const std::optional<qint64> n = decimalNumber(run);
        if (n && *n >= 1 && *n <= ids.size())
            noise.insert(ids.at(*n - 1));
    };
    // Runs of Unicode number characters; everything else separates.
    QString run;
    const QList<uint> codePoints = reply.mid(open + 1, close - open - 1).toUcs4();
    for (const uint codePoint : codePoints) {
        const char32_t c = codePoint;
        if (QChar::isNumber(c)) {
            run += QString::fromUcs4(&c, 1);
        } else if (!run.isEmpty()) {
            take(run);
            run.clear();
        }
    }
    if (!run.isEmpty())
        take(run);
    return noise;
}

QCoro::Task<QSet<qint64>> triageNoiseUnits(QList<TriageUnit> units, CloudRoute route)
{
    if (units.isEmpty() || !route.exists() || route.provider() != AIProvider::anthropic)
        co_return {};

    CloudCall call;
    call.system = triageSystemPrompt();
    call.user = buildTriagePrompt(units);
    call.maxTokens = triageMaxTokens;
    call.proxyStage = QLatin1String(triageStage);
    call.usageStage = call.proxyStage;
    call.model = triageModelName();
    call.options.timeout = triageTimeout;
    // The proxy answers in Anthropic's shape too, and is booked as anthropic.
    const CloudCallOutcome outcome = co_await runCloudCall(std::move(route), std::move(call));
    if (!outcome.ok())
        co_return {};

    QList<qint64> ids;
    ids.reserve(units.size());
    for (const TriageUnit &unit : units)
        ids.append(unit.first);
    co_return parseNoiseNumbers(outcome.parse.text, ids);
}

} // namespace velmo
