#pragma once

#include <QCache>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>

class QListWidget;

namespace wavepost {

// Makes the event log cheap to draw: the delegate below for its lines, and its background filled in
// bands of rows rather than in one piece (a fill of many rows at once is split over helper threads, and
// waiting for them cost the log more than the fill itself).
void installLogDrawing(QListWidget &list);

// Draws the event log's lines as the standard delegate does, at a fraction of its cost. The log repaints
// every visible line at each refresh (the newest line scrolls the others), and drawing a line's text was
// most of the log's work; so was measuring it at every layout of the list.
//
// - Size: every line is one line of text high, whatever it says, so the height is measured once per font;
//   the width is none of the line's own: lines fill the list's width, and what is longer ends in an
//   ellipsis rather than widening the list.
// - Text: plain Latin text is drawn without the shaping pass for complex scripts (no kerning).
// - Pixels: a plain line (not selected, no focus frame) seen a second time is drawn once into a picture
//   of its own, on the list's background, and copied from there while it stays in view. The picture is
//   exactly what the standard drawing puts on that background. Selected or focused lines, and any line
//   whose size, font, colours or state differ from the pictures', are drawn as usual.
class LogItemDelegate : public QStyledItemDelegate
{
public:
    explicit LogItemDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Pictures kept: a picture is of use only while its line is in view, so as many as lines fit in the
    // list and a few more (each about 30 KiB for a 545-pixel wide list), and never more than this.
    static constexpr int kMaxPictures = 96;
    // Pictures held now.
    qsizetype pictures() const { return m_pictures.size(); }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // What a picture depends on besides the line's text.
    struct Look
    {
        QSize size;
        qreal pixelRatio = 1;
        QFont font;
        qint64 palette = 0;
        QStyle::State state;
        bool operator==(const Look &other) const
        {
            return size == other.size && pixelRatio == other.pixelRatio && font == other.font
                   && palette == other.palette && state == other.state;
        }
    };

    mutable QFont m_font;
    mutable int m_height = -1;
    mutable Look m_look;
    mutable QCache<QString, QPixmap> m_pictures{kMaxPictures};
    // Lines drawn once without a picture, so that a line painted only once never costs one.
    mutable QSet<QString> m_seen;
};

} // namespace wavepost
