/*
 * Goes through a settings file line by line and lists where the program would read something other
 * than what is written. checkSettingsFile fetches the bytes and hands them to
 * checkSettingsContents, which first tests them as a whole and then feeds the parsed lines to a
 * Checker. A header line sets where the following keys stand, a key line is judged by that place,
 * and only a key that counts has its value examined. The values are taken by the same steps as in
 * the accessors of config/settings.cpp, so a change in how those read must be made here too.
 */
#include "config/settings_check.h"

#include "config/numbers.h"
#include "config/profile.h"
#include "config/settings.h"
#include "config/settings_schema.h"

#include <QDir>
#include <QFileInfo>

#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace wavepost {

namespace {

// isFirstRun and isMissingFile recognise these two problems by comparing texts, so a problem of
// either kind must be built from the constant and not from a copy of its wording.
const QString kNoSettingsFile = QStringLiteral("No settings file: every key has its default");
const QString kNoPasswordStored = QStringLiteral("no password is stored: the window asks for one at its start, "
                                                 "--headless ends with status 2 (store one with wavepost-passwd)");

} // namespace
namespace {

using namespace settingKeys;

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name or value as it can stand in one line of output: control characters written as \xNN.
QString printable(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // The ranges are the C0 controls, DEL and the C1 controls. All lie below 0xA0, so two hex
        // digits are enough: an escape character, 0x1B, comes out as \x1b.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            result += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

QString quoted(const QString &text)
{
    return u'"' + printable(text) + u'"';
}

QString latin1Name(const QByteArray &name)
{
    return printable(QString::fromLatin1(name));
}

// Returns the address of the schema's own constant, not of a copy. The checks further down tell
// keys apart by address, as in &key == &ServerPassword, and would fail on a copied SettingKey.
const SettingKey *schemaKey(const QString &section, const QString &name)
{
    for (const SettingKey *key : kAll) {
        if (sameName(key->sectionName(), section) && sameName(key->keyName(), name))
            return key;
    }
    return nullptr;
}

std::optional<QString> knownSection(const QString &section)
{
    for (const SettingKey *key : kAll) {
        if (sameName(key->sectionName(), section))
            return key->sectionName();
    }
    return std::nullopt;
}

// Text and boolean keys leave min and max at 0. A number key therefore needs two different bounds,
// or its value would not be checked as a number.
bool isNumberKey(const SettingKey &key)
{
    return key.min != key.max;
}

bool isBooleanKey(const SettingKey &key)
{
    return &key == &FlowControl || &key == &UseNetworkId;
}

// The window puts its own place back at every exit and corrects what it cannot use; nothing else reads it.
bool onlyTheWindowReads(const SettingKey &key)
{
    // Compared by section, so this covers State, Width, Height, X and Y alike, and a further key
    // of [Window] would be included without a change here.
    return key.sectionName() == QLatin1String(WindowState.section);
}

// What the program does with a number of the key outside its range.
QString outOfRangeConsequence(const SettingKey &key, qint32 value)
{
    if (&key == &ComPort)
        return QStringLiteral(": no serial port can be opened");
    if (&key == &ServerPort)
        return QStringLiteral(": no connection to Nexora can be made");
    if (&key == &NetworkId)
        return QStringLiteral(": with UseID True every radio frame is dropped");
    // State falls back to its default instead of the nearest bound: 7 is read as 0, not as 2.
    if (&key == &WindowState)
        return QStringLiteral("; read as %1").arg(key.defaultInt());
    // Retry Seconds, Width and Height are held to their range.
    return QStringLiteral("; read as %1").arg(qBound(key.min, qint64(value), key.max));
}

// Why no metrics file can be written into the folder a [Metrics] Folder value names, or an empty text.
QString metricsFolderFault(const QString &value)
{
    const QString folder = pathFromSetting(value);
    const QString consequence = QStringLiteral(": no metrics file is written");
    // Tested first, because QFileInfo would resolve a relative path against the current directory
    // and the answer would depend on where the check was started.
    if (!QDir::isAbsolutePath(folder))
        return quoted(value) + QStringLiteral(" is not an absolute path") + consequence;
    const QFileInfo info(folder);
    if (!info.exists())
        return quoted(value) + QStringLiteral(" does not exist") + consequence;
    if (!info.isDir())
        return quoted(value) + QStringLiteral(" is not a folder") + consequence;
    return {};
}

// The stored password as the options dialog and the password tool write it: 16 hexadecimal digits per
// 8-byte block. Anything else is a hand edit or a cut, which the program skips in part or deciphers into
// wrong bytes.
bool wellFormedStoredPassword(const QString &stored)
{
    // An empty text passes this test, so the caller must rule it out beforehand. Two blocks make
    // 32 digits; 24 digits are one and a half blocks and fail.
    if (stored.size() % 16 != 0)
        return false;
    for (const QChar c : stored) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// Carries what must be remembered from line to line: the current section, the names already met
// and whether a password was found. Lines must come in file order, since the first copy of a
// section or key wins; finish() follows once after the last line. One Checker serves one file.
class Checker
{
public:
    QList<SettingsProblem> problems;

    void line(const ProfileLine &line)
    {
        switch (line.kind) {
        case ProfileLine::Blank:
        case ProfileLine::Comment:
            return;
        case ProfileLine::Other:
            add({}, {}, line.number,
                QStringLiteral("neither a [section], a key=value nor a ;comment; ignored"), false);
            return;
        case ProfileLine::Header:
            header(line);
            return;
        case ProfileLine::Key:
            key(line);
            return;
        }
    }

    void finish()
    {
        // Still false when the key is absent, when its value is empty, and when it stands only in
        // a place whose keys are ignored, because value() alone sets the flag.
        if (!m_passwordStored)
            add(QString::fromLatin1(ServerPassword.section), QString::fromLatin1(ServerPassword.name), 0,
                kNoPasswordStored, true);
    }

private:
    // Decides what becomes of a key line. Keys are looked up in the schema only under FirstKnown;
    // the other three places make the program pass over them.
    enum class Place { BeforeSections, FirstKnown, FirstUnknown, SecondCopy };

    void add(const QString &section, const QString &keyName, int lineNumber, const QString &text, bool unusable)
    {
        problems.append(SettingsProblem{section, keyName, lineNumber, text, unusable});
    }

    void header(const ProfileLine &line)
    {
        const QString name = QString::fromLatin1(line.name);
        // Repeated keys are counted within one section, so Port in [COM] does not clash with a
        // Port in another section.
        m_keysSeen.clear();
        m_section = latin1Name(line.name);
        // Looked up before the schema is asked, so a repeated header becomes SecondCopy whether
        // the program knows the section or not. The raw name is compared and kept; the printable
        // form is for messages only.
        for (const QString &seen : std::as_const(m_sectionsSeen)) {
            if (sameName(seen, name)) {
                m_place = Place::SecondCopy;
                return;
            }
        }
        m_sectionsSeen.append(name);
        if (const auto known = knownSection(name)) {
            m_place = Place::FirstKnown;
            m_section = *known;
            return;
        }
        m_place = Place::FirstUnknown;
        add(m_section, {}, line.number, QStringLiteral("unknown section; its keys are ignored"), false);
    }

    void key(const ProfileLine &line)
    {
        const QString name = QString::fromLatin1(line.name);
        // Under FirstKnown m_section holds the schema's spelling, so "[com]" with "port" is found
        // and reported as [COM] Port.
        const SettingKey *known = m_place == Place::FirstKnown ? schemaKey(m_section, name) : nullptr;
        const QString shownName = known ? known->keyName() : latin1Name(line.name);
        switch (m_place) {
        case Place::BeforeSections:
            add({}, shownName, line.number, QStringLiteral("a key before any [section]; ignored"), false);
            return;
        case Place::SecondCopy:
            add(m_section, shownName, line.number,
                QStringLiteral("in a second [%1] section; ignored, only the first counts").arg(m_section), false);
            return;
        case Place::FirstUnknown:
            return; // said once for its section
        case Place::FirstKnown:
            break;
        }
        // Comes before the search for duplicates, so that several lines without a name are each
        // reported as nameless and not as copies of one another.
        if (name.isEmpty()) {
            add(m_section, {}, line.number, QStringLiteral("a key without a name; ignored"), false);
            return;
        }
        for (const QString &seen : std::as_const(m_keysSeen)) {
            if (sameName(seen, name)) {
                add(m_section, shownName, line.number,
                    QStringLiteral("a second %1 in [%2]; ignored, the first counts").arg(shownName, m_section),
                    false);
                return;
            }
        }
        // Noted whatever its value is. With "Port=" followed by "Port=5" the empty first line
        // counts, the default applies and the second line is reported as ignored.
        m_keysSeen.append(name);
        if (!known) {
            add(m_section, shownName, line.number, QStringLiteral("unknown key; ignored"), false);
            return;
        }
        value(*known, line);
    }

    // The value of a key the program reads, taken as its reader takes it.
    void value(const SettingKey &key, const ProfileLine &line)
    {
        // A bad window value is reported but leaves the file usable, since report() passes this
        // flag on as unusable.
        const bool relayReads = !onlyTheWindowReads(key);
        const auto report = [&](const QString &text) {
            add(key.sectionName(), key.keyName(), line.number, text, relayReads);
        };
        // Cut to the limit first, then at the NUL, then trimmed, in the order the readers follow.
        // A NUL beyond the limit is thus not mentioned: the program never gets to it.
        const QByteArray kept = line.value.left(ProfileReadLimit);
        const bool cut = line.value.size() > ProfileReadLimit;
        if (cut)
            report(QStringLiteral("the value is %1 characters long; only the first %2 are read")
                       .arg(line.value.size())
                       .arg(ProfileReadLimit));
        if (kept.contains('\0'))
            report(QStringLiteral("the value holds a NUL byte; only what stands before it is read"));
        const QString text = cutAtNul(QString::fromLatin1(kept));

        // Handled ahead of the test for an empty text, because an empty password must set the flag
        // to false for finish(). The messages here leave out the stored text itself.
        if (&key == &ServerPassword) {
            m_passwordStored = !text.isEmpty();
            // A cut value is damaged by the cut, which is said already.
            if (m_passwordStored && !cut && !wellFormedStoredPassword(text))
                report(QStringLiteral("the stored password is damaged (not groups of 16 hexadecimal digits); "
                                      "store it again"));
            return;
        }
        if (text.isEmpty())
            return; // the default
        if (&key == &MetricsFolder) {
            // The relay runs all the same: only the metrics file is missing.
            if (const QString fault = metricsFolderFault(text); !fault.isEmpty())
                add(key.sectionName(), key.keyName(), line.number, fault, false);
            return;
        }
        // ServerAddress matches none of these branches and passes without a remark.
        if (isNumberKey(key)) {
            number(key, text, report);
        } else if (isBooleanKey(key)) {
            boolean(text, report);
        } else if (&key == &ComSettings) {
            if (const QString fault = comSettingsFault(text); !fault.isEmpty())
                report(QStringLiteral("%1: %2; the serial port cannot be opened").arg(quoted(text), fault));
        }
    }

    template<typename Report>
    static void number(const SettingKey &key, const QString &text, const Report &report)
    {
        const QString range = QStringLiteral("%1..%2").arg(key.min).arg(key.max);
        std::optional<qint32> read;
        try {
            // The same two calls as in readSettingInt, so n is the number the program would work
            // with. An overflow leaves read empty and is reported with the default.
            read = narrowToInt32(leadingNumber(text));
        } catch (const std::overflow_error &) {
        }
        if (!read) {
            // The reader logs "<ERROR> GetSettingInt (Overflow)" and goes on with the default.
            report(QStringLiteral("%1 is out of range (%2); the program logs an error and uses the default %3")
                       .arg(printable(text), range, key.defaultText()));
            return;
        }
        const qint32 n = *read;
        const bool inRange = n >= key.min && n <= key.max;
        // Tells whether the text as a whole is a number, whereas n is only what the reader makes
        // of it. A fraction shows by differing from its rounded value, as 2.5 does from 2.
        const std::optional<double> written = numericValue(text);
        QString what;
        if (!written)
            what = QStringLiteral("%1 is not a number; read as %2").arg(quoted(text), QString::number(n));
        else if (*written != roundHalfEven(*written))
            what = QStringLiteral("%1 is not a whole number; read as %2").arg(printable(text), QString::number(n));
        if (what.isEmpty()) {
            if (inRange)
                return;
            // The number is added in brackets when the text is not its plain decimal form, so that
            // the reader of the message sees which value was compared with the range.
            const QString shown =
                text == QString::number(n) ? text : QStringLiteral("%1 (%2)").arg(printable(text), QString::number(n));
            what = QStringLiteral("%1 is out of range (%2)").arg(shown, range);
        } else if (!inRange) {
            what += QStringLiteral(", out of range (%1)").arg(range);
        }
        // Added to either kind of message. Retry Seconds=90000 gives "90000 is out of range
        // (0..86400); read as 86400".
        if (!inRange)
            what += outOfRangeConsequence(key, n);
        report(what);
    }

    template<typename Report>
    static void boolean(const QString &text, const Report &report)
    {
        // Lowercased as in readSettingBool. "yes" is reported although it does read as True,
        // because "off" would read as True just the same; only the four plain spellings pass in
        // silence.
        const QString lower = text.toLower();
        if (lower == u"true" || lower == u"false" || lower == u"1" || lower == u"0")
            return;
        report(QStringLiteral("%1 reads as True: only False and 0 read as False").arg(quoted(text)));
    }

    Place m_place = Place::BeforeSections;
    // The current section: the program's name for it when it knows it, else as written.
    QString m_section;
    QStringList m_sectionsSeen;
    QStringList m_keysSeen;
    bool m_passwordStored = false;
};

} // namespace

QString SettingsProblem::toString() const
{
    QString where;
    if (!section.isEmpty())
        where = u'[' + section + u']';
    if (!key.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + key;
    if (line > 0)
        where += where.isEmpty() ? QStringLiteral("line %1").arg(line) : QStringLiteral(" (line %1)").arg(line);
    return where.isEmpty() ? text : where + QStringLiteral(": ") + text;
}

QList<SettingsProblem> checkSettingsContents(const QByteArray &contents)
{
    // Contents refused as a whole yield this one problem, and no line is looked at.
    try {
        checkProfileContents(contents);
    } catch (const std::runtime_error &e) {
        return {SettingsProblem{{}, {}, 0, QString::fromUtf8(e.what()), true}};
    }
    Checker checker;
    for (const ProfileLine &line : profileLines(contents))
        checker.line(line);
    checker.finish();
    return checker.problems;
}

QList<SettingsProblem> checkSettingsFile(const QString &iniPath)
{
    std::optional<QByteArray> contents;
    try {
        contents = readProfileFile(iniPath);
    } catch (const std::runtime_error &e) {
        return {SettingsProblem{{}, {}, 0, QString::fromUtf8(e.what()), true}};
    }
    // An empty optional means there is no file; a file that exists but is empty takes this branch
    // and gets no remark about a missing file.
    if (contents)
        return checkSettingsContents(*contents);
    QList<SettingsProblem> problems{
        SettingsProblem{{}, {}, 0, kNoSettingsFile, false}};
    // Empty contents still run through finish(), which adds the missing password. A missing file
    // therefore gives two problems, and the second makes the settings unusable.
    problems += checkSettingsContents({});
    return problems;
}

bool isFirstRun(const SettingsProblem &problem)
{
    // The missing password is marked unusable, so settingsUsable() is false on a first run too. A
    // caller that wants to treat a first run differently has to ask here for each problem.
    return problem.line == 0 && (problem.text == kNoSettingsFile || problem.text == kNoPasswordStored);
}

bool isMissingFile(const SettingsProblem &problem)
{
    return problem.line == 0 && problem.section.isEmpty() && problem.text == kNoSettingsFile;
}

bool settingsUsable(const QList<SettingsProblem> &problems)
{
    // An empty list is usable, and so is one made up of ignored lines only.
    for (const SettingsProblem &problem : problems) {
        if (problem.unusable)
            return false;
    }
    return true;
}

QString comSettingsFault(const QString &text)
{
    // Checked from left to right, and only the first fault is returned. "4800,n,8" splits into
    // three parts and is refused before any of them is examined.
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return QStringLiteral("not the four parts baud,parity,data bits,stop bits");
    bool ok = false;
    // Read as 64 bits, so that a rate just above the 32-bit limit is still parsed and then refused
    // by the comparison.
    const qulonglong baud = parts[0].trimmed().toULongLong(&ok);
    if (!ok || baud == 0 || baud > qulonglong(std::numeric_limits<qint32>::max()))
        return QStringLiteral("the baud rate is not a whole number from 1 to 2147483647");
    static const QStringList parities = {QStringLiteral("n"), QStringLiteral("e"), QStringLiteral("o"),
                                         QStringLiteral("m"), QStringLiteral("s")};
    // Spaces and case do not matter here, so "4800, N,8,1" is accepted.
    if (!parities.contains(parts[1].trimmed().toLower()))
        return QStringLiteral("the parity is not n, e, o, m or s");
    static const QStringList dataBits = {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                         QStringLiteral("8")};
    if (!dataBits.contains(parts[2].trimmed()))
        return QStringLiteral("the data bits are not 5, 6, 7 or 8");
    // Compared as text, not as numbers: "1.5" passes, "1.50" and "2.0" do not.
    static const QStringList stopBits = {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
    if (!stopBits.contains(parts[3].trimmed()))
        return QStringLiteral("the stop bits are not 1, 1.5 or 2");
    return {};
}

} // namespace wavepost
