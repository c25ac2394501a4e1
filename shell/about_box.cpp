/*
 * Builds a fixed-size box with a painted picture, a title, a disclaimer and an OK button. The
 * constructor creates and places the widgets, then fills in the texts. Besides boxes with an owner
 * there can be one shared box without an owner, the backdrop, which is created on first demand,
 * reused while it exists and destroyed on request. A box without an owner is centred on the screen
 * when it is shown.
 */
#include "shell/about_box.h"

#include "shell/box_layout.h"
#include "shell/twips.h"
#include "wavepost_version.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>

namespace wavepost {
namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// A plain widget paints its Window colour only with autoFillBackground on. The parent owns the
// line and deletes it.
QWidget *solidLine(QWidget *parent, const QColor &colour, const QRect &place)
{
    auto *line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setGeometry(place);
    return line;
}

} // namespace

// Positions follow the given size, while pen widths and the dot at the tip stay fixed in pixels.
QPixmap AboutBox::picture(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(QColor(0xE8, 0xEE, 0xF6));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal w = size.width();
    const qreal h = size.height();
    const QPointF top(w / 2, h * 0.22);

    // Lattice mast: two legs, cross braces.
    QPen steel(QColor(0x30, 0x3A, 0x48), 1.6);
    p.setPen(steel);
    const QPointF leftFoot(w * 0.30, h * 0.94);
    const QPointF rightFoot(w * 0.70, h * 0.94);
    p.drawLine(top, leftFoot);
    p.drawLine(top, rightFoot);
    steel.setWidthF(0.9);
    p.setPen(steel);
    for (int i = 1; i <= 4; ++i) {
        // The share of the way from the tip down to the feet: 0.2, 0.4, 0.6 and 0.8. Each level
        // gets a horizontal brace, and all but the lowest a diagonal from the left leg to the next
        // level on the right leg.
        const qreal t = i / 5.0;
        const QPointF l = top + (leftFoot - top) * t;
        const QPointF r = top + (rightFoot - top) * t;
        p.drawLine(l, r);
        if (i < 4) {
            const qreal t2 = (i + 1) / 5.0;
            p.drawLine(l, top + (rightFoot - top) * t2);
        }
    }

    // Waves on both sides of the tip.
    QPen wave(QColor(0xC0, 0x20, 0x20), 1.4);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = w * 0.10 * i;
        const QRectF arc(top.x() - r, top.y() - r, 2 * r, 2 * r);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // arc runs from -40 to 40 degrees, right of the tip; the next runs from 140 to 220, left
        // of it.
        p.drawArc(arc, -40 * 16, 80 * 16);
        p.drawArc(arc, 140 * 16, 80 * 16);
    }
    p.setBrush(QColor(0xC0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(top, 2.2, 2.2);
    return pixmap;
}

AboutBox::AboutBox(QWidget *owner)
    : QDialog(owner)
{
    setUpFixedDialog(*this, 5730, 2520);

    pictureLabel = new QLabel(this);
    pictureLabel->setFrameShape(QFrame::Box);
    pictureLabel->setLineWidth(1);
    pictureLabel->setGeometry(twipsRect(120, 120, 705, 855));
    pictureLabel->setAlignment(Qt::AlignCenter);
    // The picture is made to fit inside the frame, so the frame and the geometry must be set
    // before this.
    pictureLabel->setPixmap(picture(pictureLabel->contentsRect().size()));

    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);

    titleLabel = new QLabel(this);
    // The automatic format could take a text for markup; plain text also keeps the line breaks.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    titleLabel->setPalette(black);
    titleLabel->setGeometry(twipsRect(1050, 120, 3885, 840));

    // The etched separator: a grey line with a white one under it.
    solidLine(this, QColor(0x80, 0x80, 0x80), QRect(twipsToPixels(90), twipsToPixels(1365),
                                                    twipsToPixels(5654 - 90), 1));
    // Both lines end at 5654 twips, because each width is that edge less the line's own left side.
    solidLine(this, Qt::white, QRect(twipsToPixels(105), twipsToPixels(1380), twipsToPixels(5654 - 105), 2));

    disclaimerLabel = new QLabel(this);
    disclaimerLabel->setTextFormat(Qt::PlainText);
    disclaimerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    disclaimerLabel->setPalette(black);
    disclaimerLabel->setGeometry(twipsRect(255, 1545, 3870, 825));

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(twipsRect(4245, 1545, 1260, 345));
    okButton->setAutoDefault(false);
    okButton->setDefault(true);
    // Esc ends the box through reject(), the same as OK: OK is both the default and the cancel button.
    connect(okButton, &QPushButton::clicked, this, &AboutBox::okClicked);

    // Must come after both labels exist, since it sets their texts.
    onLoad();
}

// The numbers are written without padding: 1, 2 and 3 give "Version 1.2 Build 3". The doubled line
// break leaves an empty line before the subtitle.
QString AboutBox::titleText()
{
    return QString::fromLatin1(kProductTitle) + QStringLiteral(" Version ") + QString::number(kVersionMajor)
           + QLatin1Char('.') + QString::number(kVersionMinor) + QStringLiteral(" Build ")
           + QString::number(kVersionRevision) + kLineBreak + kLineBreak
           + QStringLiteral("Halcyon Interface to Radio Network");
}

QString AboutBox::disclaimerText()
{
    return QStringLiteral("Designed by the Wavepost developers") + kLineBreak
           + QStringLiteral("Copyright (C) 2026 Wavepost developers") + kLineBreak
           + QStringLiteral("web: https://wavepost.example.org") + kLineBreak
           + QStringLiteral("email: support@wavepost.example.org");
}

void AboutBox::onLoad()
{
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kProductTitle));
    titleLabel->setText(titleText());
    disclaimerLabel->setText(disclaimerText());
    QWidget::update();
}

// Returns without waiting for the box to be closed. A second call shows the same box again.
AboutBox *AboutBox::showBackdrop()
{
    if (!s_backdrop)
        s_backdrop = new AboutBox(nullptr);
    s_backdrop->show();
    return s_backdrop.data();
}

void AboutBox::removeBackdrop()
{
    if (!s_backdrop)
        return;
    s_backdrop->hide();
    // The pointer is not reset here, so it has to become null by itself when the box dies; the
    // tests of s_backdrop in this class rely on that.
    delete s_backdrop.data();
}

// Null while no backdrop exists; it does not create one.
AboutBox *AboutBox::backdrop()
{
    return s_backdrop.data();
}

void AboutBox::okClicked()
{
    accept();
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. They are left out so that a box the user has moved keeps its place.
void AboutBox::showEvent(QShowEvent *event)
{
    // Without an owner there is nothing to centre on but the screen.
    if (!parentWidget() && !event->spontaneous())
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

} // namespace wavepost
