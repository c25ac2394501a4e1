/*
 * Creates one sunken label for each panel key and keeps the key as the label's object name, by
 * which panel() finds it again.
 */
#include "shell/status_panels_bar.h"

#include "core/status_panels.h"
#include "shell/twips.h"

#include <QLabel>

#include <stdexcept>

namespace wavepost {

namespace {

constexpr int kHeightTwips = 285;

} // namespace

StatusPanelsBar::StatusPanelsBar(QWidget *parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    setFixedHeight(twipsToPixels(kHeightTwips));
    for (const QString &key : {kNetPanel, kComPanel}) {
        auto *label = new QLabel(this);
        label->setObjectName(key);
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        // Equal stretch factors share the spare width evenly between the panels.
        addWidget(label, 1);
    }
}

QLabel *StatusPanelsBar::panel(const QString &key) const
{
    // Searches direct children only, so a label nested deeper is not matched.
    auto *label = findChild<QLabel *>(key, Qt::FindDirectChildrenOnly);
    if (!label)
        throw std::out_of_range("Element not found");
    return label;
}

} // namespace wavepost
