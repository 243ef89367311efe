#pragma once

#include "app_state/tasks/ui_task.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// One open task offered to the model. The source list travels with it but
// stays out of the prompt.
struct PowerHourTask
{
    QString title;
    std::optional<QString> due; // short date in the user's locale
    QString source;             // "Velmo" or the reminder list's name

    bool operator==(const PowerHourTask &) const = default;
};

// One step of a plan: a task to do now, why it fits, and the model's guess
// of its minutes.
struct PowerHourItem
{
    QString title; // never empty
    QString why;
    std::optional<int> minutes;

    bool operator==(const PowerHourItem &) const = default;
};

// The model's answer: steps in its order and a short remark, possibly with
// no steps at all.
struct PowerHourPlan
{
    QList<PowerHourItem> items;
    std::optional<QString> note; // never empty when present

    bool operator==(const PowerHourPlan &) const = default;
};

// Why a plan request failed: the domain "PowerHour" for the request's own
// failures, another for what a transfer or provider reported.
struct PowerHourError
{
    static constexpr auto ownDomain = "PowerHour";

    QString domain;
    int code = 0;
    QString text;

    static PowerHourError own(int code, const QString &text) { return {QString::fromLatin1(ownDomain), code, text}; }
    bool operator==(const PowerHourError &) const = default;
};

// The text of a missing route: it depends on whether Cloud AI filters, and
// the demonstration account, which is signed in yet has no model, says so.
QString powerHourNoRouteText(bool cloudAI, bool demoAccount = false);

// The one line a sheet shows for a failure: the request's own text, or
// "Couldn't build a plan: " and what went wrong elsewhere.
QString powerHourErrorText(const PowerHourError &error);

// The tasks a plan is chosen from: own tasks, then reminders, each in
// stored order; due dates in the short date style of the current locale.
QList<PowerHourTask> powerHourTasks(const QList<UITask> &rows);

extern const QString powerHourSystemPrompt;

// The situation ("(unspecified)" when empty), the minutes and at most 40
// tasks, one line each.
QString powerHourUserPrompt(const QString &situation, int minutes, const QList<PowerHourTask> &tasks);

// The span from the first "{" to the last "}" of a reply, a code fence
// around it removed; none without such a span.
std::optional<QString> extractJSONObjectText(const QString &reply);

// An item from one object of the reply; none without a non-blank title.
std::optional<PowerHourItem> powerHourItemFromJSON(const QJsonObject &object);

// The plan in a reply; none when it holds no JSON object. Unusable items
// give an empty plan, not a failure.
std::optional<PowerHourPlan> parsePowerHourPlan(const QString &reply);

} // namespace velmo
