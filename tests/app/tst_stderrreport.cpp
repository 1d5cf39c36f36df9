// The run without a window: its alerts on standard error, once per scan, and
// in the engine's alert history like the window's.
#include "app/stderrreport.h"
#include "engine/alerthistory.h"
#include "engine/alerts.h"
#include "engine/core.h"

#include <QTemporaryDir>
#include <QtTest>

class TestStandardErrorReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void growingScanReportedOnce();
};

void TestStandardErrorReport::growingScanReportedOnce()
{
    QTemporaryDir dir;
    Engine::Environment environment;
    environment.programDir = dir.path();
    environment.syslogPort = 5514;
    Engine::Core core(environment);
    core.loadSettings();
    QStringList written;
    App::StandardErrorReport report(
        &core, [&written](const QString &line) { written += line; }, 0);

    const auto scanLines = [](int firstPort, int count) {
        QList<QByteArray> lines;
        for (int port = firstPort; port < firstPort + count; ++port)
            lines +=
                "DROP IN=ppp0 SRC=203.0.113.9 DST=192.0.2.1 PROTO=TCP DPT=" + QByteArray::number(port) + ' ';
        return lines;
    };
    core.alerts()->linesReceived(scanLines(1, 12));
    core.alerts()->linesReceived(scanLines(13, 8));
    QTRY_COMPARE(core.alertHistory()->at(0).alert.ports, 20);

    QCOMPARE(written.size(), 1);
    // Where the location data is installed, the source's range follows.
    QVERIFY2(written.first().startsWith(QStringLiteral("Port scan from 203.0.113.9 (12 ports)")),
             qPrintable(written.first()));
    QVERIFY(written.first().endsWith(QLatin1Char('.')));
    QCOMPARE(core.alertHistory()->size(), 1);
}

QTEST_GUILESS_MAIN(TestStandardErrorReport)
#include "tst_stderrreport.moc"
