#include "platform/application_network.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QThread>

#include <utility>

namespace velmo {

namespace {

QList<QPointer<QNetworkAccessManager>> &liveManagers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

// Runs first in ~QCoreApplication. Deleting a manager stops its network
// thread, which still needs events delivered to free what it holds.
void deleteManagers()
{
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(liveManagers(), {});
    for (const QPointer<QNetworkAccessManager> &manager : managers)
        delete manager.data();
}

} // namespace

QNetworkAccessManager &ApplicationNetwork::manager()
{
    QCoreApplication *const application = QCoreApplication::instance();
    Q_ASSERT(application && QThread::currentThread() == application->thread());
    if (!m_manager) {
        if (liveManagers().isEmpty())
            qAddPostRoutine(deleteManagers);
        m_manager = new QNetworkAccessManager(application);
        liveManagers().append(m_manager);
    }
    return *m_manager;
}

} // namespace velmo
