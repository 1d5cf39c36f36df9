#pragma once

#include "lookup/porttable.h"
#include "statistics/reversenameworkers.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QTableWidget;

namespace Geo {
class LocationCache;
}
namespace Insight {
class Statistics;
struct SourceRow;
} // namespace Insight
namespace Lookup {
class ReverseNameCache;
}

// The "Statistics" window: what the log has counted since start, refreshed
// once a second while it shows. The window counts nothing itself: the counts
// (Insight::Statistics) go on in the program whether or not it shows, and the
// window draws its tables from them on refresh only, so a flood costs it
// nothing per line.
//
// For the busiest sources it adds what the counts leave out: the reverse name
// (looked up in the background through the program's shared cache, see
// ReverseNameWorkers, and shown at the refresh after it came), the country and
// network from the location database (looked up on refresh, through the
// program's cache), and the service names of the busiest ports from the port
// table. A click on a row asks for its value in the list's find bar
// (findRequested); a double click on a source or a port, or "History…" in
// its context menu, asks for its history (historyRequested). Esc and Ctrl+W
// close the window.
namespace Statistics {

class TimeChart;

class StatisticsWindow : public QWidget
{
    Q_OBJECT

public:
    // Sources whose countries make up the "top countries" table: the busiest,
    // so that a refresh during a flood of spoofed sources stays cheap.
    static constexpr int countrySources = 1000;

    // `counts` and `locations` belong to the caller and outlive the window;
    // `locations` (used on this thread only) may be null: the window then
    // looks up no location and says so. `names` must not be null.
    // `portTablePath` is the port table as Util::portTableFile finds it.
    StatisticsWindow(const Insight::Statistics &counts, std::shared_ptr<Lookup::ReverseNameCache> names,
                     QString portTablePath, Geo::LocationCache *locations, std::function<QDateTime()> clock,
                     QWidget *parent = nullptr);
    ~StatisticsWindow() override;

    // Shows the window as soon as `mainWindow` shows (at once when it does
    // already): reopened at start, it does not appear without the window.
    void showAlongside(QWidget *mainWindow);

    // Brings the window up to date at once (the timer does so every second).
    void refresh();

Q_SIGNALS:
    void findRequested(const QString &text);
    // "SRC=203.0.113.5" or "DPT=22".
    void historyRequested(const QByteArray &field);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableWidget *addTable(const char *name, const QStringList &headers);
    void offerHistory(QTableWidget *table);
    void layOut();
    void fillSeverities();
    void fillSenders();
    void fillSources(const QList<Insight::SourceRow> &busiest);
    void fillCountries(const QList<Insight::SourceRow> &busiest);
    void fillPorts();
    void fillLocationData();
    QString reverseName(const QByteArray &address);

    const Insight::Statistics &m_counts;
    ReverseNameWorkers m_reverseNames;
    Lookup::PortServiceNames m_services;
    Geo::LocationCache *const m_locations;
    const std::function<QDateTime()> m_clock;
    // The names shown at the last refresh, kept while an expired name is
    // looked up again.
    QHash<QByteArray, QString> m_shownNames;
    QTimer m_refreshTimer;

    QLabel *m_total = nullptr;
    QLabel *m_since = nullptr;
    TimeChart *m_chart = nullptr;
    QTableWidget *m_severityTable = nullptr;
    QTableWidget *m_senderTable = nullptr;
    QTableWidget *m_sourceTable = nullptr;
    QTableWidget *m_portTable = nullptr;
    QLabel *m_countryCaption = nullptr;
    QTableWidget *m_countryTable = nullptr;
    QLabel *m_locationData = nullptr;
};

} // namespace Statistics
