#pragma once

#include <QUrl>

namespace velmo::test {

// A loopback port that refuses connections for as long as this lives: it is
// bound but never listened on, so no other process can take it. A port merely
// freed after a probe can be taken in between by a fake server of another
// test process, which then answers what should have been refused.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>
    QUrl url() const;

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace velmo::test
