#include "statistics/statisticswindow.h"

#include "common/displaytext.h"
#include "common/textfile.h"
#include "lookup/dns.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QTableWidget>
#include <thread>

namespace Statistics {

// Lines per minute over the last hour as bars, the current minute at the right.
class MinuteChart : public QWidget
{
public:
    using QWidget::QWidget;

    void setCounts(const QList<qint64> &counts)
    {
        m_counts = counts;
        update();
    }
    QList<qint64> counts() const { return m_counts; }

    QSize sizeHint() const override { return {360, 90}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        const qint64 highest = m_counts.isEmpty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
        if (highest <= 0)
            return;
        const double barWidth = double(width()) / double(m_counts.size());
        for (qsizetype i = 0; i < m_counts.size(); ++i) {
            const int barHeight = int(double(height() - 2) * double(m_counts[i]) / double(highest));
            painter.fillRect(
                QRectF(double(i) * barWidth, height() - barHeight, std::max(1.0, barWidth - 1), barHeight),
                palette().highlight());
        }
    }

private:
    QList<qint64> m_counts;
};

// The answers of the resolver threads. Shared with them, so a thread that
// answers after the window has gone writes into memory that still exists.
struct StatisticsWindow::ReverseNames
{
    QMutex mutex;
    QHash<QByteArray, QByteArray> answered;
    QSet<QByteArray> asked; // touched on the UI thread only
};

namespace {

QTableWidgetItem *cell(const QString &text, bool number = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void setRow(QTableWidget *table, int row, const QStringList &texts)
{
    for (int column = 0; column < texts.size(); ++column)
        table->setItem(row, column, cell(texts[column], column == 1));
}

// Service names per port from port.csv: `80,80,"tcp","http","..."`; the
// second text field of each entry, several joined by ", ".
QHash<quint16, QString> readServiceNames(const QString &path)
{
    QHash<quint16, QString> names;
    if (!QFileInfo(path).isFile())
        return names;
    try {
        for (const QByteArray &line : Util::readTextLines(path)) {
            const qsizetype comma = line.indexOf(',');
            bool ok = false;
            const uint port = line.left(comma).toUInt(&ok);
            const qsizetype fields = line.indexOf(",\"", comma + 1);
            if (comma <= 0 || !ok || port > 65535 || fields < 0)
                continue;
            const QList<QByteArray> parts = line.mid(fields + 2).split('"');
            // parts: protocol, ",", name, ...
            if (parts.size() < 3 || parts[2].isEmpty())
                continue;
            QString &known = names[quint16(port)];
            const QString name = QString::fromLatin1(parts[2]);
            if (!known.split(QStringLiteral(", ")).contains(name))
                known = known.isEmpty() ? name : known + QStringLiteral(", ") + name;
        }
    } catch (...) {
        // The service names are a courtesy: an unreadable table leaves them out.
    }
    return names;
}

} // namespace

StatisticsWindow::StatisticsWindow(QString portCsvPath, std::function<QDateTime()> clock, QWidget *parent)
    : QWidget(parent, Qt::Window), m_portCsvPath(std::move(portCsvPath)), m_clock(std::move(clock)),
      m_reverseNames(std::make_shared<ReverseNames>())
{
    setObjectName(QStringLiteral("StatisticsWindow"));
    setWindowTitle(QStringLiteral("Statistics"));
    auto *layout = new QGridLayout(this);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("TotalLabel"));
    m_chart = new MinuteChart(this);
    m_chart->setObjectName(QStringLiteral("MinuteChart"));
    m_severityTable = addTable("SeverityTable", {QStringLiteral("Severity"), QStringLiteral("Lines")});
    m_senderTable = addTable("SenderTable", {QStringLiteral("Sender"), QStringLiteral("Lines")});
    m_sourceTable = addTable("SourceTable", {QStringLiteral("Source"), QStringLiteral("Lines"),
                                             QStringLiteral("Last seen"), QStringLiteral("Name")});
    m_portTable =
        addTable("PortTable", {QStringLiteral("Port"), QStringLiteral("Lines"), QStringLiteral("Service")});

    layout->addWidget(m_total, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Lines per minute, last hour"), this), 1, 0, 1, 2);
    layout->addWidget(m_chart, 2, 0, 1, 2);
    layout->addWidget(m_severityTable, 3, 0);
    layout->addWidget(m_senderTable, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("Top 10 packet-filter sources"), this), 4, 0);
    layout->addWidget(new QLabel(QStringLiteral("Top 10 destination ports"), this), 4, 1);
    layout->addWidget(m_sourceTable, 5, 0);
    layout->addWidget(m_portTable, 5, 1);
    resize(760, 620);

