#pragma once

#include <QWidget>

class QTableView;

namespace Engine {
class AlertHistory;
}

// The "Alert history" window: the alerts of this run (or of the service a
// window is attached to), the newest at the top, each with its time, kind,
// source, the source's country and network, ports and text. The columns fit
// their content; a growing scan updates its row in place. Esc and Ctrl+W
// close the window.
namespace AlertView {

class AlertHistoryModel;

class AlertHistoryWindow : public QWidget
{
    Q_OBJECT

public:
    // `history` must outlive the window.
    explicit AlertHistoryWindow(const Engine::AlertHistory *history, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }

private:
    AlertHistoryModel *m_model;
    QTableView *m_table;
};

} // namespace AlertView
