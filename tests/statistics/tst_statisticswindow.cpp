// The statistics window on the offscreen platform, drawn from counts the test
// owns: live tables, service names from an installed port table, reverse
// names that arrive later through the shared cache, countries and networks
// from the real location database (or none), the chart's axes and tooltip,
// a click on a row asking for the find bar, and the keys that close it.
#include "common/programdir.h"
#include "geo/locationcache.h"
#include "insight/statistics.h"
#include "lookup/dns.h"
#include "lookup/reversenamecache.h"
#include "statistics/statisticswindow.h"
#include "statistics/timechart.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using Statistics::StatisticsWindow;

class TestStatisticsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsCountsAndFinds();
    void locations_data();
    void locations();
    void chartAndClosing();
};

namespace {

// A fixed moment handed to each window as its clock, so last-seen times, the minute chart and the
// counting-since label come out the same on every run.
const QDateTime now(QDate(2024, 3, 5), QTime(14, 5, 9));

// Builds a line in the log's layout; the text between >> and << decides the severity counted, so
// Kernel.Warning counts as Warning.
QByteArray logLine(const QByteArray &host, const QByteArray &label, const QByteArray &text)
{
    return "Tue 05.03.2024 14:05:09  : " + host + " >>" + label + "<<" + text;
}

QByteArray probe(const QByteArray &source, const QByteArray &rest)
{
    return logLine("router", "Kernel.Warning", "DROP IN=ppp0 SRC=" + source + " DST=192.0.2.1 " + rest);
}

// An absent cell reads as empty text, so a comparison on a missing row fails instead of crashing.
QString text(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// The row whose first cell reads `first`, or -1.
int rowOf(const QTableWidget *table, const QString &first)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (text(table, row, 0) == first)
            return row;
    }
    return -1;
}

// A missing child stops the whole run with its object name, instead of a null pointer failing
// later.
template <typename T> T *child(const QWidget &window, const char *name)
{
    auto *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// A cache over the real reverse look-up, so the name column depends on the machine's resolver.
std::shared_ptr<Lookup::ReverseNameCache> systemResolver()
{
    return std::make_shared<Lookup::ReverseNameCache>(Lookup::ReverseLookup);
}

// Column indices of SourceTable in display order, Source at 0 through Name at 7.
enum SourceColumn
{
    Source,
    Lines,
    Danger,
    Probes,
    Country,
    Network,
    LastSeen,
    Name
};

} // namespace

