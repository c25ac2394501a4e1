#pragma once

#include <QByteArray>

namespace wavepost::passwd {

// Reads the new password: from the terminal with echo off, asked twice, when standard input is one; else
// the first line of standard input. Never from the command line, where other users could see it. Throws
// std::runtime_error with a description when no password can be read or the two entries differ.
class PasswordInput
{
public:
    // Longer input is refused rather than cut, so that what is stored is what was given.
    static constexpr qsizetype MaxLineBytes = 1024;

    QByteArray read();

private:
    QByteArray readFromTerminal();
    QByteArray readFromPipe();
};

} // namespace wavepost::passwd
