/*
 * Lays out the statistics dialog once and then keeps its contents current. The constructor builds
 * the labels, the chart and the buttons but puts no figures in them. refresh() does that, first
 * from showEvent() and then on each tick of refreshTimer, until hideEvent() stops it. The counts
 * and the history are held by reference and the link state is fetched through a callback, so each
 * reading takes the values of that moment.
 */
#include "shell/statistics_box.h"

#include "shell/box_layout.h"
#include "shell/traffic_chart.h"
#include "shell/twips.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavepost {
namespace {

// A twip is 1/1440 inch: at 96 dpi, 15 to the pixel, the buttons come to 81 by 23 pixels.
constexpr int kButtonWidthTwips = 1215;
constexpr int kButtonHeightTwips = 345;

QLabel *addLine(QVBoxLayout &layout, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Whatever the text holds is shown literally, never interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    // A person may want to copy one count out of the box.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout.addWidget(label);
    return label;
}

QLabel *addHeading(QVBoxLayout &layout, QWidget *parent, const QString &text)
{
    auto *heading = new QLabel(text, parent);
    // Starts from the label's own font, so that only the weight changes.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout.addSpacing(twipsToPixels(60));
    layout.addWidget(heading);
    return heading;
}

// Sets the text; the same text again redraws nothing.
void setText(QLabel &label, const QString &text)
{
    if (label.text() != text)
        label.setText(text);
}

} // namespace

StatisticsBox::StatisticsBox(const RelayStatistics &statistics, const TrafficHistory &traffic,
                             std::function<LinkState()> linkState, QWidget *owner)
    : QDialog(owner)
    , m_statistics(statistics)
    , m_traffic(traffic)
    , m_linkState(std::move(linkState))
{
    setUpFixedDialog(*this, 0, 0);
    setWindowTitle(QStringLiteral("Statistics"));
    // The options dialog's 8-point font: everything fits on a small screen.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto *layout = new QVBoxLayout(this);
    // As large as what it shows, growing with the numbers rather than cutting them off.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const int margin = twipsToPixels(120);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(twipsToPixels(45));

    addHeading(*layout, this, QStringLiteral("Frames"));
    modemFramesLabel = addLine(*layout, this);
    serverFramesLabel = addLine(*layout, this);
    addHeading(*layout, this, QStringLiteral("Links"));
    linkLabel = addLine(*layout, this);
    connectionsLabel = addLine(*layout, this);
    uptimeLabel = addLine(*layout, this);
    addHeading(*layout, this, QStringLiteral("The last hour"));
    chart = new TrafficChart(this);
    layout->addWidget(chart);

    // The message boxes' spacing: the buttons 200 twips under what is above them.
    layout->addSpacing(twipsToPixels(200) - layout->spacing());
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(twipsToPixels(120));
    buttons->addStretch();
    copyButton = addButton(*this, QStringLiteral("&Copy"), 0, 0, kButtonWidthTwips, kButtonHeightTwips);
    // Pins the size just given to the button; otherwise the layout would resize it to its size
    // hint.
    copyButton->setFixedSize(copyButton->size());
    copyButton->setToolTip(QStringLiteral("Puts the statistics line, as the log writes it, on the clipboard"));
    okButton = addButton(*this, QStringLiteral("Ok"), 0, 0, kButtonWidthTwips, kButtonHeightTwips);
    okButton->setFixedSize(okButton->size());
    okButton->setDefault(true);
    buttons->addWidget(copyButton);
    buttons->addWidget(okButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(copyButton, &QPushButton::clicked, this, &StatisticsBox::copyLine);
    // Accepting hides the box, and hideEvent() then stops the timer.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    // Only the interval is set here; showEvent() starts the timer.
    refreshTimer.setInterval(kRefreshMs);
    connect(&refreshTimer, &QTimer::timeout, this, &StatisticsBox::refresh);
}

void StatisticsBox::refresh()
{
    // The callback is called without a check, so the constructor must be given one that is not
    // empty.
    const StatisticsSummary summary = statisticsSummary(m_statistics, m_linkState());
    setText(*modemFramesLabel, summary.modemFrames);
    setText(*serverFramesLabel, summary.serverFrames);
    setText(*connectionsLabel, summary.connections);
    setText(*uptimeLabel, summary.uptime);
    setText(*linkLabel, summary.link);
    chart->setMinutes(m_traffic.minutes());
}

void StatisticsBox::copyLine()
{
    // The line is composed at the click, so its counts can be newer than those on display. It is
    // made from the counts alone, without the link state or the chart's minutes.
    QGuiApplication::clipboard()->setText(statisticsLine(m_statistics));
}

void StatisticsBox::showEvent(QShowEvent *event)
{
    // The first tick comes a full interval after the start, so without this reading the box would
    // open with empty labels, or old figures when shown again.
    refresh();
    refreshTimer.start();
    QDialog::showEvent(event);
}

void StatisticsBox::hideEvent(QHideEvent *event)
{
    refreshTimer.stop();
    QDialog::hideEvent(event);
}

} // namespace wavepost
