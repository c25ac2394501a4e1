#pragma once

#include <QStatusBar>

class QLabel;

namespace wavepost {

// The main window's status bar: the server's panel ("net") and the serial port's ("com"), side by side.
class StatusPanelsBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusPanelsBar(QWidget *parent);

    // The panel with this key; throws for an unknown key.
    QLabel *panel(const QString &key) const;
};

} // namespace wavepost