// An installed copy: its port table lies in <prefix>/share/corvane beside
// <prefix>/bin, and the program directory (the user's) holds none.
void TestStatisticsWindow::showsCountsAndFinds()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/corvane")));
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("home/corvane")));
    QFile table(prefix.filePath(QStringLiteral("share/corvane/port.csv")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // Port 27000's row leaves its protocol empty, yet the UDP probe to 27000 still gets flex-lm in
    // the port table below.
    table.write("22,22,\"tcp\",\"ssh\",\"The Secure Shell (SSH) Protocol\",\"\"\r\n"
                "22,22,\"udp\",\"ssh\",\"The Secure Shell (SSH) Protocol\",\"\"\r\n"
                "2222,2222,\"tcp\",\"EtherNet-IP-1\",\"\"\r\n"
                "27000,27000,\"\",\"flex-lm\",\"FLEX LM (1-10)\",\"\"\r\n");
    table.close();
    // The user's directory holds no port.csv, so the comparison checks that the table found is the
    // one under share/corvane, reached from bin.
    const QString portTable =
        Util::portTableFile(prefix.filePath(QStringLiteral("home/corvane")),
                            Util::installedDataDirectory(prefix.filePath(QStringLiteral("bin"))));
    QCOMPARE(portTable, table.fileName());

    // Counting starts one minute before now, which is why SinceLabel reads 14:04:09.
    Insight::Statistics counts(now.toMSecsSinceEpoch() - 60'000);
    // No location cache is passed, so every Country cell reads off; the lambda is the window's
    // clock.
    StatisticsWindow window(counts, systemResolver(), portTable, nullptr, [] { return now; });
    QSignalSpy finds(&window, &StatisticsWindow::findRequested);
    // Four lines: two SSH SYN probes from loopback, one UDP probe to 27000 and a non-firewall line
    // from nas, so router sends three and nas one.
    for (const QByteArray &line : {probe("127.0.0.1", "PROTO=TCP SPT=5000 DPT=22 RES=0x00 SYN URGP=0 "),
                                   probe("127.0.0.1", "PROTO=TCP SPT=5000 DPT=22 RES=0x00 SYN URGP=0 "),
                                   probe("198.51.100.4", "PROTO=UDP SPT=5000 DPT=27000 "),
                                   logLine("nas", "User.Error", "disk <b>full</b>")})
        counts.addLine(line, now.toMSecsSinceEpoch());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(child<QLabel>(window, "TotalLabel")->text(), QStringLiteral("Lines since start: 4"));
    QCOMPARE(child<QLabel>(window, "SinceLabel")->text(),
             QStringLiteral("Counting since 2024-03-05 14:04:09"));
    auto *severities = child<QTableWidget>(window, "SeverityTable");
    // Severity rows follow their syslog numbers: row 3 holds the one nas line, row 4 is Warning
    // with the three router lines, and row 8 is (none).
    QCOMPARE(text(severities, 4, 0), QStringLiteral("Warning"));
    QCOMPARE(text(severities, 4, 1), QStringLiteral("3"));
    QCOMPARE(text(severities, 3, 1), QStringLiteral("1"));
    auto *senders = child<QTableWidget>(window, "SenderTable");
    QCOMPARE(senders->rowCount(), 2);
    QCOMPARE(text(senders, 0, 0), QStringLiteral("router"));

    auto *ports = child<QTableWidget>(window, "PortTable");
    // Ports are ranked by lines: 22 with two before 27000 with one.
    QCOMPARE(ports->rowCount(), 2);
    QCOMPARE(text(ports, 0, 0), QStringLiteral("22"));
    QCOMPARE(text(ports, 0, 1), QStringLiteral("2"));
    QCOMPARE(text(ports, 0, 2), QStringLiteral("ssh"));
    QCOMPARE(text(ports, 1, 2), QStringLiteral("flex-lm"));

    auto *sources = child<QTableWidget>(window, "SourceTable");
    QCOMPARE(sources->rowCount(), 2);
    QCOMPARE(text(sources, 0, Source), QStringLiteral("127.0.0.1"));
    QCOMPARE(text(sources, 0, Danger), QStringLiteral("2 guarded")); // SSH is a risky port
    // The tooltip is plain text passed through convertFromPlainText, so the expected value is
    // converted the same way.
    QCOMPARE(sources->item(0, Danger)->toolTip(),
             Qt::convertFromPlainText(QStringLiteral("SYN; 1 port; port 22 (SSH)")));
    QCOMPARE(text(sources, 0, Probes), QStringLiteral("SYN"));
    QCOMPARE(text(sources, 1, Probes), QStringLiteral("UDP"));
    QCOMPARE(text(sources, 0, Country), QStringLiteral("off"));
    QCOMPARE(text(sources, 0, LastSeen), QStringLiteral("2024-03-05 14:05:09"));
    // The loopback address has a name on any machine; it comes with a later refresh.
    QCOMPARE(text(sources, 0, Name), QStringLiteral("…"));
    // A real resolver can be slow, hence the long wait.
    QTRY_VERIFY_WITH_TIMEOUT(text(sources, 0, Name) != QStringLiteral("…"), 15000);
    QVERIFY(!text(sources, 0, Name).isEmpty());

    const auto clickRow = [](QTableWidget *table, int row) {
        const QRect rect = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    };
    clickRow(sources, 0);
    clickRow(ports, 1);
    clickRow(senders, 1);
    clickRow(severities, 4);
    clickRow(severities, 8); // "(none)": nothing to find
    // Five clicks give four finds.
    QCOMPARE(finds.size(), 4);
    // Each table phrases its find differently: a source as SRC=, a port as DPT=, a sender as its
    // bare name, a severity as a dot before its name.
    QCOMPARE(finds[0].first().toString(), QStringLiteral("SRC=127.0.0.1"));
    QCOMPARE(finds[1].first().toString(), QStringLiteral("DPT=27000"));
    QCOMPARE(finds[2].first().toString(), QStringLiteral("nas"));
    QCOMPARE(finds[3].first().toString(), QStringLiteral(".Warning"));

    // A double click on a source or a port asks for its history; a severity has none.
    QSignalSpy histories(&window, &StatisticsWindow::historyRequested);
    // The single click first selects the row, as a user's would; it also asks for a find, which
    // the finds spy no longer checks.
    const auto doubleClickRow = [](QTableWidget *table, int row) {
        const QRect rect = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    };
    doubleClickRow(sources, 1);
    doubleClickRow(ports, 0);
    doubleClickRow(severities, 4);
    QCOMPARE(histories.size(), 2);
    // History requests carry a QByteArray, unlike the find texts read as QString.
    QCOMPARE(histories[0].first().toByteArray(), QByteArray("SRC=198.51.100.4"));
    QCOMPARE(histories[1].first().toByteArray(), QByteArray("DPT=22"));

    // Live: lines counted while the window shows appear at the next refresh.
    counts.addLine(logLine("router", "Kernel.Warning", "x"), now.toMSecsSinceEpoch());
    QTRY_COMPARE(child<QLabel>(window, "TotalLabel")->text(), QStringLiteral("Lines since start: 5"));
}

void TestStatisticsWindow::locations_data()
{
    QTest::addColumn<QString>("databasePath"); // empty: no location cache at all
    QTest::addColumn<QString>("privateCountry");
    QTest::addColumn<QString>("privateNetwork");
    QTest::addColumn<QStringList>("countries");

    // Uses the installed default database; the test skips this row when that file is absent.
    QTest::newRow("database") << Geo::LocationDatabase::defaultPath() << QStringLiteral("private")
                              << QStringLiteral("192.168.0.0/16")
                              << QStringList{QStringLiteral("private network")};
    // A path with no file still makes a cache, whose database is unavailable: the private address
    // is still placed, and the public one counts as unknown.
    QTest::newRow("no database") << QStringLiteral("/nonexistent/corvane-test/database.db")
                                 << QStringLiteral("private") << QStringLiteral("192.168.0.0/16")
                                 << QStringList{QStringLiteral("private network"), QStringLiteral("unknown")};
    // An empty path means no cache, so every country reads off and the network stays empty.
    QTest::newRow("off") << QString() << QStringLiteral("off") << QString() << QStringList();
}

// A public source takes its country and network from the database the
// window is given; without one, everything else is there all the same.
void TestStatisticsWindow::locations()
{
    QFETCH(QString, databasePath);
    QFETCH(QString, privateCountry);
    QFETCH(QString, privateNetwork);
    QFETCH(QStringList, countries);
    if (databasePath == Geo::LocationDatabase::defaultPath() && !QFileInfo::exists(databasePath))
        QSKIP("needs the package libloc-database (scripts/test installs it)");

    // optional lets the row decide whether a cache exists, and the window gets nullptr when it
    // does not.
    std::optional<Geo::LocationCache> cache;
    if (!databasePath.isEmpty())
        cache.emplace(Geo::LocationDatabase(databasePath));
    Insight::Statistics counts(now.toMSecsSinceEpoch());
    StatisticsWindow window(counts, systemResolver(), QString(), cache ? &*cache : nullptr,
                            [] { return now; });
    for (int i = 0; i < 3; ++i)
        counts.addLine(probe("192.168.1.7", "PROTO=UDP DPT=53 "), now.toMSecsSinceEpoch());
    for (int i = 0; i < 2; ++i)
        counts.addLine(probe("8.8.8.8", "PROTO=TCP DPT=443 RES=0x00 ACK URGP=0 "), now.toMSecsSinceEpoch());
    // The window is never shown here, so refresh is called directly to fill its tables.
    window.refresh();

    auto *sources = child<QTableWidget>(window, "SourceTable");
    QCOMPARE(text(sources, 0, Source), QStringLiteral("192.168.1.7"));
    QCOMPARE(text(sources, 0, Country), privateCountry);
    QCOMPARE(text(sources, 0, Network), privateNetwork);
    QCOMPARE(text(sources, 0, Lines), QStringLiteral("3"));
    QCOMPARE(text(sources, 1, Probes), QStringLiteral("ACK"));

    auto *countryTable = child<QTableWidget>(window, "CountryTable");
    const QString locationData = child<QLabel>(window, "LocationDataLabel")->text();
    if (!cache) {
        QCOMPARE(text(sources, 1, Country), QStringLiteral("off"));
        QCOMPARE(countryTable->rowCount(), 0);
        QCOMPARE(locationData, QStringLiteral("Countries and networks are not looked up."));
        return;
    }
    for (const QString &country : countries)
        QVERIFY2(rowOf(countryTable, country) >= 0, qPrintable(country));
    // The private network row counts the three lines from 192.168.1.7.
    QCOMPARE(text(countryTable, rowOf(countryTable, QStringLiteral("private network")), 1),
             QStringLiteral("3"));
    // A cache over an unavailable database marks public sources with ? and shows the database's
    // own message, which names the package to install.
    if (!cache->database().isAvailable()) {
        QCOMPARE(text(sources, 1, Country), QStringLiteral("?"));
        QCOMPARE(locationData, cache->database().unavailableText());
        QVERIFY(locationData.contains(QStringLiteral("libloc-database")));
        return;
    }
    // What the database says of 8.8.8.8, asked apart from the window.
    Geo::LocationDatabase database(databasePath);
    const Geo::Location google = database.lookup(*Geo::Address::parse("8.8.8.8"));
    QVERIFY(!google.countryCode.isEmpty());
    QCOMPARE(text(sources, 1, Country), QString::fromUtf8(google.countryCode));
    // Network cells start with AS and the number the database gives.
    QVERIFY2(text(sources, 1, Network).startsWith(QStringLiteral("AS%1").arg(google.asn)),
             qPrintable(text(sources, 1, Network)));
    QCOMPARE(sources->item(1, Country)->toolTip(),
             Qt::convertFromPlainText(QString::fromUtf8(Geo::locationText(google))));
    // Country rows are labelled with the name, then the code in brackets.
    const int countryRow =
        rowOf(countryTable, QStringLiteral("%1 (%2)").arg(QString::fromUtf8(google.countryName),
                                                          QString::fromUtf8(google.countryCode)));
    QVERIFY(countryRow >= 0);
    // Its second column holds the two lines from 8.8.8.8.
    QCOMPARE(text(countryTable, countryRow, 1), QStringLiteral("2"));
    QCOMPARE(text(countryTable, countryRow, 2), QStringLiteral("1"));
    QCOMPARE(locationData, QStringLiteral("Countries and networks from the ") +
                               Geo::locationDataText(database.createdAt()) + u'.');
}

// The chart names its minutes on a time axis and in its tooltip; Esc and
// Ctrl+W close the window.
void TestStatisticsWindow::chartAndClosing()
{
    Insight::Statistics counts(now.toMSecsSinceEpoch());
    // 25 minutes before 14:05:09 is 13:40:09, so this line falls in the 13:40 bar.
    counts.addLine(logLine("router", "User.Info", "x"), now.toMSecsSinceEpoch() - 25 * 60'000);
    for (int i = 0; i < 3; ++i)
        counts.addLine(logLine("router", "User.Info", "x"), now.toMSecsSinceEpoch());
    StatisticsWindow window(counts, systemResolver(), QString(), nullptr, [] { return now; });
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *chart = child<Statistics::TimeChart>(window, "MinuteChart");
    // One bar per minute for the last hour.
    QCOMPARE(chart->counts().size(), 60);
    // Every bar names its minute, 13:06 to 14:05; nothing beside the bars does.
    QSet<QString> tips;
    for (int x = 0; x < chart->width(); ++x)
        tips.insert(chart->toolTipAt(QPoint(x, chart->height() / 2)));
    // Sixty bars, 13:06 to 14:05 inclusive, each with its own tip, plus the empty text beside
    // them, give 61 distinct texts.
    QCOMPARE(tips.size(), 61);
    QVERIFY(tips.contains(QString()));
    QVERIFY(tips.contains(QStringLiteral("14:05: 3 lines")));
    QVERIFY(tips.contains(QStringLiteral("13:40: 1 line")));
    QVERIFY(tips.contains(QStringLiteral("13:06: 0 lines")));

    // Time labels at whole multiples of a step, as many as fit: fewer when narrow.
    const auto labelStep = [chart] {
        const QStringList labels = chart->timeLabels();
        const auto minuteOf = [](const QString &label) {
            const QTime time = QTime::fromString(label, QStringLiteral("HH:mm"));
            return time.hour() * 60 + time.minute();
        };
        if (labels.size() < 2)
            return 0;
        // The step is the gap between the first two labels in minutes; every later gap must equal
        // it and every label fall on a multiple of it, else -1. Labels 13:10, 13:20, 13:30 give
        // 10, as 13:10 is minute 790, a multiple of 10.
        const int step = minuteOf(labels[1]) - minuteOf(labels[0]);
        for (qsizetype i = 1; i < labels.size(); ++i) {
            if (minuteOf(labels[i]) - minuteOf(labels[i - 1]) != step || minuteOf(labels[i]) % step != 0)
                return -1;
        }
        return step;
    };
    const int wideStep = labelStep();
    // At 1000 pixels wide the step lies between 5 and 10 minutes.
    QVERIFY2(wideStep >= 5 && wideStep <= 10, qPrintable(chart->timeLabels().join(u' ')));
    // At the narrowest width fewer labels fit, so the step must grow.
    window.resize(window.minimumSizeHint().width(), 700);
    QTRY_VERIFY(labelStep() > wideStep);

    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    // Shown again so Ctrl+W is tried on its own after Esc hid the window.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
