/*
 * Turns the user's enabled custom modules into digest sections with a single model call. Only
 * modules that are on and whose composed instruction has content are kept. Without a quote fetcher
 * each kept module becomes one numbered instruction. With a fetcher, stocks and sports modules are
 * first backed by fetched quotes or team updates, or given a fixed line instead. The model's
 * answers come back keyed by instruction number, which is mapped back to module position so
 * sections keep module order; modules with no answer are left out. The preview runs the same plain
 * path for a single module.
 */
#include "digest/velmo_plus_runner.h"

#include "digest/logging_p.h"
#include "digest/velmo_plus_prompt.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Trims spaces and tabs but keeps line breaks, which count as content here.
bool hasContentBeyondSpaces(const QString &text)
{
    // QChar::isSpace is true for "\n" and "\r" too, so they are named here: an instruction of only
    // "\n" counts as content, while one of only spaces and tabs does not.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return !c.isSpace() || c == u'\n' || c == u'\r';
    });
}

QList<VelmoPlusModule> selectedModules(const QList<VelmoPlusModule> &modules)
{
    QList<VelmoPlusModule> selected;
    for (const VelmoPlusModule &module : modules) {
        if (module.enabled && hasContentBeyondSpaces(composeInstruction(module.template_, module.blank)))
            selected.append(module);
    }
    return selected;
}

VelmoPlusSection fixedSection(VelmoPlusTemplate kind, const QString &line)
{
    // The third field is true for these set lines and false for sections written from model
    // answers.
    return {sectionTitle(kind), {line}, true};
}

// "ABCD $123.40 (+1.3%)", written the same in every locale.
QString quoteEntry(const VelmoStock &quote)
{
    // Zero also gets "+", giving "(+0.0%)"; negative values carry their own "-" from the format.
    const QString sign = quote.changePercent >= 0 ? u"+"_s : QString();
    return quote.ticker + u" $"_s + QString::asprintf("%.2f", quote.price) + u" ("_s + sign
        + QString::asprintf("%.1f", quote.changePercent) + u"%)"_s;
}

QString quotesInstruction(const QList<VelmoStock> &quotes)
{
    QStringList entries;
    for (const VelmoStock &quote : quotes)
        entries.append(quoteEntry(quote));
    return u"Today's REAL quotes: "_s + entries.join(u"; "_s)
        + u". Write one bullet per ticker (\u226414 words) stating its move and one plausible reason. "
          u"Use ONLY these tickers and numbers \u2014 never invent."_s;
}

QString updatesInstruction(const QList<VelmoTeamUpdate> &updates)
{
    QStringList entries;
    for (const VelmoTeamUpdate &update : updates)
        entries.append(update.team + u": "_s + update.status);
    return u"Today's REAL results/updates: "_s + entries.join(u"; "_s)
        + u". One bullet per team (\u226414 words). Use ONLY these facts \u2014 never invent scores or games."_s;
}

QCoro::Task<std::optional<QMap<int, QStringList>>> askModel(QStringList instructions, QString dateText,
                                                            QStringList plateTexts, int eventCount,
                                                            VelmoPlusCompletion complete)
{
    const QString prompt = buildVelmoPlusPrompt(instructions, dateText, plateTexts, eventCount);
    // A failed call gives none, while a reply that cannot be read gives an empty map; either way
    // the caller ends up with no model-written sections.
    const Result<QString, VelmoPlusCallFailure> reply = co_await complete(velmoPlusSystemPrompt(), prompt);
    if (!reply) {
        qCWarning(lcDigest) << "custom sections call failed:" << reply.error().text;
        co_return std::nullopt;
    }
    co_return parseVelmoPlusReply(reply.value());
}

QCoro::Task<QList<VelmoPlusSection>> runPlain(QList<VelmoPlusModule> selected, QString dateText,
                                              QStringList plateTexts, int eventCount, VelmoPlusCompletion complete)
{
    QStringList instructions;
    for (const VelmoPlusModule &module : selected)
        instructions.append(composeInstruction(module.template_, module.blank));
    // Instruction i + 1 is module i here, the same numbering sectionsForVelmoPlusModules looks up.
    const std::optional<QMap<int, QStringList>> answers =
        co_await askModel(instructions, dateText, plateTexts, eventCount, complete);
    if (!answers)
        co_return {};
    co_return sectionsForVelmoPlusModules(selected, *answers);
}

