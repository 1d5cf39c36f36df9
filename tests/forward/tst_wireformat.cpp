// What goes on the wire: the forwarding settings read from their texts, the
// framings of a stream, and the RFC 5424 form built from a router's line.
#include "common/error.h"
#include "forward/framing.h"
#include "forward/settings.h"
#include "forward/wire/rfc5424.h"
#include "forward/wire/routerheader.h"
#include "syslog/message.h"

#include <QTemporaryDir>
#include <QtTest>

using Forward::Framing;

namespace {

QString errorOf(const std::function<void()> &read)
{
    try {
        read();
    } catch (const Util::Error &error) {
        return error.message();
    }
    return QString();
}

qint64 msecs(const QString &isoDateTime)
{
    return QDateTime::fromString(isoDateTime, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace

class TestWireFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settings_data();
    void settings();
    void caFile();
    void frames_data();
    void frames();
    void routerHeader_data();
    void routerHeader();
    void hostAsTheLogShowsIt_data();
    void hostAsTheLogShowsIt();
    void rfc5424_data();
    void rfc5424();
    void rfc5424TimeStamp_data();
    void rfc5424TimeStamp();
};

void TestWireFormat::settings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value"); // as read, or the error's text
    const QString badFraming = QStringLiteral(
        "\"%1\" is not a framing: write octet (each message preceded by its length) or lf (each message one "
        "line).");
    const QString badFormat =
        QStringLiteral("\"%1\" is not a format: write raw (each line as the router sent it) or rfc5424.");
    const QString badSize = QStringLiteral("\"%1\" is not a size for the forwarding queue on disk: write a "
                                           "number of MiB from 0 (no queue on disk) to 1048576.");
    QTest::newRow("framing empty") << "framing" << QString() << "octet";
    QTest::newRow("framing octet") << "framing"
                                   << " Octet "
                                   << "octet";
    QTest::newRow("framing lf") << "framing"
                                << "LF"
                                << "lf";
    QTest::newRow("framing other") << "framing"
                                   << "crlf" << badFraming.arg(QStringLiteral("crlf"));
    QTest::newRow("format empty") << "format" << QString() << "raw";
    QTest::newRow("format raw") << "format"
                                << "RAW"
                                << "raw";
    QTest::newRow("format rfc5424") << "format"
                                    << " rfc5424"
                                    << "rfc5424";
    QTest::newRow("format other") << "format"
                                  << "rfc3164" << badFormat.arg(QStringLiteral("rfc3164"));
    QTest::newRow("queue empty") << "queue" << QString() << QString::number(256ll << 20);
    QTest::newRow("queue 0") << "queue"
                             << "0"
                             << "0";
    QTest::newRow("queue 1") << "queue"
                             << " 1 " << QString::number(1 << 20);
    QTest::newRow("queue most") << "queue"
                                << "1048576" << QString::number(1ll << 40);
    QTest::newRow("queue too big") << "queue"
                                   << "1048577" << badSize.arg(QStringLiteral("1048577"));
    QTest::newRow("queue negative") << "queue"
                                    << "-1" << badSize.arg(QStringLiteral("-1"));
    QTest::newRow("queue plus") << "queue"
                                << "+5" << badSize.arg(QStringLiteral("+5"));
    QTest::newRow("queue unit") << "queue"
                                << "256MiB" << badSize.arg(QStringLiteral("256MiB"));
    QTest::newRow("queue fraction") << "queue"
                                    << "0.5" << badSize.arg(QStringLiteral("0.5"));
}

void TestWireFormat::settings()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, value);
    QString read;
    const QString error = errorOf([&] {
        if (key == QLatin1String("framing"))
            read = Forward::parseForwardFraming(text) == Framing::OctetCounted ? QStringLiteral("octet")
                                                                               : QStringLiteral("lf");
        else if (key == QLatin1String("format"))
            read = Forward::parseForwardFormat(text) == Forward::Format::Raw ? QStringLiteral("raw")
                                                                             : QStringLiteral("rfc5424");
        else
            read = QString::number(Forward::parseForwardQueueMiB(text));
    });
    QCOMPARE(error.isEmpty() ? read : error, value);
}

