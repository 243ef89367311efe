#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmo {

// SIGTERM, SIGINT and SIGHUP end the program the way a quit does, so the
// clean-exit step runs: the handler only writes to a pipe, and the event loop
// reads it and calls QCoreApplication::quit().
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace velmo