QCoro::Task<QList<VelmoPlusSection>> runGrounded(QList<VelmoPlusModule> selected, QString dateText,
                                                 QStringList plateTexts, int eventCount,
                                                 VelmoPlusQuoteFetcher fetchQuotes,
                                                 VelmoPlusTeamUpdateFetcher fetchTeamUpdates,
                                                 QStringList stockTickers, QStringList sportsTeams,
                                                 VelmoPlusCompletion complete)
{
    // fixed maps module positions to a set line, and askedPositions[j] holds the module position
    // behind instruction j + 1; a position in neither, such as stocks with no quotes, produces no
    // section.
    QMap<qsizetype, VelmoPlusSection> fixed;
    QList<qsizetype> askedPositions;
    QStringList instructions;
    // Appends to both lists together so they stay the same length and instruction j + 1 always
    // maps to askedPositions[j].
    const auto ask = [&](qsizetype position, const QString &instruction) {
        askedPositions.append(position);
        instructions.append(instruction);
    };

    // One fetch at a time, in module order.
    for (qsizetype position = 0; position < selected.size(); ++position) {
        const VelmoPlusModule &module = selected.at(position);
        switch (module.template_) {
        case VelmoPlusTemplate::horoscope:
            // A blank of only spaces counts as no star sign, so the model is not asked.
            if (module.blank.trimmed().isEmpty()) {
                fixed.insert(position, fixedSection(module.template_,
                                                    u"Add your star sign in Settings \u2192 Velmo Plus to see your "
                                                    u"horoscope."_s));
            } else {
                ask(position, composeInstruction(module.template_, module.blank));
            }
            break;
        case VelmoPlusTemplate::stocks: {
            // Tickers named in the blank win; otherwise the settings' tickers are used.
            const QStringList tickers = tickersForStocksModule(module.blank, stockTickers);
            const QList<VelmoStock> quotes = co_await fetchQuotes(tickers);
            // No quotes leaves this module with no section at all, not even a set line.
            if (!quotes.isEmpty())
                ask(position, quotesInstruction(quotes));
            break;
        }
        case VelmoPlusTemplate::sports: {
            QList<VelmoTeamUpdate> updates;
            // Without a team fetcher, updates stays empty, so the module gets the "No games" line
            // instead of model text.
            if (fetchTeamUpdates) {
                const QStringList teams = teamsForSportsModule(module.blank, sportsTeams);
                updates = co_await fetchTeamUpdates(teams);
            }
            if (updates.isEmpty())
                fixed.insert(position, fixedSection(module.template_, u"No games for your teams today."_s));
            else
                ask(position, updatesInstruction(updates));
            break;
        }
        default:
            ask(position, composeInstruction(module.template_, module.blank));
            break;
        }
    }

    QMap<qsizetype, VelmoPlusSection> written;
    // When every module got a set line or was skipped, no model call is made.
    if (!instructions.isEmpty()) {
        const std::optional<QMap<int, QStringList>> answers =
            co_await askModel(instructions, dateText, plateTexts, eventCount, complete);
        // If the call failed, answers holds nothing and the loop does not run, so only the set
        // lines remain. Example: horoscope at position 0 with a set line, stocks at 1 asked as
        // number 1, custom at 2 asked as number 2; answer 2 lands on position 2.
        for (qsizetype j = 0; answers && j < askedPositions.size(); ++j) {
            const auto answer = answers->constFind(int(j + 1));
            if (answer != answers->cend()) {
                const qsizetype position = askedPositions.at(j);
                written.insert(position, {sectionTitle(selected.at(position).template_), *answer, false});
            }
        }
    }

    QList<VelmoPlusSection> sections;
    // Positions are walked in order, so set and written sections interleave as their modules do.
    for (qsizetype position = 0; position < selected.size(); ++position) {
        if (fixed.contains(position))
            sections.append(fixed.value(position));
        else if (written.contains(position))
            sections.append(written.value(position));
    }
    co_return sections;
}

} // namespace

