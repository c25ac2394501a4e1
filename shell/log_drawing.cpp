#include "shell/log_drawing.h"

#include <QEvent>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>

namespace wavepost {

namespace {

// The states that change how a line is drawn and that every line in view shares.
constexpr QStyle::State kSharedStates = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Window;
// A line in one of these states is drawn as usual.
constexpr QStyle::State kOwnStates = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;

constexpr qsizetype kMaxSeen = 4 * LogItemDelegate::kMaxPictures;

// Fewer rows than the raster engine hands to its helper threads (96).
constexpr int kBandRows = 64;

// Fills the list's viewport with its background before the list draws, as the viewport's own background
// fill would, band by band.
class BandedBackground : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *viewport = static_cast<QWidget *>(watched);
        QPainter painter(viewport);
        const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
        for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) {
            for (int top = rect.top(); top <= rect.bottom(); top += kBandRows)
                painter.fillRect(QRect(rect.left(), top, rect.width(), qMin(kBandRows, rect.bottom() + 1 - top)), brush);
        }
        return false; // the list draws its lines next
    }
};

} // namespace

void installLogDrawing(QListWidget &list)
{
    list.setItemDelegate(new LogItemDelegate(&list));
    QWidget *viewport = list.viewport();
    viewport->setAutoFillBackground(false);
    viewport->installEventFilter(new BandedBackground(viewport));
}

LogItemDelegate::LogItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (m_height < 0 || option.font != m_font) {
        m_height = QStyledItemDelegate::sizeHint(option, index).height();
        m_font = option.font;
    }
    return QSize(0, m_height);
}

void LogItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setStyleStrategy(QFont::PreferNoShaping);
}

void LogItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (option.state & kOwnStates || option.rect.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const Look look{option.rect.size(), painter->device()->devicePixelRatio(), option.font,
                    option.palette.cacheKey(), option.state & kSharedStates};
    if (!(look == m_look)) {
        m_pictures.clear();
        m_seen.clear();
        m_look = look;
    }
    const int inView = painter->device()->height() / look.size.height() + 4;
    if (m_pictures.maxCost() != qMin(inView, kMaxPictures))
        m_pictures.setMaxCost(qMin(inView, kMaxPictures));
    const QString text = index.data(Qt::DisplayRole).toString();
    if (const QPixmap *picture = m_pictures.object(text)) {
        painter->drawPixmap(option.rect.topLeft(), *picture);
        return;
    }
    if (!m_seen.contains(text)) {
        if (m_seen.size() >= kMaxSeen)
            m_seen.clear();
        m_seen.insert(text);
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The list's viewport is filled with the Base colour before its lines are drawn; the picture starts
    // from the same, so copying it gives the very pixels the drawing would.
    auto picture = std::make_unique<QPixmap>(look.size * look.pixelRatio);
    picture->setDevicePixelRatio(look.pixelRatio);
    picture->fill(option.palette.color(QPalette::Base));
    {
        QPainter onPicture(picture.get());
        QStyleOptionViewItem at(option);
        at.rect = QRect(QPoint(0, 0), look.size);
        QStyledItemDelegate::paint(&onPicture, at, index);
    }
    painter->drawPixmap(option.rect.topLeft(), *picture);
    m_pictures.insert(text, picture.release());
    m_seen.remove(text);
}

} // namespace wavepost
