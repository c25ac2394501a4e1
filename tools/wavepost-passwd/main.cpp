// wavepost-passwd: stores the Nexora server password in a Wavepost settings file, enciphered exactly as the
// program's options dialog stores it. The password comes from standard input or a prompt without echo,
// never from the command line, and only the [Server] Password key of the file is written.
#include "password_input.h"

#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace {

using namespace wavepost;

// The options dialog's password box takes this many typed characters; a longer stored one is kept whole.
constexpr qsizetype DialogPasswordLength = 10;

const char Usage[] =
    "Usage: wavepost-passwd SETTINGS_FILE\n"
    "       wavepost-passwd --folder DIR      (the settings file DIR/wavepost.ini, as wavepost --folder DIR)\n"
    "Stores the Nexora server password in SETTINGS_FILE (the wavepost.ini beside the program, or in the\n"
    "folder the program is given with --folder), enciphered as the program's options dialog stores it. Only\n"
    "the [Server] Password key is written; a new file is created readable by its owner only, and an existing\n"
    "one keeps its owner, group and mode.\n"
    "\n"
    "The password is asked for twice without echo when standard input is a terminal, else read from the\n"
    "first line of standard input; blanks before and after it are dropped:\n"
    "  wavepost-passwd /opt/wavepost/wavepost.ini\n"
    "  printf '%s\\n' \"$PASSWORD\" | wavepost-passwd /opt/wavepost/wavepost.ini\n"
    "  sudo -u wavepost wavepost-passwd --folder /var/lib/wavepost\n"
    "It is never taken from the command line, where other users could read it.\n";

void printError(const QString &text)
{
    std::fprintf(stderr, "wavepost-passwd: %s\n", text.toLocal8Bit().constData());
}

// The cipher library beside the tool, as installed; in the build tree, where the tool lies apart from the
// program, the one this build made. Never a folder named on the command line or found elsewhere: the
// library is code that runs with the caller's rights.
QString libraryFolder()
{
    const QString own = QCoreApplication::applicationDirPath();
    const QString buildTools = QFileInfo(QStringLiteral(WAVEPOST_BUILD_TOOLS_DIR)).canonicalFilePath();
    if (!buildTools.isEmpty() && QFileInfo(own).canonicalFilePath() == buildTools)
        return QStringLiteral(WAVEPOST_BUILD_BIN_DIR);
    return own;
}

int run(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("-h")) || arguments.contains(QStringLiteral("--help"))) {
        std::fputs(Usage, stdout);
        return 0;
    }
    // The settings file by its path, or by its folder as the program takes it.
    const QString folderOption = QStringLiteral("--folder");
    QString settingsPath;
    std::optional<QString> folder;
    if (arguments.size() == 2 && arguments.first() == folderOption)
        folder = arguments.at(1);
    else if (arguments.size() == 1 && arguments.first().startsWith(folderOption + u'='))
        folder = arguments.first().mid(folderOption.size() + 1);
    else if (arguments.size() == 1 && !arguments.first().startsWith(u'-'))
        settingsPath = arguments.first();

    if (folder) {
        if (folder->isEmpty() || !QFileInfo(*folder).isDir()) {
            printError(QStringLiteral("the folder %1 does not exist").arg(*folder));
            return 1;
        }
        settingsPath = QDir(*folder).filePath(QStringLiteral("wavepost.ini"));
    } else if (settingsPath.isEmpty()) {
        printError(arguments.size() > 1
                       ? QStringLiteral("one settings file or --folder DIR only; the password is read from standard "
                                        "input, never from the command line")
                       : QStringLiteral("give the settings file, e.g. /opt/wavepost/wavepost.ini, or --folder DIR"));
        std::fputs(Usage, stderr);
        return 2;
    }

    const QFileInfo file(settingsPath);
    if (file.isDir()) {
        printError(QStringLiteral("%1 is a folder; give the settings file in it, e.g. %2")
                       .arg(file.filePath(), QDir(file.filePath()).filePath(QStringLiteral("wavepost.ini"))));
        return 2;
    }
    if (!file.dir().exists()) {
        printError(QStringLiteral("the folder %1 does not exist").arg(file.dir().path()));
        return 1;
    }

    QString password;
    try {
        password = trimSpaces(QString::fromLocal8Bit(passwd::PasswordInput().read()));
    } catch (const std::exception &e) {
        printError(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    if (password.isEmpty()) {
        printError(QStringLiteral("the password is empty; nothing was stored (the program would ask for one "
                                  "at its next start)"));
        return 1;
    }
    for (const QChar c : password) {
        if (c.unicode() > 0xFF) {
            printError(QStringLiteral("the password holds a character that the settings file cannot store "
                                      "(only ISO 8859-1 characters can be stored); nothing was stored"));
            return 1;
        }
    }
    if (password.size() > MaxStoredPasswordLength) {
        printError(QStringLiteral("the password is longer than %1 characters, more than the settings file can "
                                  "give back; nothing was stored")
                       .arg(MaxStoredPasswordLength));
        return 1;
    }

    // The program's own procedures report through the event log; here every line is a failure.
    QStringList errors;
    setEventLogHook([&errors](const QString &line) { errors << line; });
    setSealboxFolder(libraryFolder());
    appSettings.iniPath = file.absoluteFilePath();

    // The writer logs why it failed, a write the system refuses included; reading the value back shows
    // that what was stored is what the program will read.
    const bool stored = writePassword(settingKeys::ServerPassword, password)
                        && errors.isEmpty()
                        && readPassword(settingKeys::ServerPassword) == password;
    setEventLogHook(nullptr);
    for (const QString &line : std::as_const(errors))
        printError(line);
    if (!stored) {
        printError(QStringLiteral("the password was not stored in %1").arg(appSettings.iniPath));
        return 1;
    }
    std::printf("wavepost-passwd: password stored in %s\n", appSettings.iniPath.toLocal8Bit().constData());
    if (password.size() > DialogPasswordLength)
        printError(QStringLiteral("note: the options dialog shows this password whole and keeps it when confirmed, "
                                  "but a password typed there takes at most %1 characters")
                       .arg(DialogPasswordLength));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return run(arguments);
}
