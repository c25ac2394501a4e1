#pragma once

// A reader of Prometheus's text exposition format, written apart from the program's writer: every sample
// by its name and labels, and every format error it meets, so that a test can both compare values and
// see that the text is well formed.
#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace wavepost::metrics {

struct Exposition
{
    // "name{label=\"value\",...}" (labels sorted, values unescaped and quoted again plainly) -> value.
    QMap<QString, double> samples;
    // Family name -> its TYPE and HELP.
    QMap<QString, QString> types;
    QMap<QString, QString> helps;
    // What does not follow the format; empty for a well-formed text.
    QStringList errors;

    std::optional<double> value(const QString &key) const
    {
        const auto it = samples.constFind(key);
        return it == samples.cend() ? std::nullopt : std::optional<double>(*it);
    }
};

// A sample's key as Exposition holds it: the labels as name/value pairs, in any order.
inline QString sampleKey(const QString &name, QList<std::pair<QString, QString>> labels = {})
{
    std::sort(labels.begin(), labels.end());
    if (labels.isEmpty())
        return name;
    QStringList parts;
    for (const auto &[label, value] : labels)
        parts << label + QStringLiteral("=\"") + value + u'"';
    return name + u'{' + parts.join(u',') + u'}';
}

// Reads `{a="x",b="y\"z"}` from `at` (just after the name); false on a malformed set.
inline bool readLabels(const QString &line, qsizetype &at, QList<std::pair<QString, QString>> &labels)
{
    static const QRegularExpression labelName(QStringLiteral("\\G([a-zA-Z_][a-zA-Z0-9_]*)=\""));
    ++at; // '{'
    while (at < line.size() && line.at(at) != u'}') {
        const QRegularExpressionMatch m = labelName.match(line, at);
        if (!m.hasMatch())
            return false;
        at += m.capturedLength();
        QString value;
        for (;;) {
            if (at >= line.size())
                return false;
            const QChar c = line.at(at++);
            if (c == u'"')
                break;
            if (c != u'\\') {
                value += c;
                continue;
            }
            if (at >= line.size())
                return false;
            const QChar e = line.at(at++);
            if (e == u'n')
                value += u'\n';
            else if (e == u'\\' || e == u'"')
                value += e;
            else
                return false;
        }
        labels.append({m.captured(1), value});
        if (at < line.size() && line.at(at) == u',')
            ++at;
    }
    if (at >= line.size())
        return false;
    ++at; // '}'
    return true;
}

inline Exposition parseExposition(const QByteArray &text)
{
    static const QRegularExpression metricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*"));
    static const QRegularExpression comment(QStringLiteral("^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*)$"));
    Exposition out;
    if (!text.endsWith('\n'))
        out.errors << QStringLiteral("the text does not end with a line feed");
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    lines.removeLast(); // what follows the last line feed
    QSet<QString> seenSamplesOf;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString where = QStringLiteral("line %1 \"%2\": ").arg(i + 1).arg(line);
        if (line.startsWith(u'#')) {
            const QRegularExpressionMatch m = comment.match(line);
            if (!m.hasMatch())
                continue; // a plain comment
            const QString family = m.captured(2);
            if (seenSamplesOf.contains(family))
                out.errors << where + QStringLiteral("HELP or TYPE after the family's samples");
            QMap<QString, QString> &into = m.captured(1) == u"HELP" ? out.helps : out.types;
            if (into.contains(family))
                out.errors << where + QStringLiteral("a second ") + m.captured(1);
            into.insert(family, m.captured(3));
            continue;
        }
        const QRegularExpressionMatch name = metricName.match(line);
        if (!name.hasMatch()) {
            out.errors << where + QStringLiteral("no metric name");
            continue;
        }
        qsizetype at = name.capturedLength();
        QList<std::pair<QString, QString>> labels;
        if (at < line.size() && line.at(at) == u'{' && !readLabels(line, at, labels)) {
            out.errors << where + QStringLiteral("malformed labels");
            continue;
        }
        const QStringList rest = line.mid(at).split(u' ', Qt::SkipEmptyParts);
        bool ok = false;
        const double value = rest.value(0).toDouble(&ok);
        if (!line.mid(at).startsWith(u' ') || !ok || rest.size() > 2) {
            out.errors << where + QStringLiteral("no value");
            continue;
        }
        const QString key = sampleKey(name.captured(0), labels);
        if (out.samples.contains(key))
            out.errors << where + QStringLiteral("a second sample ") + key;
        out.samples.insert(key, value);
        seenSamplesOf.insert(name.captured(0));
    }
    return out;
}

} // namespace wavepost::metrics
