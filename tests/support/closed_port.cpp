/*
 * Reserves a loopback TCP port by binding a socket to port 0, so the kernel picks a free port, and
 * reading back the chosen port with getsockname. Because listen is never called, connections are
 * refused until the destructor closes the socket.
 */
#include "closed_port.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::test {

ClosedPort::ClosedPort()
{
    // SOCK_CLOEXEC keeps child processes started by tests from inheriting the socket and holding
    // the port.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("ClosedPort: cannot bind a loopback port");
    m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    ::close(m_socket);
}

QUrl ClosedPort::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

} // namespace velmo::test