QCoro::Task<QList<VelmoPlusSection>> runVelmoPlusModules(QList<VelmoPlusModule> modules, QString dateText,
                                                         QStringList plateTexts, int eventCount,
                                                         VelmoPlusQuoteFetcher fetchQuotes,
                                                         VelmoPlusTeamUpdateFetcher fetchTeamUpdates,
                                                         QStringList stockTickers, QStringList sportsTeams,
                                                         VelmoPlusCompletion complete)
{
    const QList<VelmoPlusModule> selected = selectedModules(modules);
    if (selected.isEmpty())
        co_return {};
    // Grounding depends only on the quote fetcher; a team fetcher passed without it goes unused.
    if (!fetchQuotes)
        co_return co_await runPlain(selected, dateText, plateTexts, eventCount, complete);
    co_return co_await runGrounded(selected, dateText, plateTexts, eventCount, fetchQuotes, fetchTeamUpdates,
                                   stockTickers, sportsTeams, complete);
}

QCoro::Task<std::optional<VelmoPlusSection>> previewVelmoPlusModule(VelmoPlusModule module, QString dateText,
                                                                    QStringList plateTexts, int eventCount,
                                                                    VelmoPlusCompletion complete)
{
    // An off or empty module is dropped here, which gives none without a model call.
    const QList<VelmoPlusModule> selected = selectedModules({module});
    if (selected.isEmpty())
        co_return std::nullopt;
    const QList<VelmoPlusSection> sections = co_await runPlain(selected, dateText, plateTexts, eventCount, complete);
    if (sections.isEmpty())
        co_return std::nullopt;
    // With one module the only answer number looked up is 1, so at most one section comes back.
    co_return sections.first();
}

QStringList tickersForStocksModule(const QString &blank, const QStringList &fallback)
{
    QStringList tickers;
    QString run;
    const auto endRun = [&tickers, &run] {
        // Dollar signs are removed before the checks, so "$AAPL" and "AAPL" are the same ticker
        // and count once.
        run.remove(u'$');
        // Example: "watch $AAPL, msft and NVDA" gives the runs "watch", "$AAPL", "msft", "and" and
        // "NVDA"; the lower-case runs fail the upper-case check, leaving AAPL and NVDA.
        if (!run.isEmpty() && run.size() <= 5 && run == run.toUpper() && !tickers.contains(run))
            tickers.append(run);
        run.clear();
    };
    for (const QChar c : blank) {
        // Digits and punctuation end a run, so "BRK.B" yields "BRK" and "B".
        if (c.isLetter() || c == u'$')
            run.append(c);
        else
            endRun();
    }
    // Flushes a run that reaches the end of the blank.
    endRun();
    return tickers.isEmpty() ? fallback : tickers;
}

QStringList teamsForSportsModule(const QString &blank, const QStringList &teams)
{
    const QString lowered = blank.toLower();
    QStringList named;
    for (const QString &team : teams) {
        // Empty pieces of doubled spaces would match any blank.
        const QStringList words = team.toLower().split(u' ', Qt::SkipEmptyParts);
        // Each word is matched as a substring of the lowered blank: for "New York Yankees", the
        // blank "yankees only" matches through "yankees".
        if (std::any_of(words.cbegin(), words.cend(), [&lowered](const QString &word) { return lowered.contains(word); }))
            named.append(team);
    }
    return named.isEmpty() ? teams : named;
}

QList<VelmoPlusSection> sectionsForVelmoPlusModules(const QList<VelmoPlusModule> &modules,
                                                    const QMap<int, QStringList> &answers)
{
    QList<VelmoPlusSection> sections;
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // A module whose number the reply lacks is skipped, so later sections move up instead of
        // leaving a gap.
        const auto answer = answers.constFind(int(i + 1));
        if (answer != answers.cend())
            sections.append({sectionTitle(modules.at(i).template_), *answer, false});
    }
    return sections;
}

} // namespace velmo
