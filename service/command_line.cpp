/*
 * Turns the program's arguments into one CommandLine and builds the texts for --help and
 * --version. The parser prints nothing and starts nothing: it walks the arguments once, gathers
 * flags and only then chooses the action, so options may come in any order. A faulty argument ends
 * the walk at once with an error for the caller to report. Both usage texts wrap the same block of
 * common options in lines of their own.
 */
#include "service/command_line.h"

#include "wavepost_version.h"

#include <QDir>

namespace wavepost {

namespace {

const QString kFolderOption = QStringLiteral("--folder");

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    bool help = false;
    bool version = false;
    bool check = false;
    bool folderGiven = false;
    // Returns a copy of the result, so `headless` or a folder read before the fault stays set
    // beside the error.
    const auto fail = [&result](const QString &error) {
        result.action = CommandLine::Action::Error;
        result.error = error;
        return result;
    };

    // The first fault wins over options already seen: `--help --bogus` ends in Error, not Help.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"-h" || argument == u"--help") {
            help = true;
        } else if (argument == u"--version") {
            version = true;
        } else if (argument == u"--check") {
            check = true;
        } else if (argument == u"--headless") {
            result.headless = true;
        } else if (argument == kFolderOption || argument.startsWith(kFolderOption + u'=')) {
            QString value;
            if (argument == kFolderOption) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("--folder needs a folder"));
                // Takes the next argument whatever it looks like and steps over it: right after
                // `--folder`, `--check` is a folder name, not an option.
                value = arguments.at(++i);
            } else {
                value = argument.mid(kFolderOption.size() + 1);
            }
            if (folderGiven)
                return fail(QStringLiteral("--folder is given twice"));
            // Refused because an empty name would resolve to the current folder below, while an
            // empty `folder` in the result means the program's own.
            if (value.isEmpty())
                return fail(QStringLiteral("--folder needs a folder"));
            folderGiven = true;
            result.folder = QDir::cleanPath(QDir::current().absoluteFilePath(value));
        } else if (argument.startsWith(u'-')) {
            return fail(QStringLiteral("unknown option '%1'").arg(argument));
        } else {
            return fail(QStringLiteral("unexpected argument '%1'").arg(argument));
        }
    }

    // Flags given together rank help, version, check. The clash of --check and --headless is
    // looked at only after the first two, so `--help --check --headless` still gives Help. With
    // none of the three set, the action stays Run.
    if (help)
        result.action = CommandLine::Action::Help;
    else if (version)
        result.action = CommandLine::Action::Version;
    else if (check && result.headless)
        return fail(QStringLiteral("--check and --headless do not go together"));
    else if (check)
        result.action = CommandLine::Action::Check;
    return result;
}

namespace {

// The options both programs take, after their own lines.
const char kCommonOptions[] =
    "  --folder DIR  the folder of the settings file wavepost.ini and the port links ports/comN\n"
    "                (default: the program's own folder); the cipher library is always the one\n"
    "                beside the program\n"
    "  --check       read the settings file as the program would, print every problem in it, one a\n"
    "                line, and end: 0 the settings are usable, 1 they are not; nothing is started,\n"
    "                written or locked\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "\n";

} // namespace

QString usageText()
{
    // The first part ends without a blank line so that --headless and the common options read as
    // one list. The exit codes are typed out in the text and must be kept equal to the header's
    // constants.
    return QStringLiteral(
               "Usage: wavepost [--headless] [--folder DIR]\n"
               "       wavepost --check [--folder DIR]\n"
               "       wavepost --help | --version\n"
               "Relays frames between a radio modem on a serial port and the Nexora server, and logs every event\n"
               "in its window and on standard output.\n"
               "\n"
               "  --headless    no window and no display server: the log goes to standard output only and\n"
               "                nothing waits for a person (for a service; see wavepost.service)\n")
        + QLatin1StringView(kCommonOptions)
        + QStringLiteral(
            "Exit status: 0 ended normally or by SIGTERM/SIGINT; 1 --check found the settings unusable; 2 a\n"
            "wrong option, or no stored password with --headless (store one with wavepost-passwd); 3 another\n"
            "copy is running on the same folder.\n");
}

QString serviceUsageText()
{
    return QStringLiteral(
               "Usage: wavepost-service [--folder DIR]\n"
               "       wavepost-service --check [--folder DIR]\n"
               "       wavepost-service --help | --version\n"
               "Relays frames between a radio modem on a serial port and the Nexora server without a window,\n"
               "and logs every event on standard output: Wavepost as a service (see wavepost.service).\n"
               "It links no window toolkit; wavepost --headless does the same where the window is installed.\n"
               "\n")
        + QLatin1StringView(kCommonOptions)
        + QStringLiteral(
            "Exit status: 0 ended normally or by SIGTERM/SIGINT; 1 --check found the settings unusable; 2 a\n"
            "wrong option, or no stored password (store one with wavepost-passwd); 3 another copy is running\n"
            "on the same folder.\n");
}

QString versionText()
{
    // Each arg() fills the lowest-numbered marker left, so the calls must stay in the order major,
    // minor, revision.
    return QStringLiteral("wavepost %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

} // namespace wavepost