void TestWireFormat::caFile()
{
    QTemporaryDir directory;
    const QString certificates = directory.filePath(QStringLiteral("ca.pem"));
    const QString empty = directory.filePath(QStringLiteral("empty.pem"));
    const QString missing = directory.filePath(QStringLiteral("missing.pem"));
    QFile file(certificates);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A key before the certificate is passed over.
    file.write(
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIJ2dUX7Mdcd8PGbC5vJHPI0cWk34GDnE6ndyMPoUmV7u\n"
        "-----END PRIVATE KEY-----\n");
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    if (system.open(QIODevice::ReadOnly))
        file.write(system.read(64 * 1024));
    file.close();
    if (system.isOpen())
        QCOMPARE(Forward::checkedForwardCa(QLatin1Char(' ') + certificates), certificates);
    QFile(empty).open(QIODevice::WriteOnly);

    QCOMPARE(Forward::checkedForwardCa(QString()), QString());
    QCOMPARE(
        errorOf([&] { Forward::checkedForwardCa(empty); }),
        QStringLiteral("\"%1\" holds no certificate: a file of certificate authorities holds one or more "
                       "blocks from \"-----BEGIN CERTIFICATE-----\" to \"-----END CERTIFICATE-----\".")
            .arg(empty));
    QCOMPARE(errorOf([&] { Forward::checkedForwardCa(missing); }),
             QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    QCOMPARE(errorOf([&] { Forward::checkedForwardCa(directory.path()); }),
             QStringLiteral("Cannot open file \"%1\". It is not a regular file.").arg(directory.path()));
}

void TestWireFormat::frames_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QByteArray>("stream");
    const Framing octet = Framing::OctetCounted;
    const Framing lf = Framing::LineFeed;
    QTest::newRow("octet") << octet << QByteArrayList{"<13>hello", QByteArray("two\nlines \0x", 12)}
                           << QByteArray("9 <13>hello12 two\nlines \0x", 26);
    QTest::newRow("octet, empty has no frame")
        << octet << QByteArrayList{"a", "", "b"} << QByteArray("1 a1 b");
    QTest::newRow("lf") << lf << QByteArrayList{"<13>one", "<13>two"} << QByteArray("<13>one\n<13>two\n");
    QTest::newRow("lf, trailing line feed dropped")
        << lf << QByteArrayList{"<13>one\n"} << QByteArray("<13>one\n");
    QTest::newRow("lf, inner line feeds")
        << lf << QByteArrayList{"a\nb\n\nc"} << QByteArray("a#012b#012#012c\n");
    QTest::newRow("lf, two at the end") << lf << QByteArrayList{"a\n\n"} << QByteArray("a#012\n");
    QTest::newRow("lf, carriage return kept") << lf << QByteArrayList{"a\r\n"} << QByteArray("a\r\n");
    QTest::newRow("lf, other bytes kept")
        << lf << QByteArrayList{QByteArray("\0\xff\t#012", 7)} << QByteArray("\0\xff\t#012\n", 8);
    QTest::newRow("lf, empty and lone line feed") << lf << QByteArrayList{"", "\n", "x"} << QByteArray("x\n");
}

void TestWireFormat::frames()
{
    QFETCH(Framing, framing);
    QFETCH(QByteArrayList, messages);
    QFETCH(QByteArray, stream);
    QByteArray written;
    for (const QByteArray &message : messages)
        Forward::appendFrame(written, message, framing);
    QCOMPARE(written, stream);
}

