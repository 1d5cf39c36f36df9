#pragma once

#include "insight/statistics.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QTableWidget;

// The "Statistics" window: what the log has counted since start, refreshed
// once a second while it shows. Counting goes on while it is closed, a line at
// a time (see Insight::Statistics); the tables are drawn from the counts only
// on refresh, so a flood costs the window nothing per line.
//
// Reverse names of the busiest sources are looked up on threads of their own
// and cached; the window picks the answers up at its next refresh, so the UI
// thread never waits for the resolver. A click on a row asks for its value in
// the list's find bar (findRequested).
namespace Statistics {

class MinuteChart;

class StatisticsWindow : public QWidget
{
    Q_OBJECT

public:
    StatisticsWindow(QString portCsvPath, std::function<QDateTime()> clock, QWidget *parent = nullptr);
    ~StatisticsWindow() override;

    // Counts the lines that arrived together.
    void linesReceived(const QList<QByteArray> &lines);

    // Shows the window as soon as `mainWindow` shows (at once when it does
    // already): reopened at start, it does not appear without the window.
    void showAlongside(QWidget *mainWindow);

    // Brings the window up to date at once (the timer does so every second).
    void refresh();

    const Insight::Statistics &statistics() const;

Q_SIGNALS:
    void findRequested(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ReverseNames;

    QTableWidget *addTable(const char *name, const QStringList &headers);
    void fillSeverities();
    void fillSenders();
    void fillSources();
    void fillPorts();
    QString reverseName(const QByteArray &address);
    QString serviceName(quint16 port);

    QString m_portCsvPath;
    std::function<QDateTime()> m_clock;
    Insight::Statistics m_statistics;
    std::shared_ptr<ReverseNames> m_reverseNames;
    std::optional<QHash<quint16, QString>> m_services;
    QTimer m_refreshTimer;

    QLabel *m_total = nullptr;
    MinuteChart *m_chart = nullptr;
    QTableWidget *m_severityTable = nullptr;
    QTableWidget *m_senderTable = nullptr;
    QTableWidget *m_sourceTable = nullptr;
    QTableWidget *m_portTable = nullptr;
};

} // namespace Statistics
