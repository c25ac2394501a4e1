// The journal levels an operator filters on, as the README's table and the manual page show them: every
// example line sits at the level the program gives it, and the manual page lists the README's lines.
#include "service/journal_priority.h"
#include "support/markdown_table.h"
#include "support/printers.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace wavepost {
namespace {

using Levels = QMap<QString, QStringList>; // "err", "warning", ... -> the example lines

QString readSource(const char *relativePath)
{
    QFile file(QStringLiteral(WAVEPOST_SOURCE_DIR "/") + QLatin1String(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The README's table "| `journalctl -p` | shows | lines such as |": the level in the first cell, the
// example lines in backquotes in the third.
Levels readmeLevels(const QString &readme)
{
    Levels levels;
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (const QStringList &cells : markdownTableRows(readme, QStringLiteral("| `journalctl -p` |"))) {
        QStringList examples;
        for (const QRegularExpressionMatch &match : quoted.globalMatch(cells.value(3)))
            examples << match.captured(1);
        levels.insert(cells.value(1).trimmed().remove(u'`'), examples);
    }
    return levels;
}

// The manual page's list: ".TP", ".B <level>", a sentence, then the example lines between .EX and .EE.
Levels manPageLevels(const QString &roff)
{
    Levels levels;
    static const QRegularExpression levelLine(QStringLiteral("^\\.B (err|warning|notice|info)$"));
    QString level;
    bool inExample = false;
    QString previous;
    for (QString line : roff.split(u'\n')) {
        if (previous == QLatin1String(".TP")) {
            const QRegularExpressionMatch match = levelLine.match(line);
            level = match.hasMatch() ? match.captured(1) : QString();
        }
        previous = line;
        if (line == QLatin1String(".EX")) {
            inExample = !level.isEmpty();
        } else if (line == QLatin1String(".EE")) {
            inExample = false;
        } else if (inExample) {
            levels[level] << line.replace(QLatin1String("\\-"), QLatin1String("-"));
        }
    }
    return levels;
}

LogPriority priorityNamed(const QString &level)
{
    if (level == u"err")
        return LogPriority::Error;
    if (level == u"warning")
        return LogPriority::Warning;
    if (level == u"notice")
        return LogPriority::Notice;
    return LogPriority::Info;
}

TEST(JournalLevelsTest, EveryExampleInTheReadmeTableHasTheLevelTheProgramGivesIt)
{
    const Levels levels = readmeLevels(readSource("README.md"));
    ASSERT_EQ(levels.keys(), (QStringList{"err", "info", "notice", "warning"})) << "the README's table of levels";
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString() << " shows no example line";
        for (const QString &example : it.value()) {
            EXPECT_EQ(int(logLinePriority(example.toUtf8())), int(priorityNamed(it.key())))
                << "README: `" << example.toStdString() << "` under " << it.key().toStdString();
        }
    }
}

TEST(JournalLevelsTest, TheManualPageListsTheReadmeLinesUnderTheSameLevels)
{
    const Levels readme = readmeLevels(readSource("README.md"));
    const Levels manPage = manPageLevels(readSource("packaging/man/service.roff"));
    ASSERT_FALSE(readme.isEmpty());
    EXPECT_EQ(manPage.keys(), readme.keys());
    for (auto it = readme.begin(); it != readme.end(); ++it) {
        EXPECT_EQ(manPage.value(it.key()).join(u'\n').toStdString(), it.value().join(u'\n').toStdString())
            << "the lines under " << it.key().toStdString() << " in packaging/man/service.roff and README.md";
    }
}

// The README's example of "journalctl -u wavepost -p warning" shows only lines that the filter lets through.
TEST(JournalLevelsTest, TheReadmeWarningExampleShowsOnlyWarningsAndErrors)
{
    const QString readme = readSource("README.md");
    const qsizetype start = readme.indexOf(QLatin1String("$ journalctl -u wavepost -p warning\n"));
    ASSERT_GE(start, 0) << "the README's example of journalctl -p warning";
    const QString block = readme.mid(start, readme.indexOf(QLatin1String("```"), start) - start);
    // "Dec 17 14:20:07 site1 wavepost[812]: 2026/12/17 14:20:07 <text>": the tag, then the program's stamp.
    static const QRegularExpression journalLine(
        QStringLiteral("^\\w{3} \\d\\d \\d\\d:\\d\\d:\\d\\d \\S+ wavepost\\[\\d+\\]: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (.+)$"));
    int shown = 0;
    for (const QString &line : block.split(u'\n').mid(1)) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = journalLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << "not a journal line of the unit's tag: " << line.toStdString();
        EXPECT_LE(int(logLinePriority(match.captured(1).toUtf8())), int(LogPriority::Warning)) << line.toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 0);
}

} // namespace
} // namespace wavepost
