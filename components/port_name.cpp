#include "components/port_name.h"

#include "components/component_error.h"

#include <QDir>
#include <QFileInfo>

namespace wavepost {

QString serialDeviceName(qint16 port, const QString &programFolder)
{
    if (port < 1)
        throw ComponentError(QStringLiteral("Invalid port number"));
#ifdef Q_OS_WIN
    Q_UNUSED(programFolder);
    return QStringLiteral("COM%1").arg(port);
#else
    if (!programFolder.isEmpty()) {
        const QString link = QDir(programFolder).filePath(QStringLiteral("ports/com%1").arg(port));
        const QFileInfo info(link);
        if (info.exists() || info.isSymLink())
            return link;
    }
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

} // namespace wavepost
