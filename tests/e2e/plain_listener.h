#pragma once

// A listening socket on 127.0.0.1 without Qt in between, for tests that decide themselves when the
// server side accepts and reads.
#include "support/wait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QtGlobal>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavepost::e2e {

class PlainListener
{
public:
    // `backlog` 0 lets the system hold one completed connection that nobody accepted.
    explicit PlainListener(int backlog)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_fd, backlog) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~PlainListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainListener(const PlainListener &) = delete;
    PlainListener &operator=(const PlainListener &) = delete;

    int fd() const { return m_fd; }
    // 0 when the socket could not listen.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// A listener whose accept queue is full: the system drops every further SYN, so a connect to it gets no
// answer at all, until the queue is drained.
class SilentListener
{
public:
    ~SilentListener()
    {
        for (const int fd : m_accepted)
            ::close(fd);
    }

    quint16 port() const { return m_listener.port(); }

    // Fills the accept queue; true once the system holds a connection there that nobody accepted, so
    // that the next SYN is dropped.
    bool fill()
    {
        m_filler = std::make_unique<QTcpSocket>();
        m_filler->connectToHost(QHostAddress::LocalHost, port());
        return waitUntil([&] { return m_filler->state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // From now on every connection is accepted at once; the times (on `clock`) of those that are not the
    // filler are recorded.
    void drain(const QElapsedTimer &clock)
    {
        m_notifier = std::make_unique<QSocketNotifier>(m_listener.fd(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, &clock] {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_listener.fd(), reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_accepted.push_back(fd);
            if (ntohs(peer.sin_port) != m_filler->localPort())
                acceptedAtMs.push_back(clock.elapsed());
        });
    }

    std::vector<qint64> acceptedAtMs;

private:
    PlainListener m_listener{0};
    std::unique_ptr<QTcpSocket> m_filler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<int> m_accepted;
};

} // namespace wavepost::e2e
