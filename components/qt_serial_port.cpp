#include "components/qt_serial_port.h"

#include "components/port_name.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <limits>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/ioctl.h>
#endif

namespace wavepost {
namespace {

// Bounds the receive buffer between two polls; past it the device is simply not read until the program
// catches up, so nothing is lost and memory stays bounded.
constexpr qint64 kReadBufferLimit = 1 << 20;
constexpr qint64 kWriteQueueLimit = 1 << 20;
// A poll moves at most this many chunks from the device, so a flooding device cannot hold the poll.
constexpr int kMaxPumpRounds = 64;

const QString kNotOpen = QStringLiteral("Port is not open");

} // namespace

QtSerialPort::QtSerialPort(const QString &programFolder)
    : m_programFolder(programFolder)
{
    m_port.setReadBufferSize(kReadBufferLimit);
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError error) { onError(error); });
    QObject::connect(&m_port, &QIODevice::bytesWritten, &m_port, [this](qint64) {
        // With its queue empty at this report, QSerialPort stops writing: the device is ours again.
        if (m_port.bytesToWrite() == 0)
            m_portWriting = false;
        reportBytesWritten();
    });
}

QtSerialPort::~QtSerialPort()
{
    QObject::disconnect(&m_port, nullptr, nullptr, nullptr);
    if (m_port.isOpen())
        m_port.close();
}

QString QtSerialPort::folder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

QString QtSerialPort::deviceName() const
{
    return serialDeviceName(m_commPort, folder());
}

QString QtSerialPort::deviceDescription() const
{
    return describeSerialDevice(m_commPort, folder());
}

bool QtSerialPort::portOpen() const
{
    return m_port.isOpen() && !m_lostPending;
}

void QtSerialPort::setPortOpen(bool open)
{
    if (open) {
        this->open(false);
        return;
    }
    endOpening();
    if (m_port.isOpen()) {
        m_discarded += m_port.bytesToWrite();
        m_port.close();
    }
}

void QtSerialPort::reopenPort()
{
    open(true);
}

void QtSerialPort::endOpening()
{
    // Whatever was held for the old opening goes with it.
    m_discarded += m_held.size();
    m_held.clear();
    m_portWriting = false;
    // An explicit open or close supersedes a loss not yet reported.
    if (m_lostPending) {
        m_lostPending = false;
        m_discarded += m_port.bytesToWrite();
        m_port.close();
    }
}

void QtSerialPort::open(bool sameDevice)
{
    endOpening();
    if (m_port.isOpen())
        throw ComponentError(QStringLiteral("Port already open"));
    // A link that is briefly missing (rewritten, its device replugged) must not hand the number to
    // /dev/ttyS<n-1>: the port would count as working while the modem's frames never reach it.
    const QString link = serialPortLink(m_commPort, folder());
    const QString name = sameDevice && m_linkedPort == m_commPort ? link : deviceName();
    // Remembered before the attempt, so that retries after a failed opening keep to the link too.
    m_linkedPort = !link.isEmpty() && name == link ? m_commPort : 0;
    m_openedDevice = name;
    m_port.setPortName(name);
    // The line is set up after the device is open, so a setting the device refuses gets its own message.
    if (!m_port.open(QIODevice::ReadWrite))
        throw ComponentError(m_port.errorString());
    try {
        guardDevice();
        applyLine(m_line);
        applyFlowControl();
    } catch (...) {
        m_port.close();
        throw;
    }
    m_port.clearError();
}

void QtSerialPort::guardDevice()
{
#ifdef Q_OS_UNIX
    // Qt takes the terminal's exclusive mode (TIOCEXCL), which only a close gives back: a process that is
    // killed leaves it behind, and a pseudo-terminal keeps it while its other side stays open, so the next
    // start would find its own port busy for good. The device is guarded instead by a lock that the
    // kernel drops with its holder, on the device itself, so another relay on the same port (the window
    // beside the service) is still refused.
    const int fd = int(m_port.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        throw ComponentError(QString::fromLocal8Bit(std::strerror(error)));
    }
    ::ioctl(fd, TIOCNXCL);
#endif
}

