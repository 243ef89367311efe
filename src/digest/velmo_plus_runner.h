#pragma once

#include "foundation/result.h"
#include "records/digest/velmo_stock.h"
#include "records/digest/velmo_team_update.h"
#include "records/digest/velmo_plus_module.h"
#include "records/digest/velmo_plus_section.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

// Why the model call of a run failed, for the log.
struct VelmoPlusCallFailure
{
    QString text;
};

// The one model call of a run: the reply text or why it failed. Never throws.
using VelmoPlusCompletion =
    std::function<QCoro::Task<Result<QString, VelmoPlusCallFailure>>(QString systemPrompt, QString userPrompt)>;
// Real market quotes for tickers; empty when none could be had.
using VelmoPlusQuoteFetcher = std::function<QCoro::Task<QList<VelmoStock>>(QStringList tickers)>;
// Today's results and next games of teams; empty when none could be had.
using VelmoPlusTeamUpdateFetcher = std::function<QCoro::Task<QList<VelmoTeamUpdate>>(QStringList teams)>;

// Runs the enabled modules in one model call and returns their sections in
// module order. With a quote fetcher the run is grounded: stocks and sports
// modules are written from fetched facts only, and a module that cannot run
// gets a fixed explanation (or, for stocks without quotes, nothing). Never
// fails: what cannot be had is left out.
QCoro::Task<QList<VelmoPlusSection>> runVelmoPlusModules(QList<VelmoPlusModule> modules, QString dateText,
                                                         QStringList plateTexts, int eventCount,
                                                         VelmoPlusQuoteFetcher fetchQuotes,
                                                         VelmoPlusTeamUpdateFetcher fetchTeamUpdates,
                                                         QStringList stockTickers, QStringList sportsTeams,
                                                         VelmoPlusCompletion complete);

// One module run alone and never grounded; none when it is off, the call
// fails or the reply has no answer for it.
QCoro::Task<std::optional<VelmoPlusSection>> previewVelmoPlusModule(VelmoPlusModule module, QString dateText,
                                                                    QStringList plateTexts, int eventCount,
                                                                    VelmoPlusCompletion complete);

// The tickers a stocks module names (runs of up to five upper-case letters,
// "$" allowed), first occurrence first; the fallback when it names none.
QStringList tickersForStocksModule(const QString &blank, const QStringList &fallback);

// The teams with a word of their name in the blank; every team when none is.
QStringList teamsForSportsModule(const QString &blank, const QStringList &teams);

// The section of each module whose number (its position from 1) the reply
// answered, in module order.
QList<VelmoPlusSection> sectionsForVelmoPlusModules(const QList<VelmoPlusModule> &modules,
                                                    const QMap<int, QStringList> &answers);

} // namespace velmo
