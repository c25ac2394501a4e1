#pragma once

#include <QString>
#include <QStringView>

namespace wavepost {

// The text without leading and trailing spaces. Only spaces count as blanks: tabs and the like stay.
inline QString trimSpaces(const QString &text)
{
    QStringView view(text);
    while (view.startsWith(u' '))
        view = view.sliced(1);
    while (view.endsWith(u' '))
        view.chop(1);
    return view.toString();
}

} // namespace wavepost
