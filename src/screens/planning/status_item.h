#pragma once

#include "app_state/tasks/ui_task.h"
#include "extraction/ledgers/delegation.h"
#include "records/tasks/commitment.h"
#include "records/tasks/waiting_on.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

class AppState;

// One open item a status question may concern: a task or reminder, an open
// delegation or waiting-on, or an open commitment.
struct StatusItem
{
    enum class Kind { task, delegation, waiting, commitment };

    Kind kind = Kind::task;
    QString text;
    // Absent for tasks.
    std::optional<QString> who;
    // Kept for equality only: neither the model nor the sheet sees it.
    std::optional<QDateTime> when;
    // Gone quiet or overdue; never for tasks.
    bool stalled = false;

    bool operator==(const StatusItem &) const = default;

    // The model sees at most this many item lines.
    static constexpr qsizetype promptItemLimit = 40;

    // "task", "delegation", "waiting" or "commitment"; fromRawValue takes
    // exactly those.
    static QString rawValue(Kind kind);
    static std::optional<Kind> fromRawValue(const QString &raw);

    // The 33 words that are never topic words.
    static const QSet<QString> &stopWords();

    // Every open item of the state and the three ledgers right now: task rows,
    // then delegations, waiting-ons and commitments, each in stored order.
    static QList<StatusItem> gatherOpen(const AppState &state);
    // The same over given rows and ledgers at now.
    static QList<StatusItem> gather(const QList<UITask> &taskRows, const QList<Delegation> &delegations,
                                    const QList<WaitingOn> &waitingOns, const QList<Commitment> &commitments,
                                    const QDateTime &now);

    // The lower-cased letter-and-digit words of text of three characters or
    // more that are not stop words, in text order.
    static QStringList keywords(const QString &text);
    // The items whose text and person share a topic word with the question;
    // all of them when the question has none.
    static QList<StatusItem> matching(const QList<StatusItem> &items, const QString &question);
    // The question and the first forty items as the model's user prompt.
    static QString promptContext(const QString &question, const QList<StatusItem> &items);
};

size_t qHash(const StatusItem &item, size_t seed = 0);

} // namespace velmo