void QtSerialPort::fail(const QString &what)
{
    const QString description = m_port.errorString();
    m_port.clearError();
    throw ComponentError(what + QStringLiteral(": ") + description);
}

bool QtSerialPort::isPseudoTerminal() const
{
#ifdef Q_OS_LINUX
    return QFileInfo(m_port.portName()).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
#else
    return false;
#endif
}

void QtSerialPort::applyLine(const LineSettings &line)
{
    // A pseudo-terminal has no line: it carries every byte whatever the settings, and some kernels refuse
    // parity or fewer data bits on it. Only a real device's refusal is a failure.
    const bool strict = !isPseudoTerminal();
    const auto check = [&](bool ok, const QString &what) {
        if (ok)
            return;
        if (strict)
            fail(what);
        m_port.clearError();
    };
    check(m_port.setBaudRate(line.baud), QStringLiteral("Cannot set baud rate %1").arg(line.baud));
    check(m_port.setParity(line.parity), QStringLiteral("Cannot set parity"));
    check(m_port.setDataBits(line.dataBits), QStringLiteral("Cannot set data bits"));
    check(m_port.setStopBits(line.stopBits), QStringLiteral("Cannot set stop bits"));
}

void QtSerialPort::applyFlowControl()
{
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (m_handshaking == 1)
        flow = QSerialPort::SoftwareControl;
    else if (m_handshaking == 2)
        flow = QSerialPort::HardwareControl;
    // A pseudo-terminal or an adapter without handshake lines cannot take every flow control; the line
    // still carries data, so that is no failure.
    if (!m_port.setFlowControl(flow))
        m_port.clearError();
}

void QtSerialPort::setCommPort(qint16 port)
{
    if (portOpen())
        throw ComponentError(QStringLiteral("Port already open"));
    m_commPort = port;
}

QtSerialPort::LineSettings QtSerialPort::parseSettings(const QString &text)
{
    const auto invalid = [&text]() {
        return ComponentError(QStringLiteral("Invalid port settings \"%1\" (expected baud,parity,data,stop)")
                                  .arg(text));
    };
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        throw invalid();

    LineSettings line;
    bool ok = false;
    const qulonglong baud = parts[0].trimmed().toULongLong(&ok);
    if (!ok || baud == 0 || baud > qulonglong(std::numeric_limits<qint32>::max()))
        throw invalid();
    line.baud = qint32(baud);

    const QString parity = parts[1].trimmed().toLower();
    if (parity == QLatin1String("n"))
        line.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("e"))
        line.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("o"))
        line.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("m"))
        line.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("s"))
        line.parity = QSerialPort::SpaceParity;
    else
        throw invalid();

    const QString data = parts[2].trimmed();
    if (data == QLatin1String("5"))
        line.dataBits = QSerialPort::Data5;
    else if (data == QLatin1String("6"))
        line.dataBits = QSerialPort::Data6;
    else if (data == QLatin1String("7"))
        line.dataBits = QSerialPort::Data7;
    else if (data == QLatin1String("8"))
        line.dataBits = QSerialPort::Data8;
    else
        throw invalid();

    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        line.stopBits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5"))
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2"))
        line.stopBits = QSerialPort::TwoStop;
    else
        throw invalid();
    return line;
}

void QtSerialPort::setSettings(const QString &settings)
{
    const LineSettings line = parseSettings(settings);
    if (portOpen())
        applyLine(line);
    m_line = line;
    m_settings = settings;
}

void QtSerialPort::setHandshaking(int handshaking)
{
    if (handshaking < 0 || handshaking > 2)
        throw ComponentError(QStringLiteral("Invalid handshaking %1").arg(handshaking));
    m_handshaking = handshaking;
    if (portOpen())
        applyFlowControl();
}

