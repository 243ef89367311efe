#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// Cuts one message into its task clauses ("pick up the dry cleaning and then
// call the roofer"), in message order, so each can be judged on its own. A
// message that does not split into at least two task clauses comes back whole
// (trimmed); a blank one gives no pieces.
QStringList splitCompoundTask(const QString &text);

} // namespace velmo
