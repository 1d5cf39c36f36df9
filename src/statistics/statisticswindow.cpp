/*
 * Builds the statistics window from labels, tables and a minute chart, and redraws their contents
 * from the shared counts at each refresh. The constructor creates the widgets, hooks up the click
 * and history signals, and lays them out once. showEvent starts a one-second timer that calls
 * refresh, and hideEvent stops it, so nothing is recomputed while the window is hidden. refresh
 * reads the clock once, then fills severities, senders, sources, countries and ports in turn. Each
 * clickable table keeps its find text in the first cell's Qt::UserRole data, which the click and
 * history handlers read back.
 */
#include "statistics/statisticswindow.h"

#include "common/displaytext.h"
#include "geo/countrytally.h"
#include "geo/locationcache.h"
#include "insight/statistics.h"
#include "statistics/timechart.h"

#include <QByteArrayList>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <array>

namespace Statistics {

namespace {

// Shown in the Name column for an address whose reverse name has neither arrived nor been shown at
// an earlier refresh.
const QString placeholder = QStringLiteral("…");

// Cells are enabled and selectable but not editable, since ItemIsEditable is left out of the
// flags. Number cells align right so that counts line up. The table takes ownership of the item
// once setItem is called.
QTableWidgetItem *cell(const QString &text, bool number = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The first column names the row, the second holds its count.
void setRow(QTableWidget *table, int row, const QStringList &texts)
{
    // Only column 1 is aligned as a number, so a caller with more numeric columns aligns them
    // itself, as fillCountries does for column 2. Callers set the row count before filling a row.
    for (int column = 0; column < texts.size(); ++column)
        table->setItem(row, column, cell(texts[column], column == 1));
}

void setCellToolTip(QTableWidget *table, int row, int column, const QString &text)
{
    // The item must already exist, so this runs after setRow. An empty text clears the tool tip
    // instead of setting an empty rich-text one. convertFromPlainText escapes the text and keeps
    // its line breaks, so a summary that spans several lines shows as written.
    table->item(row, column)->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text));
}

QString shownTime(qint64 msSinceEpoch)
{
    // Local time of QDateTime::fromMSecsSinceEpoch, in one fixed format for both the Since label
    // and the Last seen column.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "4 high"
QString dangerText(const Insight::ScanProfile &profile)
{
    const int level = profile.dangerLevel();
    return QString::number(level) + u' ' + QString::fromLatin1(Insight::dangerLevelName(level));
}

QString kindsText(const Insight::ScanProfile &profile)
{
    // Joins the profile's scan kinds in the order the profile gives them, comma-separated. A
    // profile with no kinds gives an empty cell.
    QByteArrayList names;
    for (const Insight::ScanKind kind : profile.kinds())
        names += Insight::scanKindName(kind);
    return QString::fromLatin1(names.join(", "));
}

// The operator and its number for a public address ("AS12306 Plus.line AG"),
// the range for any other ("192.168.0.0/16").
QString networkText(const Geo::Location &location)
{
    // A public address with ASN 0 has no known operator, so it falls through to the range.
    // trimmed() drops the trailing space left when asName is empty, giving "AS64500" rather than
    // "AS64500 ".
    if (location.isPublic() && location.asn != 0)
        return QStringLiteral("AS%1 %2").arg(location.asn).arg(QString::fromUtf8(location.asName)).trimmed();
    // With no network known, the cell stays empty.
    return location.network ? QString::fromLatin1(location.network->toText()) : QString();
}

} // namespace

// The reverse-name workers are built from `names`. `clock` is read only in refresh, so every time
// the chart uses comes from it and not from the system clock.
StatisticsWindow::StatisticsWindow(const Insight::Statistics &counts,
                                   std::shared_ptr<Lookup::ReverseNameCache> names, QString portTablePath,
                                   Geo::LocationCache *locations, std::function<QDateTime()> clock,
                                   QWidget *parent)
    : QWidget(parent, Qt::Window), m_counts(counts), m_reverseNames(std::move(names)),
      m_services(std::move(portTablePath)), m_locations(locations), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("StatisticsWindow"));
    setWindowTitle(QStringLiteral("Statistics"));
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("TotalLabel"));
    m_since = new QLabel(this);
    m_since->setObjectName(QStringLiteral("SinceLabel"));
    m_chart = new TimeChart(this);
    m_chart->setObjectName(QStringLiteral("MinuteChart"));
    m_chart->setEmptyText(QStringLiteral("No lines in the last hour"));
    // These eight headers must match the order of the setRow list in fillSources, which fills the
    // columns by position.
    m_sourceTable = addTable("SourceTable",
                             {QStringLiteral("Source"), QStringLiteral("Lines"), QStringLiteral("Danger"),
                              QStringLiteral("Probes"), QStringLiteral("Country"), QStringLiteral("Network"),
                              QStringLiteral("Last seen"), QStringLiteral("Name")});
    m_countryTable = addTable(
        "CountryTable", {QStringLiteral("Country"), QStringLiteral("Lines"), QStringLiteral("Sources")});
    m_portTable =
        addTable("PortTable", {QStringLiteral("Port"), QStringLiteral("Lines"), QStringLiteral("Service")});
    m_severityTable = addTable("SeverityTable", {QStringLiteral("Severity"), QStringLiteral("Lines")});
    m_senderTable = addTable("SenderTable", {QStringLiteral("Sender"), QStringLiteral("Lines")});
    m_countryCaption = new QLabel(QStringLiteral("Top countries"), this);
    m_locationData = new QLabel(this);
    m_locationData->setObjectName(QStringLiteral("LocationDataLabel"));
    m_locationData->setTextFormat(Qt::PlainText);
    m_locationData->setWordWrap(true);
    m_locationData->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only the source and port tables offer a history, since only their find text is a field such
    // as SRC= or DPT=.
    offerHistory(m_sourceTable);
    offerHistory(m_portTable);

    // layOut needs every widget created above. It also sizes the window from the font metrics.
    layOut();

    // QShortcut defaults to a window context, so these keys close this window only while it is
    // active. Closing hides it, and hideEvent then stops the timer.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    // The timer is started only in showEvent. This connection makes each of its timeouts call
    // refresh.
    connect(&m_refreshTimer, &QTimer::timeout, this, &StatisticsWindow::refresh);
    // Filled once here and not at refresh, so the text does not follow a database that changes
    // later.
    fillLocationData();
}