void TestWireFormat::routerHeader_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("pri");
    QTest::addColumn<QString>("time"); // "month day hh:mm:ss", empty: none
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("appName");
    QTest::addColumn<QByteArray>("processId");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("full") << QByteArray("<30>Oct 11 22:14:15 router dnsmasq[812]: query A example.org") << 30
                          << "10 11 22:14:15" << QByteArray("router") << QByteArray("dnsmasq")
                          << QByteArray("812") << QByteArray("query A example.org");
    QTest::newRow("tag without id") << QByteArray("<4>Jan  2 03:04:05 gw kernel: DROP IN=ppp0") << 4
                                    << "1 2 03:04:05" << QByteArray("gw") << QByteArray("kernel")
                                    << QByteArray() << QByteArray("DROP IN=ppp0");
    QTest::newRow("no host, tag after time")
        << QByteArray("<13>Mar  9 10:00:00 kernel: text") << 13 << "3 9 10:00:00" << QByteArray()
        << QByteArray("kernel") << QByteArray() << QByteArray("text");
    QTest::newRow("foreign month") << QByteArray("<13>Mrz  9 10:00:00 box app: x") << 13 << "3 9 10:00:00"
                                   << QByteArray("box") << QByteArray("app") << QByteArray()
                                   << QByteArray("x");
    QTest::newRow("no tag") << QByteArray("<13>Oct 11 22:14:15 router [FIREWALL] blocked") << 13
                            << "10 11 22:14:15" << QByteArray("router") << QByteArray() << QByteArray()
                            << QByteArray("[FIREWALL] blocked");
    QTest::newRow("tag, no blank after colon")
        << QByteArray("<13>Oct 11 22:14:15 r app:x") << 13 << "10 11 22:14:15" << QByteArray("r")
        << QByteArray("app") << QByteArray() << QByteArray("x");
    QTest::newRow("unclosed id") << QByteArray("<13>Oct 11 22:14:15 r app[12: x") << 13 << "10 11 22:14:15"
                                 << QByteArray("r") << QByteArray() << QByteArray()
                                 << QByteArray("app[12: x");
    QTest::newRow("no time stamp") << QByteArray("<13>dropbear[9]: login") << 13 << QString() << QByteArray()
                                   << QByteArray("dropbear") << QByteArray("9") << QByteArray("login");
    QTest::newRow("no priority") << QByteArray("Oct 11 22:14:15 r a: b") << 13 << "10 11 22:14:15"
                                 << QByteArray("r") << QByteArray("a") << QByteArray() << QByteArray("b");
    QTest::newRow("priority too high") << QByteArray("<192>x") << 13 << QString() << QByteArray()
                                       << QByteArray() << QByteArray() << QByteArray("<192>x");
    QTest::newRow("29 February, not in 2023")
        << QByteArray("<13>Feb 29 10:00:00 r a: b") << 13 << QString() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray("Feb 29 10:00:00 r a: b");
    QTest::newRow("hour 24") << QByteArray("<13>Feb 28 24:00:00 r a: b") << 13 << QString() << QByteArray()
                             << QByteArray() << QByteArray() << QByteArray("Feb 28 24:00:00 r a: b");
    QTest::newRow("text only") << QByteArray("<13>just text: with a colon") << 13 << QString() << QByteArray()
                               << QByteArray() << QByteArray() << QByteArray("just text: with a colon");
    QTest::newRow("empty") << QByteArray() << 13 << QString() << QByteArray() << QByteArray() << QByteArray()
                           << QByteArray();
}

void TestWireFormat::routerHeader()
{
    QFETCH(QByteArray, line);
    QFETCH(int, pri);
    QFETCH(QString, time);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, appName);
    QFETCH(QByteArray, processId);
    QFETCH(QByteArray, text);
    const Forward::RouterHeader header = Forward::parseRouterHeader(line, 2023);
    QCOMPARE(header.pri, pri);
    QString readTime;
    if (header.time)
        readTime = QString::asprintf("%d %d %02d:%02d:%02d", header.time->month, header.time->day,
                                     header.time->hour, header.time->minute, header.time->second);
    QCOMPARE(readTime, time);
    QCOMPARE(header.host.toByteArray(), host);
    QCOMPARE(header.appName.toByteArray(), appName);
    QCOMPARE(header.processId.toByteArray(), processId);
    QCOMPARE(header.text.toByteArray(), text);
}

