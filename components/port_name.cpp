/*
 * Maps a port number to a device path in three layers: the link path is built first, then kept or
 * replaced by the system's own name, then followed for display.
 */
#include "components/port_name.h"

#include "components/component_error.h"

#include <QDir>
#include <QFileInfo>

namespace wavepost {

QString serialPortLink(qint16 port, const QString &programFolder)
{
    // Checked ahead of the platform split, so both other functions inherit the throw on every
    // system and port - 1 below never goes negative.
    if (port < 1)
        throw ComponentError(QStringLiteral("Invalid port number"));
#ifdef Q_OS_WIN
    Q_UNUSED(programFolder);
    return {};
#else
    if (programFolder.isEmpty())
        return {};
    return QDir(programFolder).filePath(QStringLiteral("ports/com%1").arg(port));
#endif
}

QString serialDeviceName(qint16 port, const QString &programFolder)
{
    const QString link = serialPortLink(port, programFolder);
    if (!link.isEmpty()) {
        const QFileInfo info(link);
        // exists() follows the link and is false for a dangling one; isSymLink() still catches
        // that case.
        if (info.exists() || info.isSymLink())
            return link;
    }
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

QString describeSerialDevice(qint16 port, const QString &programFolder)
{
    const QString device = serialDeviceName(port, programFolder);
    const QFileInfo info(device);
    if (!info.isSymLink())
        return device;
    const QString target = info.symLinkTarget();
    QString text = device + QStringLiteral(" -> ") + target;
    // A dangling link has no final device; one that leads through /dev/serial/by-id/... names it.
    const QString final = info.canonicalFilePath();
    // With com1 pointing straight at /dev/ttyUSB0, both values match and the device is not printed
    // twice.
    if (!final.isEmpty() && final != target)
        text += QStringLiteral(" -> ") + final;
    return text;
}

} // namespace wavepost
