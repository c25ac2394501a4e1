#include "shell/statistics_box.h"

#include "shell/box_layout.h"
#include "shell/twips.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace wavepost {
namespace {

constexpr int kWidthTwips = 4800;
constexpr int kButtonWidthTwips = 1215;

// Sets a cell's text, making the cell on first use; the same text again redraws nothing.
void setCell(QTableWidget &table, int row, int column, const QString &text, Qt::Alignment alignment)
{
    QTableWidgetItem *item = table.item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(alignment | Qt::AlignVCenter);
        table.setItem(row, column, item);
    }
    item->setText(text);
}

} // namespace

StatisticsBox::StatisticsBox(const RelayStatistics &statistics, QWidget *owner)
    : QDialog(owner)
    , m_statistics(statistics)
{
    setUpFixedDialog(*this, kWidthTwips, 0);
    setWindowTitle(QStringLiteral("Statistics"));
    // The options dialog's 8-point font: every row fits on a small screen.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    table = new QTableWidget(0, 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    // The names never change; the values take the rest, as uptime grows.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Nothing in it to edit or scroll, so no focus frame on a cell.
    table->setFocusPolicy(Qt::NoFocus);
    table->setGeometry(twipsRect(120, 120, kWidthTwips - 240, 0));
    refresh();
    // As tall as its rows: every count shows at once.
    table->resize(table->width(), table->horizontalHeader()->sizeHint().height() + table->verticalHeader()->length()
                                      + 2 * table->frameWidth());

    okButton = addButton(*this, QStringLiteral("Ok"), (kWidthTwips - kButtonWidthTwips) / 2, 0, kButtonWidthTwips, 345);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    // The message boxes' spacing: the button 200 twips under the table, the box's end 495 under the button.
    const int buttonTop = table->geometry().bottom() + 1 + twipsToPixels(200);
    okButton->move(okButton->x(), buttonTop);
    setFixedSize(width(), buttonTop + twipsToPixels(495));

    refreshTimer.setInterval(kRefreshMs);
    connect(&refreshTimer, &QTimer::timeout, this, &StatisticsBox::refresh);
}

void StatisticsBox::refresh()
{
    const QList<StatisticsEntry> entries = statisticsEntries(m_statistics);
    table->setRowCount(int(entries.size()));
    for (int row = 0; row < int(entries.size()); ++row) {
        setCell(*table, row, 0, entries[row].name, Qt::AlignLeft);
        setCell(*table, row, 1, QString::number(entries[row].value), Qt::AlignRight);
    }
}

void StatisticsBox::showEvent(QShowEvent *event)
{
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
