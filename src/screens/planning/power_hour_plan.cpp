/*
 * Builds the text sent to a model for a Power Hour plan and turns the model's reply back into a
 * plan. Task rows become PowerHourTask values with locale-formatted due dates. powerHourUserPrompt
 * lists them under the situation and the time budget. A reply passes through
 * extractJSONObjectText, then a JSON parse, then powerHourItemFromJSON for each element. Past the
 * outer object the parse is lenient: malformed items or a missing note give an empty plan, and
 * only a reply without a parsable object gives none.
 */
#include "screens/planning/power_hour_plan.h"

#include "digest/velmo_plus_prompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Caps the tasks written into the prompt: with 55 tasks only the first 40 appear, and no line says
// that the rest were left out.
constexpr qsizetype promptTaskLimit = 40;

} // namespace

const QString powerHourSystemPrompt =
    u"You are the user's chief of staff. Given their SITUATION, a TIME BUDGET, and their ACTUAL open "
    "tasks/commitments, choose the best-fit subset to do RIGHT NOW in that setting and time. Rules: use ONLY their "
    "real tasks \u2014 never invent tasks; pick what genuinely fits the context (e.g. phone calls/replies from a car; "
    "low-focus admin with kids around; deep work at a computer); order by best use of the time; keep total est. "
    "minutes within the budget. Respond with ONLY JSON: "
    "{\"items\":[{\"title\":\"\u2026\",\"why\":\"\u2026\",\"minutes\":N}],\"note\":\"\u2026\"}. If nothing fits, "
    "return an empty items array with a short note."_s;

QString powerHourNoRouteText(bool cloudAI, bool demoAccount)
{
    // The demo account is checked first, so its text wins even when cloudAI is true.
    if (demoAccount)
        return u"The demo account has no AI model, so Power Hour can't plan here. Add a provider key in Settings "
               "to try it."_s;
    return cloudAI ? u"Sign in to Velmo (or add a provider key in Settings) to use Power Hour."_s
                   : u"Power Hour needs Cloud AI. Switch the filter engine to Cloud AI in Settings, or add a "
                     "provider key."_s;
}

QString powerHourErrorText(const PowerHourError &error)
{
    // Errors from the own domain already carry the full sentence for the user; only errors from
    // other domains get the prefix.
    if (error.domain == QLatin1String(PowerHourError::ownDomain))
        return error.text;
    return u"Couldn't build a plan: "_s + error.text;
}

QList<PowerHourTask> powerHourTasks(const QList<UITask> &rows)
{
    // A default-constructed QLocale, so due dates follow the application's default locale as it is
    // at each call.
    const QLocale locale;
    QList<PowerHourTask> tasks;
    tasks.reserve(rows.size());
    for (const UITask &row : rows) {
        std::optional<QString> due;
        // Only the date part of the due value is kept; a row without a due value gets no due
        // string.
        if (row.due)
            due = locale.toString(row.due->date(), QLocale::ShortFormat);
        tasks.append({row.title, due, row.listName});
    }
    return tasks;
}

QString powerHourUserPrompt(const QString &situation, int minutes, const QList<PowerHourTask> &tasks)
{
    QStringList lines{
        u"Situation: "_s + (situation.isEmpty() ? u"(unspecified)"_s : situation),
        u"Time budget: %1 minutes"_s.arg(minutes),
        QString(),
        u"My open tasks/commitments:"_s,
    };
    // The count is clamped with std::min, so a list shorter than 40 is taken whole and first() is
    // never asked for more than its size.
    for (const PowerHourTask &task : tasks.first(std::min(tasks.size(), promptTaskLimit))) {
        QString line = u"- "_s + task.title;
        // A due string that is present but empty adds nothing, so no bare "(due )" is written.
        if (task.due && !task.due->isEmpty())
            line += u" (due "_s + *task.due + u")"_s;
        lines.append(line);
    }
    // The "(none)" line appears only for an empty list; any nonempty list writes at least one task
    // line.
    if (tasks.isEmpty())
        lines.append(u"- (none)"_s);
    return lines.join(u'\n');
}

std::optional<QString> extractJSONObjectText(const QString &reply)
{
    const QString text = unfencedReply(reply);
    // Example: "x{a}y}" gives open 1 and close 5, so the span is "{a}y}"; the JSON parse later
    // rejects it. "}{" gives close < open and returns none.
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < open)
        return std::nullopt;
    return text.mid(open, close - open + 1);
}

std::optional<PowerHourItem> powerHourItemFromJSON(const QJsonObject &object)
{
    const QJsonValue title = object.value("title"_L1);
    if (!title.isString())
        return std::nullopt;
    PowerHourItem item;
    item.title = title.toString().trimmed();
    if (item.title.isEmpty())
        return std::nullopt;
    const QJsonValue why = object.value("why"_L1);
    if (why.isString())
        item.why = why.toString();
    const QJsonValue minutes = object.value("minutes"_L1);
    // Example: 12.7 becomes 12, -3.9 becomes -3, and 1e12 is outside int, so minutes stays empty.
    if (minutes.isDouble()) {
        // Toward zero; a value no int can hold is no estimate at all.
        const double whole = std::trunc(minutes.toDouble());
        if (std::isfinite(whole) && whole >= double(std::numeric_limits<int>::min())
            && whole <= double(std::numeric_limits<int>::max()))
            item.minutes = int(whole);
    }
    return item;
}

std::optional<PowerHourPlan> parsePowerHourPlan(const QString &reply)
{
    const std::optional<QString> objectText = extractJSONObjectText(reply);
    if (!objectText)
        return std::nullopt;
    QJsonParseError error;
    // fromJson takes bytes, so the span is encoded as UTF-8 first; any parse error yields none
    // rather than a partial plan.
    const QJsonDocument document = QJsonDocument::fromJson(objectText->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    PowerHourPlan plan;
    const QJsonValue items = root.value("items"_L1);
    // A missing "items" key, or one that is not an array, leaves the plan with no steps rather
    // than failing.
    if (items.isArray()) {
        const QJsonArray array = items.toArray();
        // One element that is no object makes the whole list unusable.
        if (std::all_of(array.begin(), array.end(), [](const QJsonValue &value) { return value.isObject(); })) {
            for (const QJsonValue &value : array) {
                // Elements without a usable title are dropped one at a time; the others keep the
                // model's order.
                if (std::optional<PowerHourItem> item = powerHourItemFromJSON(value.toObject()))
                    plan.items.append(std::move(*item));
            }
        }
    }
    const QJsonValue note = root.value("note"_L1);
    // A blank or whitespace-only note is treated like no note, which keeps note non-empty whenever
    // it is present.
    if (note.isString()) {
        const QString trimmed = note.toString().trimmed();
        if (!trimmed.isEmpty())
            plan.note = trimmed;
    }
    return plan;
}

} // namespace velmo