// The RFC 5424 HOSTNAME is the host the window's log shows for the line (the
// sender where it shows none), and PRI its priority.
void TestWireFormat::hostAsTheLogShowsIt_data()
{
    QTest::addColumn<QByteArray>("line");
    for (const char *line :
         {"<13>Oct 11 22:14:15 router a: b", "<13>Oct 11 22:14:15 kernel: b",
          "<13>Oct 11 22:14:15  double blank", "<13>Oct 11 22:14:15 host", "<13>Oct 11 22:14:15 ",
          "<13>Oct 32 22:14:15 r a: b", "<13>Okt  1 1:2:3   r a", "<13>Feb 29 01:02:03 r a: b",
          "<13>Feb 28 01:02:03 r\xe4ter a: b", "no header at all", "<999>Oct 11 22:14:15 r x"})
        QTest::newRow(line) << QByteArray(line);
}

void TestWireFormat::hostAsTheLogShowsIt()
{
    QFETCH(QByteArray, line);
    const QByteArray sender = QByteArrayLiteral("192.168.1.1");
    const Syslog::SyslogMessage shown = Syslog::parseSyslog(line, sender, 2023);
    Forward::Rfc5424Builder builder{QTimeZone(0)};
    const QList<QByteArray> fields =
        builder.build(line, sender, msecs(QStringLiteral("2023-10-11T22:14:16Z"))).split(' ');
    QCOMPARE(fields[2], shown.Hostname.isEmpty() ? sender : shown.Hostname);
    QCOMPARE(fields[0], "<" + QByteArray::number(shown.Pri) + ">1");
}

void TestWireFormat::rfc5424_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("message");
    const QByteArray router = QByteArrayLiteral("192.168.1.1");
    QTest::newRow("full") << QByteArray("<30>Oct 11 22:14:15 router dnsmasq[812]: query A example.org")
                          << router
                          << QByteArray("<30>1 2023-10-11T22:14:15+01:00 router dnsmasq 812 - "
                                        "[origin ip=\"192.168.1.1\"] query A example.org");
    QTest::newRow("no host: the sender")
        << QByteArray("<4>Oct 11 22:14:15 kernel: DROP") << router
        << QByteArray("<4>1 2023-10-11T22:14:15+01:00 192.168.1.1 kernel - - "
                      "[origin ip=\"192.168.1.1\"] DROP");
    QTest::newRow("no tag") << QByteArray("<13>Oct 11 22:14:15 router [FW] x") << router
                            << QByteArray("<13>1 2023-10-11T22:14:15+01:00 router - - - "
                                          "[origin ip=\"192.168.1.1\"] [FW] x");
    QTest::newRow("no time stamp: received")
        << QByteArray("<13>hello") << router
        << QByteArray("<13>1 2023-10-11T22:14:16.250+01:00 192.168.1.1 - - - "
                      "[origin ip=\"192.168.1.1\"] hello");
    QTest::newRow("no priority") << QByteArray("hello") << router
                                 << QByteArray("<13>1 2023-10-11T22:14:16.250+01:00 192.168.1.1 - - - "
                                               "[origin ip=\"192.168.1.1\"] hello");
    QTest::newRow("empty text") << QByteArray("<13>Oct 11 22:14:15 r a:") << router
                                << QByteArray(
                                       "<13>1 2023-10-11T22:14:15+01:00 r a - - [origin ip=\"192.168.1.1\"]");
    QTest::newRow("IPv6 sender") << QByteArray("<13>Oct 11 22:14:15 kernel: x")
                                 << QByteArray("FD00:0:0:0:0:0:0:1")
                                 << QByteArray(
                                        "<13>1 2023-10-11T22:14:15+01:00 FD00:0:0:0:0:0:0:1 kernel - - "
                                        "[origin ip=\"FD00:0:0:0:0:0:0:1\"] x");
    QTest::newRow("no sender") << QByteArray("<13>x") << QByteArray()
                               << QByteArray("<13>1 2023-10-11T22:14:16.250+01:00 - - - - - x");
    QTest::newRow("bytes kept in the text")
        << QByteArray("<13>Oct 11 22:14:15 r a: \xe4\n\0end", 31) << router
        << "<13>1 2023-10-11T22:14:15+01:00 r a - - [origin ip=\"192.168.1.1\"] " +
               QByteArray("\xe4\n\0end", 6);
    QTest::newRow("long app name: no tag")
        << QByteArray("<13>Oct 11 22:14:15 r " + QByteArray(49, 'a') + ": x") << router
        << QByteArray("<13>1 2023-10-11T22:14:15+01:00 r - - - [origin ip=\"192.168.1.1\"] " +
                      QByteArray(49, 'a') + ": x");
}