void QtSerialPort::pump()
{
    for (int round = 0; round < kMaxPumpRounds && m_port.isOpen() && !m_lostPending; ++round) {
        if (!m_port.waitForReadyRead(0))
            break;
    }
    // A poll that found nothing leaves a time-out error behind; it means nothing.
    if (m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
}

int QtSerialPort::inBufferCount()
{
    if (!portOpen())
        return 0;
    pump();
    if (m_lostPending) {
        handleLost();
        return 0;
    }
    return int(qMin<qint64>(m_port.bytesAvailable(), std::numeric_limits<int>::max()));
}

QByteArray QtSerialPort::input()
{
    if (!portOpen())
        throw ComponentError(kNotOpen);
    pump();
    // Bytes read before the device went away are still handed over.
    QByteArray bytes = m_port.readAll();
    if (m_lostPending)
        handleLost();
    return bytes;
}

void QtSerialPort::output(const QByteArray &bytes)
{
    if (!portOpen())
        throw ComponentError(kNotOpen);
    if (bytes.isEmpty())
        return;
    // A modem slower than the server keeps its queue here; past the bound a whole frame is refused
    // rather than memory growing without end or a frame going out cut.
    if (bytesToWrite() + bytes.size() > kWriteQueueLimit)
        throw ComponentError(QStringLiteral("Output buffer full"));
    if (m_holding) {
        m_held.append(bytes);
        return;
    }
    // A failure here refuses the bytes: the caller counts them as never sent, not as discarded.
    send(bytes.constData(), bytes.size());
}

void QtSerialPort::holdOutput()
{
    m_holding = true;
}

void QtSerialPort::releaseOutput()
{
    m_holding = false;
    if (m_held.isEmpty())
        return;
    // Emptied whatever happens below; resize keeps the capacity for the next arrival.
    const auto emptied = qScopeGuard([this] { m_held.resize(0); });
    if (!portOpen()) {
        m_discarded += m_held.size();
        return;
    }
    try {
        send(m_held.constData(), m_held.size());
    } catch (...) {
        // These were taken by output(): what of them did not go out is discarded.
        m_discarded += m_unsent;
        throw;
    }
}

void QtSerialPort::send(const char *data, qsizetype size)
{
    // Bytes behind a queue must wait their turn; with nothing queued they go to the device now, without
    // a turn of the event loop for QSerialPort's write notifier. Not while QSerialPort is still writing
    // (its queue handed over, its report still to come): its notifier may already have been found ready
    // in this turn, and a device we fill meanwhile would refuse its next write, which QSerialPort takes
    // for a device that went away.
    qsizetype done = 0;
    if (!m_portWriting && m_port.bytesToWrite() == 0)
        done = writeNow(data, size);
    // No flush for the rest: a full device queue would fail the write as if the device were gone.
    // QSerialPort sends its queue as soon as the device takes more.
    if (done < size) {
        m_portWriting = true;
        if (m_port.write(data + done, size - done) != size - done) {
            m_unsent = size - done;
            fail(QStringLiteral("Write failed"));
        }
    }
    if (m_lostPending)
        handleLost();
}

qsizetype QtSerialPort::writeNow(const char *data, qsizetype size)
{
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // The port is open non-blocking. A full device (EAGAIN) leaves the rest to the queue; so does a
    // failure, which QSerialPort's own write then meets and reports through errorOccurred.
    const int fd = int(m_port.handle());
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            break;
    }
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
    return done;
}

qint64 QtSerialPort::bytesToWrite() const
{
    return portOpen() ? m_port.bytesToWrite() + m_held.size() : 0;
}

qint64 QtSerialPort::bytesDiscarded() const
{
    return m_discarded;
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A read that fails on a port the system said was readable means the device is gone (a USB adapter
    // pulled, a pseudo-terminal's other side closed). Left open, it would fail again at every turn.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!m_port.isOpen() || m_lostPending)
        return;
    // This runs inside QSerialPort's own notification code, so the port is closed and the loss reported
    // from the event loop (or from the next poll, whichever comes first), never from here.
    m_lostPending = true;
    QMetaObject::invokeMethod(&m_port, [this]() { handleLost(); }, Qt::QueuedConnection);
}

void QtSerialPort::handleLost()
{
    if (!m_lostPending)
        return;
    m_lostPending = false;
    m_discarded += m_held.size() + m_port.bytesToWrite();
    m_held.clear();
    m_portWriting = false;
    m_port.close();
    m_port.clearError();
    reportLost();
}

} // namespace wavepost