StatisticsWindow::~StatisticsWindow() = default;

// The busiest sources take the width; the smaller tables share a row below.
void StatisticsWindow::layOut()
{
    // A four-column grid. The headings, the chart and the source table span all four columns,
    // while row 6 holds the four small tables side by side under their captions in row 5.
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_total, 0, 0, 1, 2);
    layout->addWidget(m_since, 0, 2, 1, 2, Qt::AlignRight);
    layout->addWidget(new QLabel(QStringLiteral("Lines per minute, last hour"), this), 1, 0, 1, 4);
    layout->addWidget(m_chart, 2, 0, 1, 4);
    layout->addWidget(new QLabel(QStringLiteral("Top 10 packet-filter sources"), this), 3, 0, 1, 4);
    layout->addWidget(m_sourceTable, 4, 0, 1, 4);
    layout->addWidget(new QLabel(QStringLiteral("Top 10 destination ports"), this), 5, 0);
    layout->addWidget(m_countryCaption, 5, 1);
    layout->addWidget(new QLabel(QStringLiteral("Lines per severity"), this), 5, 2);
    layout->addWidget(new QLabel(QStringLiteral("Lines per sender"), this), 5, 3);
    layout->addWidget(m_portTable, 6, 0);
    layout->addWidget(m_countryTable, 6, 1);
    layout->addWidget(m_severityTable, 6, 2);
    layout->addWidget(m_senderTable, 6, 3);
    layout->addWidget(m_locationData, 7, 0, 1, 4);
    // Only the two table rows share the extra height, equally. The chart and the labels take no
    // share of it.
    layout->setRowStretch(4, 1);
    layout->setRowStretch(6, 1);
    // Extra width is split 3:4:3:3, so the country column gets 4 parts of every 13.
    const std::array columnStretches = {3, 4, 3, 3};
    for (int column = 0; column < int(columnStretches.size()); ++column)
        layout->setColumnStretch(column, columnStretches[std::size_t(column)]);
    const QFontMetrics metrics = fontMetrics();
    // 170 average characters by 54 lines, capped by boundedTo at 90% of the screen's usable size
    // in each direction. For example, on an available height of 1000 pixels the height stays at
    // most 900.
    const QSize roomForTenRows(metrics.averageCharWidth() * 170, metrics.height() * 54);
    resize(roomForTenRows.boundedTo(screen()->availableGeometry().size() * 0.9));
}

QTableWidget *StatisticsWindow::addTable(const char *name, const QStringList &headers)
{
    // Tables start with zero rows. Each fill method sets the row count it needs at refresh.
    auto *table = new QTableWidget(0, int(headers.size()), this);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    // Columns fit their content; the last takes what is left.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(int(headers.size()) - 1, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    // Fixed row heights keep rows from resizing to their content at each refresh. The minimum
    // (font height + 4) stays below the default (font height + 6).
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 4);
    table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // A click reads the row's first cell, where the fill methods keep the find text under
    // Qt::UserRole. Rows without it emit nothing: the country table never sets it, and severities
    // past the named ones have it empty.
    connect(table, &QTableWidget::cellClicked, this, [this, table](int row, int) {
        const QTableWidgetItem *item = table->item(row, 0);
        const QString wanted = item ? item->data(Qt::UserRole).toString() : QString();
        if (!wanted.isEmpty())
            Q_EMIT findRequested(wanted);
    });
    return table;
}

