#include "shell/about_box.h"

#include "shell/box_layout.h"
#include "core/twips.h"
#include "wavepost_version.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>

namespace wavepost {
namespace {

const QString kLineBreak = QStringLiteral("\r\n");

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

QPixmap frmAbout::picture(const QSize &size)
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
        p.drawArc(arc, -40 * 16, 80 * 16);
        p.drawArc(arc, 140 * 16, 80 * 16);
    }
    p.setBrush(QColor(0xC0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(top, 2.2, 2.2);
    return pixmap;
}

frmAbout::frmAbout(QWidget *owner)
    : QDialog(owner)
{
    setUpFixedDialog(*this, 5730, 2520);

    Image1 = new QLabel(this);
    Image1->setFrameShape(QFrame::Box);
    Image1->setLineWidth(1);
    Image1->setGeometry(twipsRect(120, 120, 705, 855));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(picture(Image1->contentsRect().size()));

    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);

    lblTitle = new QLabel(this);
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTitle->setPalette(black);
    lblTitle->setGeometry(twipsRect(1050, 120, 3885, 840));

    // The etched separator: a grey line with a white one under it.
    solidLine(this, QColor(0x80, 0x80, 0x80), QRect(twipsToPixels(90), twipsToPixels(1365),
                                                    twipsToPixels(5654 - 90), 1));
    solidLine(this, Qt::white, QRect(twipsToPixels(105), twipsToPixels(1380), twipsToPixels(5654 - 105), 2));

    lblDisclaimer = new QLabel(this);
    lblDisclaimer->setTextFormat(Qt::PlainText);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDisclaimer->setPalette(black);
    lblDisclaimer->setGeometry(twipsRect(255, 1545, 3870, 825));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setGeometry(twipsRect(4245, 1545, 1260, 345));
    cmdOK->setAutoDefault(false);
    cmdOK->setDefault(true);
    // Esc ends the box through reject(), the same as OK: OK is both the default and the cancel button.
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    Form_Load();
}

QString frmAbout::titleText()
{
    return QString::fromLatin1(kProductTitle) + QStringLiteral(" Version ") + QString::number(kVersionMajor)
           + QLatin1Char('.') + QString::number(kVersionMinor) + QStringLiteral(" Build ")
           + QString::number(kVersionRevision) + kLineBreak + kLineBreak
           + QStringLiteral("Halcyon Interface to Radio Network");
}

QString frmAbout::disclaimerText()
{
    return QStringLiteral("Designed by the Wavepost developers") + kLineBreak
           + QStringLiteral("Copyright (C) 2026 Wavepost developers") + kLineBreak
           + QStringLiteral("web: https://wavepost.example.org") + kLineBreak
           + QStringLiteral("email: support@wavepost.example.org");
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kProductTitle));
    lblTitle->setText(titleText());
    lblDisclaimer->setText(disclaimerText());
    QWidget::update();
}

frmAbout *frmAbout::showBackdrop()
{
    if (!s_backdrop)
        s_backdrop = new frmAbout(nullptr);
    s_backdrop->show();
    return s_backdrop.data();
}

void frmAbout::removeBackdrop()
{
    if (!s_backdrop)
        return;
    s_backdrop->hide();
    delete s_backdrop.data();
}

frmAbout *frmAbout::backdrop()
{
    return s_backdrop.data();
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::showEvent(QShowEvent *event)
{
    // Without an owner there is nothing to centre on but the screen.
    if (!parentWidget() && !event->spontaneous())
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

} // namespace wavepost