    connect(&m_refreshTimer, &QTimer::timeout, this, &StatisticsWindow::refresh);
}

StatisticsWindow::~StatisticsWindow() = default;

QTableWidget *StatisticsWindow::addTable(const char *name, const QStringList &headers)
{
    auto *table = new QTableWidget(0, int(headers.size()), this);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(table, &QTableWidget::cellClicked, this, [this, table](int row, int) {
        if (const QTableWidgetItem *item = table->item(row, 0))
            Q_EMIT findRequested(item->data(Qt::UserRole).toString());
    });
    return table;
}

void StatisticsWindow::linesReceived(const QList<QByteArray> &lines)
{
    const qint64 now = m_clock().toMSecsSinceEpoch();
    for (const QByteArray &line : lines)
        m_statistics.addLine(line, now);
}

const Insight::Statistics &StatisticsWindow::statistics() const
{
    return m_statistics;
}

void StatisticsWindow::showEvent(QShowEvent *event)
{
    refresh();
    m_refreshTimer.start(1000);
    QWidget::showEvent(event);
}

void StatisticsWindow::hideEvent(QHideEvent *event)
{
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}

void StatisticsWindow::showAlongside(QWidget *mainWindow)
{
    if (mainWindow->isVisible())
        show();
    else
        mainWindow->installEventFilter(this);
}

bool StatisticsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        watched->removeEventFilter(this);
        show();
    }
    return QWidget::eventFilter(watched, event);
}

void StatisticsWindow::refresh()
{
    m_total->setText(QStringLiteral("Lines since start: %1").arg(m_statistics.totalLines()));
    m_chart->setCounts(m_statistics.linesPerMinute(m_clock().toMSecsSinceEpoch()));
    fillSeverities();
    fillSenders();
    fillSources();
    fillPorts();
}

// Each table's first cell carries the text a click asks the find bar for, as
// it stands in the lines: ".Warning", the sender, "SRC=<address>", "DPT=<port>".
void StatisticsWindow::fillSeverities()
{
    const auto counts = m_statistics.linesPerSeverity();
    m_severityTable->setRowCount(int(counts.size()));
    for (int severity = 0; severity < int(counts.size()); ++severity) {
        const QString name = QString::fromLatin1(Insight::severityName(severity));
        setRow(m_severityTable, severity, {name, QString::number(counts[severity])});
        // Labels end in ".Warning"; lines without a severity have nothing to find.
        m_severityTable->item(severity, 0)
            ->setData(Qt::UserRole, severity < 8 ? QLatin1Char('.') + name : QString());
    }
}

void StatisticsWindow::fillSenders()
{
    const QList<Insight::SenderRow> rows = m_statistics.senders();
    m_senderTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const QString sender = Util::displayText(rows[row].sender);
        setRow(m_senderTable, row, {sender, QString::number(rows[row].count)});
        m_senderTable->item(row, 0)->setData(Qt::UserRole, sender);
    }
}

void StatisticsWindow::fillSources()
{
    const QList<Insight::SourceRow> rows = m_statistics.topSources();
    m_sourceTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Insight::SourceRow &source = rows[row];
        const QString lastSeen =
            QDateTime::fromMSecsSinceEpoch(source.lastSeenMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        setRow(m_sourceTable, row,
               {Util::displayText(source.source), QString::number(source.count), lastSeen,
                reverseName(source.source)});
        m_sourceTable->item(row, 0)->setData(Qt::UserRole,
                                             QStringLiteral("SRC=") + Util::displayText(source.source));
    }
}

void StatisticsWindow::fillPorts()
{
    const QList<Insight::PortRow> rows = m_statistics.topPorts();
    m_portTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const QString port = QString::number(rows[row].port);
        setRow(m_portTable, row, {port, QString::number(rows[row].count), serviceName(rows[row].port)});
        m_portTable->item(row, 0)->setData(Qt::UserRole, QStringLiteral("DPT=") + port);
    }
}

QString StatisticsWindow::reverseName(const QByteArray &address)
{
    {
        QMutexLocker lock(&m_reverseNames->mutex);
        if (const auto found = m_reverseNames->answered.constFind(address);
            found != m_reverseNames->answered.cend())
            return *found == "Invalid IP address" ? QStringLiteral("-") : Util::displayText(*found);
    }
    if (!m_reverseNames->asked.contains(address)) {
        m_reverseNames->asked.insert(address);
        // Detached: the program never waits for the resolver, not even at exit.
        std::thread([names = m_reverseNames, address] {
            const QByteArray name = Lookup::ReverseLookup(address);
            QMutexLocker lock(&names->mutex);
            names->answered.insert(address, name);
        }).detach();
    }
    return QStringLiteral("…");
}

QString StatisticsWindow::serviceName(quint16 port)
{
    if (!m_services)
        m_services = readServiceNames(m_portCsvPath);
    return m_services->value(port);
}

} // namespace Statistics
