// The compact form of log lines as routers and `logger` send them: the
// receive time and the host in a short leading column, then the message.
#include "viewer/compactline.h"

#include <QtTest>

class TestCompactLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compactForm_data();
    void compactForm();
};

void TestCompactLine::compactForm_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("compact");

    // The receive stamp that leads each stored line. Of it, only the time, 14:05:09, is kept.
    const QByteArray stamp = "Tue 05.03.2024 14:05:09 : ";
    const QByteArray drop = "DROP IN=ppp0 OUT= SRC=203.0.113.7 DST=198.51.100.2 PROTO=TCP SPT=51515 DPT=3389";
    QTest::newRow("RFC 3164 with the host again")
        << stamp + "192.168.1.1 >>Kernel.Warning<<<4>Mar  5 14:05:08 192.168.1.1 kernel: " + drop
        << "14:05:09 192.168.1.1     kernel: " + drop;
    QTest::newRow("RFC 3164 without a host: the tag stays")
        << stamp + "192.168.1.1 >>SYSDAEMON.Info<<<30>Mar  5 14:05:08 dnsmasq[812]: query[A] example.net"
        << QByteArray("14:05:09 192.168.1.1     dnsmasq[812]: query[A] example.net");
    // Without a header the message follows the priority directly and is kept whole.
    QTest::newRow("no header at all")
        << stamp + "10.0.0.1 >>User.Notice<<<13>hello" << QByteArray("14:05:09 10.0.0.1        hello");
    QTest::newRow("no priority either")
        << stamp + "10.0.0.1 >>User.Notice<<hello" << QByteArray("14:05:09 10.0.0.1        hello");
    // With no message, the line ends after the padded host column.
    QTest::newRow("empty datagram") << stamp + "10.0.0.1 >>User.Notice<<"
                                    << QByteArray("14:05:09 10.0.0.1        ");
    // A blank after ">>" still ends the host at the label.
    QTest::newRow("label with a leading blank")
        << stamp + "fw >> MAIL.Info<<<22>sent" << QByteArray("14:05:09 fw              sent");
    // A host longer than the column is written whole, followed by a single space.
    QTest::newRow("a long host is not cut")
        << stamp + "2001:db8:4711::1234 >>User.Notice<<<13>x" << QByteArray("14:05:09 2001:db8:4711::1234 x");
    // The escaped line end #012 at the close of the message is removed.
    QTest::newRow("busybox line end") << stamp + "10.0.0.1 >>Kernel.Warning<<<4>Mar  5 14:05:08 kernel: x#012"
                                      << QByteArray("14:05:09 10.0.0.1        kernel: x");
    // Every escaped CR and LF at the end goes, while the #012 inside the message stays.
    QTest::newRow("CR LF and LF at the end") << stamp + "10.0.0.1 >>User.Notice<<<13>a#012b#015#012#012"
                                             << QByteArray("14:05:09 10.0.0.1        a#012b");

    // The RFC 5424 host replaces the sender's address, the app name becomes the tag with a colon,
    // and the structured data is dropped.
    QTest::newRow("RFC 5424 from logger")
        << stamp + "10.0.0.5 >>User.Notice<<<13>1 2024-03-05T14:05:08.123456+01:00 nas alice - - "
                   "[timeQuality tzKnown=\"1\" isSynced=\"1\" syncAccuracy=\"61500\"] backup done"
        << QByteArray("14:05:09 nas             alice: backup done");
    // The process ID follows the tag in brackets. Escaped brackets and quotes inside a parameter
    // do not end its element, and the byte-order mark before the message is removed.
    QTest::newRow("RFC 5424 with process, BOM and escaped brackets")
        << stamp + "10.0.0.5 >>Local.Error<<<131>1 2024-03-05T14:05:08Z gw.example.net hostapd 812 ID47 "
                   "[a@32473 note=\"x\\]y\\\"z\"][b@32473 n=\"2\"] \xEF\xBB\xBFwlan0: STA left"
        << QByteArray("14:05:09 gw.example.net  hostapd[812]: wlan0: STA left");
    // A nil host falls back to the sender's address. With no message, nothing follows the column.
    QTest::newRow("RFC 5424 without host, structured data or message")
        << stamp + "10.0.0.5 >>User.Notice<<<13>1 - - - - - -" << QByteArray("14:05:09 10.0.0.5        ");
    // Structured data that never closes leaves the whole message as sent, version number included.
    QTest::newRow("RFC 5424 cut short stays as sent")
        << stamp + "10.0.0.5 >>User.Notice<<<13>1 2024-03-05T14:05:08Z nas app - - [unclosed"
        << QByteArray("14:05:09 10.0.0.5        1 2024-03-05T14:05:08Z nas app - - [unclosed");

    // 2 PM becomes 14, and 12 AM becomes 00.
    QTest::newRow("12-hour clock, afternoon")
        << QByteArray("Tue 3/5/2024 2:05:09 PM : 10.0.0.1 >>User.Notice<<<13>x")
        << QByteArray("14:05:09 10.0.0.1        x");
    QTest::newRow("12-hour clock, after midnight")
        << QByteArray("Tue 3/5/2024 12:05:09 AM : 10.0.0.1 >>User.Notice<<<13>x")
        << QByteArray("00:05:09 10.0.0.1        x");
    QTest::newRow("ISO date, dotted time")
        << QByteArray("Tue 2024-03-05 14.05.09 : 10.0.0.1 >>User.Notice<<<13>x")
        << QByteArray("14:05:09 10.0.0.1        x");
    // A stamp with a date alone and no time reads as 00:00:00.
    QTest::newRow("the first second after midnight: the date alone")
        << QByteArray("Tue 05.03.24          : 10.0.0.1 >>User.Notice<<<13>x")
        << QByteArray("00:00:00 10.0.0.1        x");

    // A line without the label keeps its text, and only the trailing #012 is removed.
    QTest::newRow("not a log line") << QByteArray("DROP DPT=443 #012") << QByteArray("DROP DPT=443 ");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Without "<<" ending the label, the line is returned unchanged.
    QTest::newRow("no label end") << stamp + "10.0.0.1 >>User.Notice" << stamp + "10.0.0.1 >>User.Notice";
}

void TestCompactLine::compactForm()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, compact);
    QCOMPARE(Viewer::compactLine(line), compact);
}

QTEST_APPLESS_MAIN(TestCompactLine)
#include "tst_compactline.moc"
