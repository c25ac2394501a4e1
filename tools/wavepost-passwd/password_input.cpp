/*
 * Fetches one password as raw bytes from standard input; decoding and trimming are left to the
 * caller. A terminal is prompted twice with echo off and the entries compared, while other input
 * gives up its first line. Both paths share one line reader and report failure by throwing. The
 * saved terminal settings are global so that the signal handler can reach them too.
 */
#include "password_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace wavepost::passwd {
namespace {

termios g_savedTerminal = {};
volatile sig_atomic_t g_echoOff = 0;

// An interrupted prompt must not leave the terminal without echo.
void restoreAndExit(int signalNumber)
{
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    // A handler may use only async-signal-safe calls, hence write() and _exit() instead of stdio
    // and exit(). SIGINT, number 2, ends with status 130.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(128 + signalNumber);
}

void writeText(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// One line from the descriptor, without its line end. Returns false at end of input before any byte.
bool readLine(int fd, QByteArray &line)
{
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        // Reading single bytes leaves what follows the line end unread for the next call.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
        if (n == 0)
            break;
        // An empty line still counts as input: a lone "\n" returns true with nothing in the line.
        any = true;
        if (c == '\n')
            break;
        // Tested after the line end, so 1024 bytes and "\n" pass; a 1025th byte throws, even a
        // '\r' that would be dropped below.
        if (line.size() >= PasswordInput::MaxLineBytes)
            throw std::runtime_error("the password line is longer than "
                                     + std::to_string(PasswordInput::MaxLineBytes) + " bytes");
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return any;
}

// Echo off for as long as it lives, and back on however the prompt ends.
class EchoOff
{
public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
            throw std::runtime_error(std::string("cannot read the terminal's settings: ") + std::strerror(errno));
        struct sigaction action = {};
        action.sa_handler = restoreAndExit;
        sigemptyset(&action.sa_mask);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            ::sigaction(s, &action, nullptr);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes Enter, so the next prompt starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            throw std::runtime_error(std::string("cannot turn the terminal's echo off: ") + std::strerror(errno));
        g_echoOff = 1;
    }
    ~EchoOff()
    {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
};

} // namespace

QByteArray PasswordInput::read()
{
    return ::isatty(STDIN_FILENO) ? readFromTerminal() : readFromPipe();
}

QByteArray PasswordInput::readFromTerminal()
{
    // Must outlive both prompts; a throw below restores echo through its destructor.
    EchoOff echoOff;
    QByteArray first;
    QByteArray second;
    writeText("New server password: ");
    if (!readLine(STDIN_FILENO, first))
        throw std::runtime_error("no password entered");
    writeText("Once more: ");
    if (!readLine(STDIN_FILENO, second))
        throw std::runtime_error("no password entered");
    // Raw bytes are compared before trimming, so "abc" and "abc " differ.
    if (first != second)
        throw std::runtime_error("the two entries differ; nothing was stored");
    return first;
}

QByteArray PasswordInput::readFromPipe()
{
    QByteArray line;
    if (!readLine(STDIN_FILENO, line))
        throw std::runtime_error("standard input is empty; give the password on its first line");
    return line;
}

} // namespace wavepost::passwd
