#pragma once

#include <QPointer>

class QNetworkAccessManager;

namespace velmo {

// A network manager kept for the program's whole life and made on first use
// (main thread only). It is deleted as QCoreApplication starts to close,
// while Qt still delivers events. As a plain child of the application it
// would go later, after event delivery has stopped for every thread: its
// network thread could then no longer delete the transfers it was still
// tearing down, and they would leak.
class ApplicationNetwork
{
public:
    QNetworkAccessManager &manager();

private:
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace velmo
