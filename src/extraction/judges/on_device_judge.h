#pragma once

#include "extraction/judges/extracted_action.h"
#include "extraction/judges/gen_action.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

// The per-message judgment prompt the on-device judge, the cloud judge and
// the situation summary share. An absent or empty userName reads "the user".
QString buildJudgmentPrompt(const QString &text, const std::optional<QString> &sender, const QStringList &context,
                            const std::optional<QString> &userName);

// Judges one trimmed text with the on-device model. A failed request falls
// back to the keyword verdict and is counted; a prompt too long for the
// model's context window is asked once more without the history.
QCoro::Task<ExtractedAction> judgeOnDevice(QString text, std::optional<QString> sender, QStringList context,
                                           std::optional<QString> userName);

// The verdict from the model's generated value; text is the whole judged
// text, for reading dates and guessing the category.
ExtractedAction actionFromGenerated(const GenAction &generated, const QString &text);

// Counts one failed on-device judgment. The first failure of the process is
// kept, logged and reported once; later ones are only counted. Any thread.
void recordOnDeviceFailure(const QString &error);

// The failures counted since the process started, and the first one's
// description (its first 300 characters). Any thread.
struct OnDeviceFailures
{
    qint64 count = 0;
    std::optional<QString> firstError;
};
OnDeviceFailures onDeviceFailures();
// Forgets the failures, so that each test starts from none.
void resetOnDeviceFailuresForTesting();

} // namespace velmo
