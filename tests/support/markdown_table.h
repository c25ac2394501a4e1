#pragma once

// The rows of a table in a Markdown file (the README's tables that tests hold the program to): the table
// whose header line starts with `header`, each row split into its cells. Cell 0 is what stands before the
// first bar, so a row's first column is cell 1.
#include <QString>
#include <QStringList>

#include <QList>

namespace wavepost {

inline QList<QStringList> markdownTableRows(const QString &text, const QString &header)
{
    QList<QStringList> rows;
    bool inTable = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(header)) {
            inTable = true;
            continue;
        }
        if (!inTable || line.startsWith(QLatin1String("| ---")))
            continue;
        if (!line.startsWith(u'|'))
            break;
        rows.append(line.split(u'|'));
    }
    return rows;
}

} // namespace wavepost
