#pragma once

#include "ai/cloud_call.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velmo {

// One thread unit for triage: the caller's identifier and the unit's text.
using TriageUnit = QPair<qint64, QString>;

inline constexpr auto triageStage = "triage";
inline constexpr qint64 triageMaxTokens = 200;
inline constexpr std::chrono::milliseconds triageTimeout{30000};

// The instructions sent to the triage model.
QString triageSystemPrompt();

// "Messages:", one numbered line per unit (line feeds made spaces), an empty
// line and the closing instruction.
QString buildTriagePrompt(const QList<TriageUnit> &units);

// The ids at the 1-based positions listed between the first "[" and the last
// "]" of the reply; positions out of range are ignored.
QSet<qint64> parseNoiseNumbers(const QString &reply, const QList<qint64> &ids);

// Asks a cheap model which units are pure noise on route: the model proxy,
// or the user's own key when it is Anthropic's. Every problem (no route,
// budget refusal, failed call, status other than 200, unreadable answer)
// drops nothing.
QCoro::Task<QSet<qint64>> triageNoiseUnits(QList<TriageUnit> units, CloudRoute route);

} // namespace velmo
