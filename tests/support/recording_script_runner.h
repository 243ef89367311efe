#pragma once

#include "platform/script_runner.h"

#include <QMutex>
#include <QStringList>

#include <functional>

namespace velmo::test {

// A script runner that records every source and answers what the test set
// (success with empty output by default). A hook runs with each script, for
// example to write the outbound message the Messages app would write. Safe to
// call from any thread.
class RecordingScriptRunner final : public ScriptRunner
{
public:
    void setOutcome(Outcome outcome);
    void setOnRun(std::function<void(const QString &source)> hook);
    QStringList scripts() const;

    Outcome run(const QString &source) override;

private:
    mutable QMutex m_mutex;
    Outcome m_outcome = Success{};
    std::function<void(const QString &)> m_onRun;
    QStringList m_scripts;
};

} // namespace velmo::test
