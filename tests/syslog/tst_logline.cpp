// Composing log lines: labels, time stamps, the line itself and the address
// that the router announces in one.
#include "syslog/logline.h"

#include <QtTest>

using OptionalCaption = std::optional<QByteArray>;

class TestLogLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void label_data();
    void label();
    void timeStamp_data();
    void timeStamp();
    void composeLine_data();
    void composeLine();
    void announcedAddress_data();
    void announcedAddress();
};

void TestLogLine::label_data()
{
    QTest::addColumn<int>("facility");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("0") << 0 << 4 << QByteArray("Kernel.Warning");
    QTest::newRow("1") << 1 << 5 << QByteArray("User.Notice");
    QTest::newRow("2 leading blank") << 2 << 6 << QByteArray(" MAIL.Info");
    QTest::newRow("3") << 3 << 7 << QByteArray("SYSDAEMON.Debug");
    QTest::newRow("4 no suffix") << 4 << 6 << QByteArray("SECURITY1");
    QTest::newRow("5") << 5 << 0 << QByteArray("INTERNAL.Emergency");
    QTest::newRow("6") << 6 << 1 << QByteArray("LPR.Alert");
    QTest::newRow("7") << 7 << 2 << QByteArray("NNTP.Critical");
    QTest::newRow("8") << 8 << 3 << QByteArray("UUCP.Error");
    QTest::newRow("9") << 9 << 4 << QByteArray("CLOCK1.Warning");
    QTest::newRow("10") << 10 << 0 << QByteArray("SECURITY2.Emergency");
    QTest::newRow("11") << 11 << 5 << QByteArray("FTP.Notice");
    QTest::newRow("12") << 12 << 6 << QByteArray("NTP.Info");
    QTest::newRow("13") << 13 << 7 << QByteArray("LOGAUDIT.Debug");
    QTest::newRow("14") << 14 << 1 << QByteArray("LOGALERT.Alert");
    QTest::newRow("15") << 15 << 2 << QByteArray("CLOCK2.Critical");
    QTest::newRow("16") << 16 << 3 << QByteArray("Local.Error");
    QTest::newRow("19") << 19 << 3 << QByteArray("Local.Error");
    QTest::newRow("23") << 23 << 7 << QByteArray("Local.Debug");
    QTest::newRow("24 empty") << 24 << 3 << QByteArray();
    QTest::newRow("severity 8") << 1 << 8 << QByteArray("User");
}

void TestLogLine::label()
{
    QFETCH(int, facility);
    QFETCH(int, severity);
    QFETCH(QByteArray, label);
    QCOMPARE(Syslog::facilitySeverityLabel(quint8(facility), quint8(severity)), label);
}

void TestLogLine::timeStamp_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("shortDate");
    QTest::addColumn<QByteArray>("longTime");
    QTest::addColumn<QByteArray>("stamp");
    const QByteArray germanDate = "%d.%m.%Y";
    const QByteArray germanTime = "%H:%M:%S";
    QTest::newRow("German, padded") << QDateTime(QDate(2023, 10, 12), QTime(14, 5, 9)) << germanDate
                                    << germanTime << QByteArray("Thu 12.10.2023 14:05:09 ");
    QTest::newRow("midnight: date alone") << QDateTime(QDate(2023, 10, 15), QTime(0, 0, 0)) << germanDate
                                          << germanTime << QByteArray("Sun 15.10.2023          ");
    QTest::newRow("Monday") << QDateTime(QDate(2024, 3, 4), QTime(0, 0, 1)) << germanDate << germanTime
                            << QByteArray("Mon 04.03.2024 00:00:01 ");
    QTest::newRow("12-hour, not cut")
        << QDateTime(QDate(2023, 10, 12), QTime(14, 5, 9)) << QByteArray("%m/%d/%Y")
        << QByteArray("%I:%M:%S %p") << QByteArray("Thu 10/12/2023 02:05:09 PM");
}

void TestLogLine::timeStamp()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, shortDate);
    QFETCH(QByteArray, longTime);
    QFETCH(QByteArray, stamp);
    QCOMPARE(Syslog::LogTimeStamp(now, {shortDate, longTime}), stamp);
}

void TestLogLine::composeLine_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("line");
    const QByteArray stamp = "Thu 12.10.2023 14:05:09 ";
    QTest::newRow("kernel warning")
        << QByteArray("<4>Oct 12 14:05:09 192.168.1.1 kernel: DROP IN=ppp0")
        << stamp + ": 192.168.1.1 >>Kernel.Warning<<<4>Oct 12 14:05:09 192.168.1.1 kernel: DROP IN=ppp0";
    QTest::newRow("mail: blank after >>") << QByteArray("<22>x") << stamp + ": 10.0.0.1 >> MAIL.Info<<<22>x";
    QTest::newRow("empty datagram") << QByteArray() << stamp + ": 10.0.0.1 >>User.Notice<<";
    QTest::newRow("bytes kept") << QByteArray("<4>a\x01\xe4\tb")
                                << stamp + ": 10.0.0.1 >>Kernel.Warning<<<4>a\x01\xe4\tb";
    QTest::newRow("CR and LF escaped")
        << QByteArray("<4>a\r\nforged line\nb\r")
        << stamp + ": 10.0.0.1 >>Kernel.Warning<<<4>a#015#012forged line#012b#015";
    QTest::newRow("escape text itself kept")
        << QByteArray("<4>#015#012") << stamp + ": 10.0.0.1 >>Kernel.Warning<<<4>#015#012";
}

void TestLogLine::composeLine()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, line);
    const Syslog::SyslogMessage message = Syslog::parseSyslog(datagram, "10.0.0.1", 2023);
    QCOMPARE(Syslog::composeLogLine("Thu 12.10.2023 14:05:09 ", message), line);
}

void TestLogLine::announcedAddress_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<OptionalCaption>("caption");
    const QByteArray prefix = "Thu 12.10.2023 14:05:09 : 192.168.1.1 >>User.Notice<<<13>";
    const QByteArray caption = "Your IP received from syslog: ";
    QTest::newRow("address and word") << prefix + "Local IP address changed to 80.1.2.3 (ppp0)"
                                      << OptionalCaption(caption + "80.1.2.3 (ppp0)");
    QTest::newRow("phrase ends line") << prefix + "Local IP address changed to" << OptionalCaption(caption);
    QTest::newRow("20 characters only") << prefix + "Local IP address changed to 100.200.300.400 and more"
                                        << OptionalCaption(caption + "100.200.300.400 and");
    QTest::newRow("controls trimmed") << prefix + "Local IP address changed to\t80.1.2.3\r\n"
                                      << OptionalCaption(caption + "80.1.2.3");
    QTest::newRow("first occurrence")
        << prefix + "Local IP address changed to 1.1.1.1 Local IP address changed to 2.2.2.2"
        << OptionalCaption(caption + "1.1.1.1 Local IP ad");
    QTest::newRow("case matters") << prefix + "local ip address changed to 1.2.3.4" << OptionalCaption();
    QTest::newRow("absent") << prefix + "DROP IN=ppp0" << OptionalCaption();
}

void TestLogLine::announcedAddress()
{
    QFETCH(QByteArray, line);
    QFETCH(OptionalCaption, caption);
    QCOMPARE(Syslog::announcedAddressCaption(line), caption);
}

QTEST_APPLESS_MAIN(TestLogLine)
#include "tst_logline.moc"
