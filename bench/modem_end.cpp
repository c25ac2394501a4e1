#include "bench/modem_end.h"

#include "bench/bench_frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace wavepost::bench {

ModemEnd::ModemEnd(QObject *parent)
    : QObject(parent)
    , m_decoder([this](const FrameDecoder &d) { acceptFrame(d); })
{
}

ModemEnd::~ModemEnd()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    if (!m_link.isEmpty())
        QFile::remove(m_link);
}

bool ModemEnd::open(const QString &linkPath)
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return false;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Raw from the start, so nothing written before the relay opens the port is echoed or mapped. The
    // slave stays open here, so the master never reads a hang-up while the relay restarts.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);

    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    QFile::remove(linkPath);
    if (!QFile::link(QString::fromLocal8Bit(name), linkPath))
        return false;
    m_link = linkPath;

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { readMaster(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { writeMaster(); });
    return true;
}

void ModemEnd::send(const QByteArray &bytes)
{
    if (m_outDone == m_out.size()) {
        m_out.resize(0);
        m_outDone = 0;
    }
    m_out += bytes;
    writeMaster();
}

void ModemEnd::writeMaster()
{
    while (m_outDone < m_out.size()) {
        const ssize_t n = ::write(m_master, m_out.constData() + m_outDone, size_t(m_out.size() - m_outDone));
        if (n > 0) {
            m_outDone += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // full for now (EAGAIN): the write notifier brings us back
    }
    m_writeNotifier->setEnabled(m_outDone < m_out.size());
}

void ModemEnd::readMaster()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_readNs = nowNs();
            m_decoder.feed(QByteArray::fromRawData(buffer, qsizetype(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

void ModemEnd::acceptFrame(const FrameDecoder &decoder)
{
    const QByteArray &decoded = decoder.DecodedFrame();
    if (decoded.size() < 4 || decoder.Oversized())
        return;
    if (decoder.CrcRegister() != 0) {
        ++m_badFrames;
        return;
    }
    if (onData)
        onData(decoded.first(decoded.size() - 2), m_readNs);
}

} // namespace wavepost::bench
