#pragma once

#include "core/relay_statistics.h"
#include "core/statistics_summary.h"
#include "core/traffic_history.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace wavepost {

class TrafficChart;

// The relay's counts for a person: each direction's frames, the connections, the uptime and the links in
// plain words, and the last hour's traffic as a chart. Not modal: it stays open beside the main window and
// reads everything again every second while it shows. Copy puts the statistics line, raw names and all,
// on the clipboard.
class StatisticsBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 1000;

    // The statistics and the history must outlive the box; `linkState` is asked at each reading.
    StatisticsBox(const RelayStatistics &statistics, const TrafficHistory &traffic,
                  std::function<LinkState()> linkState, QWidget *owner = nullptr);

    QLabel *modemFramesLabel = nullptr;
    QLabel *serverFramesLabel = nullptr;
    QLabel *connectionsLabel = nullptr;
    QLabel *uptimeLabel = nullptr;
    QLabel *linkLabel = nullptr;
    TrafficChart *chart = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *okButton = nullptr;
    // Runs only while the box shows: a closed box costs nothing.
    QTimer refreshTimer;

    // Reads the counts, the links and the history into the box.
    void refresh();
    // Puts the statistics line on the clipboard.
    void copyLine();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const RelayStatistics &m_statistics;
    const TrafficHistory &m_traffic;
    const std::function<LinkState()> m_linkState;
};

} // namespace wavepost