void TestWireFormat::rfc5424()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, message);
    Forward::Rfc5424Builder builder{QTimeZone(3600)};
    QCOMPARE(builder.build(line, sender, msecs(QStringLiteral("2023-10-11T21:14:16.250Z"))), message);
}

void TestWireFormat::rfc5424TimeStamp_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("stamp");
    QTest::addColumn<QString>("received"); // UTC
    QTest::addColumn<QByteArray>("timeStamp");
    QTest::newRow("same day") << QByteArray("Europe/Berlin") << QByteArray("Jun  5 12:00:00")
                              << "2023-06-05T10:00:01Z" << QByteArray("2023-06-05T12:00:00+02:00");
    QTest::newRow("winter") << QByteArray("Europe/Berlin") << QByteArray("Dec  5 12:00:00")
                            << "2023-12-05T11:00:01Z" << QByteArray("2023-12-05T12:00:00+01:00");
    QTest::newRow("old year, received after New Year")
        << QByteArray("Europe/Berlin") << QByteArray("Dec 31 23:59:58") << "2023-12-31T23:00:03Z"
        << QByteArray("2023-12-31T23:59:58+01:00");
    QTest::newRow("new year, router ahead")
        << QByteArray("Europe/Berlin") << QByteArray("Jan  1 00:00:02") << "2023-12-31T22:59:59Z"
        << QByteArray("2024-01-01T00:00:02+01:00");
    QTest::newRow("router clock months behind")
        << QByteArray("Europe/Berlin") << QByteArray("Mar  1 08:00:00") << "2023-10-01T08:00:00Z"
        << QByteArray("2023-03-01T08:00:00+01:00");
    QTest::newRow("router clock weeks ahead")
        << QByteArray("Europe/Berlin") << QByteArray("Nov 20 08:00:00") << "2023-11-01T08:00:00Z"
        << QByteArray("2023-11-20T08:00:00+01:00");
    QTest::newRow("router clock months ahead")
        << QByteArray("Europe/Berlin") << QByteArray("Mar  1 08:00:00") << "2023-12-20T08:00:00Z"
        << QByteArray("2023-03-01T08:00:00+01:00");
    QTest::newRow("summer offset of the router's time")
        << QByteArray("Europe/Berlin") << QByteArray("Mar 26 03:00:00") << "2023-03-26T00:59:59Z"
        << QByteArray("2023-03-26T03:00:00+02:00");
    QTest::newRow("29 February") << QByteArray("America/New_York") << QByteArray("Feb 29 20:00:00")
                                 << "2024-03-01T01:00:00Z" << QByteArray("2024-02-29T20:00:00-05:00");
    QTest::newRow("UTC") << QByteArray("UTC") << QByteArray("Jul  4 01:02:03") << "2023-07-04T01:02:04Z"
                         << QByteArray("2023-07-04T01:02:03+00:00");
}

void TestWireFormat::rfc5424TimeStamp()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, stamp);
    QFETCH(QString, received);
    QFETCH(QByteArray, timeStamp);
    const QTimeZone timeZone(zone);
    if (!timeZone.isValid())
        QSKIP("the time zone data of this system lacks the zone");
    Forward::Rfc5424Builder builder{timeZone};
    const QByteArray message = builder.build("<13>" + stamp + " r a: b", "10.0.0.1", msecs(received));
    QCOMPARE(message, "<13>1 " + timeStamp + " r a - - [origin ip=\"10.0.0.1\"] b");
}

QTEST_APPLESS_MAIN(TestWireFormat)
#include "tst_wireformat.moc"
