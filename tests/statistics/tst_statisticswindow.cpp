// The statistics window on the offscreen platform: live tables from the
// counted lines, service names from port.csv, reverse names that arrive
// later, and a click on a row asking for the find bar.
#include "statistics/statisticswindow.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestStatisticsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsCountsAndFinds();
};

namespace {

QByteArray logLine(const QByteArray &host, const QByteArray &label, const QByteArray &text)
{
    return "Tue 05.03.2024 14:05:09  : " + host + " >>" + label + "<<" + text;
}

QString text(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

void TestStatisticsWindow::showsCountsAndFinds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString portCsv = dir.filePath(QStringLiteral("port.csv"));
    QFile table(portCsv);
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("22,22,\"tcp\",\"ssh\",\"The Secure Shell (SSH) Protocol\",\"\"\r\n"
                "22,22,\"udp\",\"ssh\",\"The Secure Shell (SSH) Protocol\",\"\"\r\n"
                "2222,2222,\"tcp\",\"EtherNet-IP-1\",\"\"\r\n"
                "27000,27000,\"\",\"flex-lm\",\"FLEX LM (1-10)\",\"\"\r\n");
    table.close();

    const QDateTime now(QDate(2024, 3, 5), QTime(14, 5, 9));
    Statistics::StatisticsWindow window(portCsv, [now] { return now; });
    QSignalSpy finds(&window, &Statistics::StatisticsWindow::findRequested);
    window.linesReceived(
        {logLine("router", "Kernel.Warning", "DROP SRC=127.0.0.1 DST=192.0.2.1 PROTO=TCP DPT=22 "),
         logLine("router", "Kernel.Warning", "DROP SRC=127.0.0.1 DST=192.0.2.1 PROTO=TCP DPT=22 "),
         logLine("router", "Kernel.Warning", "DROP SRC=198.51.100.4 PROTO=UDP DPT=27000 "),
         logLine("nas", "User.Error", "disk <b>full</b>")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("TotalLabel"))->text(),
             QStringLiteral("Lines since start: 4"));
    auto *severities = window.findChild<QTableWidget *>(QStringLiteral("SeverityTable"));
    QCOMPARE(text(severities, 4, 0), QStringLiteral("Warning"));
    QCOMPARE(text(severities, 4, 1), QStringLiteral("3"));
    QCOMPARE(text(severities, 3, 1), QStringLiteral("1"));
    auto *senders = window.findChild<QTableWidget *>(QStringLiteral("SenderTable"));
    QCOMPARE(senders->rowCount(), 2);
    QCOMPARE(text(senders, 0, 0), QStringLiteral("router"));

    auto *ports = window.findChild<QTableWidget *>(QStringLiteral("PortTable"));
    QCOMPARE(ports->rowCount(), 2);
    QCOMPARE(text(ports, 0, 0), QStringLiteral("22"));
    QCOMPARE(text(ports, 0, 1), QStringLiteral("2"));
    QCOMPARE(text(ports, 0, 2), QStringLiteral("ssh"));
    QCOMPARE(text(ports, 1, 2), QStringLiteral("flex-lm"));

    auto *sources = window.findChild<QTableWidget *>(QStringLiteral("SourceTable"));
    QCOMPARE(sources->rowCount(), 2);
    QCOMPARE(text(sources, 0, 0), QStringLiteral("127.0.0.1"));
    QCOMPARE(text(sources, 0, 2), QStringLiteral("2024-03-05 14:05:09"));
    // The loopback address has a name on any machine; it comes with a later refresh.
    QTRY_VERIFY_WITH_TIMEOUT(text(sources, 0, 3) != QStringLiteral("…"), 15000);
    QVERIFY(!text(sources, 0, 3).isEmpty());

    const auto clickRow = [](QTableWidget *table, int row) {
        const QRect rect = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    };
    clickRow(sources, 0);
    clickRow(ports, 1);
    clickRow(senders, 1);
    clickRow(severities, 4);
    QCOMPARE(finds.size(), 4);
    QCOMPARE(finds[0].first().toString(), QStringLiteral("SRC=127.0.0.1"));
    QCOMPARE(finds[1].first().toString(), QStringLiteral("DPT=27000"));
    QCOMPARE(finds[2].first().toString(), QStringLiteral("nas"));
    QCOMPARE(finds[3].first().toString(), QStringLiteral(".Warning"));

    // Live: new lines show at the next refresh.
    window.linesReceived({logLine("router", "Kernel.Warning", "x")});
    QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("TotalLabel"))->text(),
                 QStringLiteral("Lines since start: 5"));
}

QTEST_MAIN(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
