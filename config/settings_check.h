#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The settings file checked as a whole, the way the program reads it: for `wavepost --check`, and for a
// reload that must not apply a file it would not read as written.
namespace wavepost {

// One thing the program reads otherwise than it is written, or passes over.
struct SettingsProblem
{
    // The key's section and name as the program knows them (or as the file writes them, for a key it does
    // not know). Both empty for the file as a whole; the key empty for a section or a line without a key.
    QString section;
    QString key;
    // The line it stands on, counted from 1; 0 when it is about no one line.
    int line = 0;
    QString text;
    // The program would refuse the value, read another in its place, or cannot use the file at all.
    // Otherwise only lines the program passes over are concerned, and the rest is read as written.
    bool unusable = false;

    // "[COM] Port (line 2): 32768 is out of range (1..32767)", "line 7: ...", or the text alone.
    QString toString() const;

    bool operator==(const SettingsProblem &) const = default;
};

// Every problem in the contents of a settings file, in the order of its lines; a missing password last.
// Never quotes the password's stored form, nor any value of a key the program does not know.
QList<SettingsProblem> checkSettingsContents(const QByteArray &contents);

// The same for the file at `iniPath`: a missing file is one problem (the defaults apply) besides those of
// no contents at all; a file that cannot be read is one problem that makes it unusable.
QList<SettingsProblem> checkSettingsFile(const QString &iniPath);

// True for what a first run meets (no settings file, no password stored yet), which the start deals with
// in its own way: the first-run dialog, or headless the end with status 2.
bool isFirstRun(const SettingsProblem &problem);

// True for the problem of a settings file that is not there at all.
bool isMissingFile(const SettingsProblem &problem);

// True when no problem makes the settings unusable.
bool settingsUsable(const QList<SettingsProblem> &problems);

// Why the serial line's settings ("4800,n,8,1") would be refused when the port is opened, or an empty
// text when they would not.
QString comSettingsFault(const QString &text);

} // namespace wavepost
