/*
 * Exports two files to a place the user picks in the save panel. One is the account's data,
 * fetched whole from the backend as JSON. The other is today's cloud usage, read from CloudBudget
 * and rendered as CSV. Each export awaits the backend or the panel, writes the bytes with
 * writeWholeFileOffThread, and reports the outcome only through setAuthMessage. A QPointer is
 * checked after every await, so a destroyed AppState ends the coroutine before any state is
 * touched.
 */
#include "app_state/state/app_state.h"
#include "app_state/state/usage_row_order.h"
#include "app_state/state/whole_file_write_p.h"

#include "ai/cloud_budget.h"
#include "backend/backend_error.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "foundation/debug_log.h"
#include "foundation/time/clock.h"
#include "platform/save_panel.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Today as yyyy-MM-dd in the clock's zone, whatever the user's locale.
QString todayText()
{
    return QLocale::c().toString(Clock::current().localNow().date(), u"yyyy-MM-dd"_s);
}

// The model each provider's calls are priced as; an unknown key stands for
// itself.
QString modelFor(const QString &providerKey)
{
    if (providerKey == u"perplexity")
        return u"sonar-pro"_s;
    if (providerKey == u"anthropic")
        return u"claude-sonnet-5"_s;
    if (providerKey == u"openai")
        return u"gpt-4.1"_s;
    if (providerKey == u"gemini")
        return u"gemini-2.5-flash"_s;
    return providerKey;
}

// Builds the CSV in this order: a comment header, a column row, one row per provider in
// usageRowOrder, a blank line, then four key,value summary lines. stable_sort keeps rows that
// usageRowOrder ranks equal in the order byProvider yielded them.
QString cloudUsageText(const CloudBudget::DayUsage &day, const QString &date)
{
    QList<UsageRow> rows;
    for (auto it = day.byProvider.cbegin(); it != day.byProvider.cend(); ++it)
        rows.append({it.key(), it.value()});
    std::stable_sort(rows.begin(), rows.end(), usageRowOrder);

    QStringList lines{u"# Velmo cloud usage — "_s + date
                          + u". Costs are Velmo's ESTIMATE; the provider Console is source of truth."_s,
                      u"date,provider,model,calls,tokens_in,tokens_out,est_cost_usd"_s};
    qint64 calls = 0;
    double cost = 0;
    for (const auto &[key, usage] : rows) {
        // Each row rounds its cost to four decimals with %.4f. The total sums the unrounded costs,
        // so the printed rows may not add up exactly to it.
        lines.append(QStringList{date, key, modelFor(key), QString::number(usage.calls),
                                 QString::number(usage.inTokens), QString::number(usage.outTokens),
                                 QString::asprintf("%.4f", usage.costUSD)}
                         .join(u','));
        calls += usage.calls;
        cost += usage.costUSD;
    }
    // With no messages scanned, the per-message cost is 0 instead of a division by zero. For
    // example, a cost of 0.12 over 40 messages prints 0.003000.
    const double perMessage = day.messagesScanned >= 1 ? cost / double(day.messagesScanned) : 0;
    lines << QString() << u"messages_filtered_sent_and_received,"_s + QString::number(day.messagesScanned)
          << u"total_calls,"_s + QString::number(calls)
          << u"total_est_cost_usd,"_s + QString::asprintf("%.4f", cost)
          << u"est_cost_per_message_usd,"_s + QString::asprintf("%.6f", perMessage);
    // The trailing newline makes the last line a complete record.
    return lines.join(u'\n') + u'\n';
}

} // namespace

QCoro::Task<> AppState::exportUserData()
{
    const QPointer<AppState> self(this);
    const auto fail = [this](const QString &description) {
        debugLog(u"⚠️ export_failed: "_s + description);
        setAuthMessage(u"Couldn't export: "_s + description);
    };
    QByteArray document;
    std::optional<QString> fetchError;
    try {
        document = co_await m_supabase->exportUserData();
    } catch (const std::exception &error) {
        // A cancellation caused by quitting ends the export with no message.
        if (isQuitCancellation(error))
            co_return;
        fetchError = RestRows::description(error);
    }
    // The error is only stored inside the catch and reported after this check, so a destroyed
    // AppState is never touched.
    if (!self)
        co_return;
    if (fetchError) {
        fail(*fetchError);
        co_return;
    }
    // The panel opens only after the data has arrived, so the user is never asked for a path for
    // an export that has already failed.
    const std::optional<QString> path = co_await SavePanel::instance().run({
        .suggestedName = u"velmo-export-"_s + todayText() + u".json"_s,
        .allowedTypes = {u"application/json"_s},
        .message = std::nullopt,
    });
    // A missing path means the user cancelled, and nothing is written or reported.
    if (!self || !path)
        co_return;
    // The write runs off the UI thread. A returned string is the failure description, and nullopt
    // means the write succeeded.
    const std::optional<QString> error = co_await writeWholeFileOffThread(*path, document);
    if (!self)
        co_return;
    if (error)
        fail(*error);
    else
        setAuthMessage(u"Exported to "_s + QFileInfo(*path).fileName() + u"."_s);
}

QCoro::Task<> AppState::exportCloudUsage()
{
    const QPointer<AppState> self(this);
    const QString date = todayText();
    // The day's usage and the date label are both read before the panel opens. The file therefore
    // reflects the moment of the request, not the moment the user confirms.
    const QByteArray text = cloudUsageText(CloudBudget::loadDay(Clock::current().now()), date).toUtf8();
    const std::optional<QString> path = co_await SavePanel::instance().run({
        .suggestedName = u"velmo-cloud-usage-"_s + date + u".csv"_s,
        .allowedTypes = {u"text/csv"_s},
        .message = std::nullopt,
    });
    if (!self || !path)
        co_return;
    const std::optional<QString> error = co_await writeWholeFileOffThread(*path, text);
    if (!self)
        co_return;
    if (error)
        setAuthMessage(u"Couldn't export: "_s + *error);
    else
        setAuthMessage(u"Usage exported to "_s + QFileInfo(*path).fileName() + u"."_s);
}

} // namespace velmo