// The rows' find text ("SRC=...", "DPT=...") names the field a history counts.
void StatisticsWindow::offerHistory(QTableWidget *table)
{
    // Gives the find text as Latin-1 bytes. The result is empty for a row without find text, and
    // for row -1 when no row is under the cursor, since item() then gives null. An empty result
    // stops both handlers below.
    const auto fieldAt = [table](int row) {
        const QTableWidgetItem *item = table->item(row, 0);
        return item ? item->data(Qt::UserRole).toString().toLatin1() : QByteArray();
    };
    connect(table, &QTableWidget::cellDoubleClicked, this, [this, fieldAt](int row, int) {
        if (const QByteArray field = fieldAt(row); !field.isEmpty())
            Q_EMIT historyRequested(field);
    });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table, fieldAt](const QPoint &at) {
        const QByteArray field = fieldAt(table->rowAt(at.y()));
        if (field.isEmpty())
            return;
        // The menu runs modally on the stack, so its action is connected only for this exec.
        // `field` is captured by value, so a refresh that rewrites the rows while the menu is open
        // does not change what the action asks for.
        QMenu menu(table);
        QAction *history = menu.addAction(QStringLiteral("History…"));
        history->setObjectName(QStringLiteral("History1"));
        connect(history, &QAction::triggered, this, [this, field] { Q_EMIT historyRequested(field); });
        menu.exec(table->viewport()->mapToGlobal(at));
    });
}

void StatisticsWindow::showEvent(QShowEvent *event)
{
    // Refreshing before the timer starts lets the first frame show current counts instead of
    // waiting a second.
    refresh();
    m_refreshTimer.start(1000);
    QWidget::showEvent(event);
}

void StatisticsWindow::hideEvent(QHideEvent *event)
{
    // While the window is hidden the counts keep running elsewhere. showEvent catches up with them
    // at once.
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}

void StatisticsWindow::showAlongside(QWidget *mainWindow)
{
    // If the main window is not visible yet, this window watches it as an event filter, and
    // eventFilter shows it at the main window's first Show.
    if (mainWindow->isVisible())
        show();
    else
        mainWindow->installEventFilter(this);
}

bool StatisticsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only a Show of a top-level window counts. The filter removes itself first, so later hides
    // and shows of the main window no longer bring this one up.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        watched->removeEventFilter(this);
        show();
    }
    // The event is passed on, not consumed, so the main window still shows as usual.
    return QWidget::eventFilter(watched, event);
}

void StatisticsWindow::refresh()
{
    // The clock is read once, so the chart's minute counts and its last bar refer to the same
    // moment.
    const QDateTime now = m_clock();
    m_total->setText(QStringLiteral("Lines since start: %1").arg(m_counts.totalLines()));
    m_since->setText(QStringLiteral("Counting since %1").arg(shownTime(m_counts.sinceMs())));
    m_chart->setMinuteCounts(m_counts.linesPerMinute(now.toMSecsSinceEpoch()), now);
    fillSeverities();
    fillSenders();
    // The busiest countrySources sources are fetched once and shared. fillSources shows the first
    // ten of them, and fillCountries tallies all of them.
    const QList<Insight::SourceRow> busiest = m_counts.topSources(countrySources);
    fillSources(busiest);
    fillCountries(busiest);
    fillPorts();
}

// Each table's first cell carries the text a click asks the find bar for, as
// it stands in the lines: ".Warning", the sender, "SRC=<address>", "DPT=<port>".
void StatisticsWindow::fillSeverities()
{
    const auto counts = m_counts.linesPerSeverity();
    m_severityTable->setRowCount(int(counts.size()));
    // The row index is the severity number, named by severityName.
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
    // The shown sender and its find text are the same displayText string, so a click searches for
    // the sender as displayed.
    const QList<Insight::SenderRow> rows = m_counts.senders();
    m_senderTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const QString sender = Util::displayText(rows[row].sender);
        setRow(m_senderTable, row, {sender, QString::number(rows[row].count)});
        m_senderTable->item(row, 0)->setData(Qt::UserRole, sender);
    }
}

