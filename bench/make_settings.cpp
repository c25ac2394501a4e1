// Writes a wavepost.ini with a stored (enciphered) password, for running the program by hand against
// nexora-sim or for the benchmarks: make_settings <program folder> <server port> <password> [com port]
// The program folder must hold libsealbox32.so; the settings file is written there.
#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.size() > 5) {
        std::fprintf(stderr, "usage: make_settings <program folder> <server port> <password> [com port]\n");
        return 2;
    }
    using namespace wavepost;
    const QString folder = QDir(args[1]).absolutePath();
    appSettings.iniPath = QDir(folder).filePath(QStringLiteral("wavepost.ini"));
    setSealboxFolder(folder);
    writeSetting(settingKeys::ComPort, args.value(4, QStringLiteral("1")));
    writeSetting(settingKeys::FlowControl, QStringLiteral("False"));
    writeSetting(settingKeys::ServerAddress, QStringLiteral("127.0.0.1"));
    writeSetting(settingKeys::ServerPort, args[2]);
    writePassword(settingKeys::ServerPassword, args[3]);
    // Read back through the program's own code: a password that cannot be read back is no password.
    if (readPassword(settingKeys::ServerPassword) != args[3].trimmed()) {
        std::fprintf(stderr, "make_settings: the password could not be stored in %s\n",
                     qPrintable(appSettings.iniPath));
        return 1;
    }
    return 0;
}
