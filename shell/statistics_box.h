#pragma once

#include "core/relay_statistics.h"

#include <QDialog>
#include <QTimer>

class QPushButton;
class QTableWidget;

namespace wavepost {

// The relay's counts, one name and value a row under the names of the statistics line. Not modal: it
// stays open beside the main window and reads the counts again every second while it shows.
class StatisticsBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 1000;

    // The statistics must outlive the box.
    explicit StatisticsBox(const RelayStatistics &statistics, QWidget *owner = nullptr);

    QTableWidget *table = nullptr;
    QPushButton *okButton = nullptr;
    // Runs only while the box shows: a closed box costs nothing.
    QTimer refreshTimer;

    // Reads the counts into the table.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const RelayStatistics &m_statistics;
};

} // namespace wavepost