void StatisticsWindow::fillSources(const QList<Insight::SourceRow> &busiest)
{
    // At most ten rows. first() needs a count no larger than the list, hence the min: 4 busiest
    // sources give 4 rows.
    const QList<Insight::SourceRow> rows = busiest.first(std::min<qsizetype>(busiest.size(), 10));
    // Built afresh and swapped in at the end. reverseName reads the previous refresh's names
    // throughout the loop, and sources that leave the top ten are forgotten.
    QHash<QByteArray, QString> shownNames;
    m_sourceTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Insight::SourceRow &source = rows[row];
        const QString name = reverseName(source.source);
        shownNames.insert(source.source, name);
        std::optional<Geo::Location> location;
        // Without a location cache the Country column reads "off". With one, an address the cache
        // cannot place gets empty Country and Network cells.
        if (m_locations)
            location = m_locations->lookup(source.source);
        const QString country = !m_locations ? QStringLiteral("off")
                                : location   ? QString::fromUtf8(Geo::locationLabel(*location))
                                             : QString();
        setRow(m_sourceTable, row,
               {Util::displayText(source.source), QString::number(source.count), dangerText(source.profile),
                kindsText(source.profile), country, location ? networkText(*location) : QString(),
                shownTime(source.lastSeenMs), name});
        m_sourceTable->item(row, 0)->setData(Qt::UserRole,
                                             QStringLiteral("SRC=") + Util::displayText(source.source));
        // Tool tips come after setRow because setCellToolTip reads the items that setRow created.
        setCellToolTip(m_sourceTable, row, 2, QString::fromLatin1(source.profile.summary()));
        if (location) {
            // The Country and Network columns share the full location text as their tool tip.
            const QString where = QString::fromUtf8(Geo::locationText(*location));
            setCellToolTip(m_sourceTable, row, 4, where);
            setCellToolTip(m_sourceTable, row, 5, where);
        }
    }
    m_shownNames = std::move(shownNames);
}

// The reverse name once the cache holds it; until then the name shown last
// (an answer that expired is looked up again) or "…".
QString StatisticsWindow::reverseName(const QByteArray &address)
{
    // Asking may also queue the address for a background lookup. The cache's "Invalid IP address"
    // answer shows as "-".
    if (const std::optional<QByteArray> name = m_reverseNames.name(address))
        return *name == "Invalid IP address" ? QStringLiteral("-") : Util::displayText(*name);
    // Falls back to this address's name from the last refresh, or to the placeholder for an
    // address not shown then.
    return m_shownNames.value(address, placeholder);
}

void StatisticsWindow::fillCountries(const QList<Insight::SourceRow> &busiest)
{
    Geo::CountryTally tally;
    // Without a location cache, nothing is added to the tally.
    if (m_locations) {
        for (const Insight::SourceRow &source : busiest) {
            // Each placed source adds its line count to its country. Sources the cache cannot
            // place are left out.
            if (const std::optional<Geo::Location> location = m_locations->lookup(source.source))
                tally.add(*location, source.count);
        }
    }
    // The caption says the tally covers only part of the sources when more exist than were
    // fetched. For example, 1500 sources with 1000 fetched gives "Top countries of the 1000
    // busiest sources".
    m_countryCaption->setText(
        m_counts.sourceCount() > busiest.size()
            ? QStringLiteral("Top countries of the %1 busiest sources").arg(busiest.size())
            : QStringLiteral("Top countries"));
    const QList<Geo::CountryRow> rows = tally.top();
    m_countryTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Geo::CountryRow &country = rows[row];
        const QString name = QString::fromUtf8(country.name);
        setRow(m_countryTable, row,
               {country.code.isEmpty() ? name
                                       : QStringLiteral("%1 (%2)").arg(name, QString::fromUtf8(country.code)),
                QString::number(country.lines), QString::number(country.sources)});
        // The Sources column is a count too, but setRow aligns only column 1.
        m_countryTable->item(row, 2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

void StatisticsWindow::fillPorts()
{
    const QList<Insight::PortRow> rows = m_counts.topPorts();
    m_portTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const QString port = QString::number(rows[row].port);
        setRow(m_portTable, row,
               {port, QString::number(rows[row].count),
                Util::displayText(m_services.serviceName(rows[row].port))});
        // The find text is DPT= plus the port, e.g. "DPT=22". The Service column comes from
        // m_services, built from the port table path.
        m_portTable->item(row, 0)->setData(Qt::UserRole, QStringLiteral("DPT=") + port);
    }
}

// Where countries and networks come from, or why there are none and how to
// get them.
void StatisticsWindow::fillLocationData()
{
    if (!m_locations) {
        m_locationData->setText(QStringLiteral("Countries and networks are not looked up."));
        return;
    }
    const Geo::LocationDatabase &database = m_locations->database();
    m_locationData->setText(database.isAvailable() ? QStringLiteral("Countries and networks from the ") +
                                                         Geo::locationDataText(database.createdAt()) + u'.'
                                                   : database.unavailableText());
}

} // namespace Statistics
