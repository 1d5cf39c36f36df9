// The stream listener's keys of corvane.ini as the user writes them, and the
// notices its counts give.
#include "streams/listensettings.h"
#include "streams/streamcounts.h"

#include <QtTest>

// Lets QTest keep ListenSettingsText values in a data column.
Q_DECLARE_METATYPE(Streams::ListenSettingsText)

using Streams::ListenSettingsText;

class TestListenSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void notices();
};

void TestListenSettings::parse_data()
{
    // The first four positions of ListenSettingsText carry ListenTcp, ListenTls, TlsCertificate
    // and TlsKey, as the expected notices show. The rows always leave the fifth empty.
    QTest::addColumn<ListenSettingsText>("text");
    QTest::addColumn<quint16>("tcpPort");
    QTest::addColumn<quint16>("tlsPort");
    QTest::addColumn<QString>("certificateFile");
    QTest::addColumn<QStringList>("problems");

    const QString ini = QStringLiteral("/opt/corvane/corvane.ini");
    QTest::newRow("empty: both off") << ListenSettingsText{} << quint16(0) << quint16(0) << QString()
                                     << QStringList();
    // Blanks around the number are allowed.
    QTest::newRow("TCP") << ListenSettingsText{QStringLiteral(" 514 "), {}, {}, {}, {}} << quint16(514)
                         << quint16(0) << QString() << QStringList();
    // The relative certificate file is taken from the directory given to parseListenSettings,
    // /opt/corvane. Only certificateFile is compared, so the absolute key file is not checked
    // here.
    QTest::newRow("TLS with relative and absolute files")
        << ListenSettingsText{{},
                              QStringLiteral("6514"),
                              QStringLiteral("tls/cert.pem"),
                              QStringLiteral("/etc/k.pem"),
                              {}}
        << quint16(0) << quint16(6514) << QStringLiteral("/opt/corvane/tls/cert.pem") << QStringList();
    // A bad port turns that listener off, and the notice names the key, the file given as the
    // third argument and the text as written.
    QTest::newRow("a port that is no number")
        << ListenSettingsText{QStringLiteral("51x"), {}, {}, {}, {}} << quint16(0) << quint16(0) << QString()
        << QStringList{
               QStringLiteral("ListenTcp in %1: \"51x\" is not a port number (1 to 65535). Syslog over TCP "
                              "is not received.")
                   .arg(ini)};
    // Each bad port gives its own notice, TCP first. The certificate file is still resolved though
    // TLS ends up off, so certificateFile is not tied to tlsPort.
    QTest::newRow("port 0 and 65536")
        << ListenSettingsText{QStringLiteral("0"),
                              QStringLiteral("65536"),
                              QStringLiteral("c"),
                              QStringLiteral("k"),
                              {}}
        << quint16(0) << quint16(0) << QStringLiteral("/opt/corvane/c")
        << QStringList{
               QStringLiteral("ListenTcp in %1: \"0\" is not a port number (1 to 65535). Syslog over TCP "
                              "is not received.")
                   .arg(ini),
               QStringLiteral("ListenTls in %1: \"65536\" is not a port number (1 to 65535). Syslog over "
                              "TLS is not received.")
                   .arg(ini)};
    // A missing file turns only TLS off; the TCP port is kept.
    QTest::newRow("TLS without its files: TCP still applies")
        << ListenSettingsText{QStringLiteral("514"), QStringLiteral("6514"), {}, QStringLiteral("k.pem"), {}}
        << quint16(514) << quint16(0) << QString()
        << QStringList{QStringLiteral("ListenTls in %1 needs TlsCertificate and TlsKey: the files of this "
                                      "computer's certificate and of its key (PEM). Syslog over TLS is not "
                                      "received.")
                           .arg(ini)};
    // When both name one port, TCP keeps it and TLS is turned off.
    QTest::newRow("one port for both")
        << ListenSettingsText{QStringLiteral("514"),
                              QStringLiteral("514"),
                              QStringLiteral("c"),
                              QStringLiteral("k"),
                              {}}
        << quint16(514) << quint16(0) << QStringLiteral("/opt/corvane/c")
        << QStringList{
               QStringLiteral("ListenTcp and ListenTls in %1 name the same port, 514. Syslog over TLS is "
                              "not received.")
                   .arg(ini)};
}

void TestListenSettings::parse()
{
    QFETCH(ListenSettingsText, text);
    QFETCH(quint16, tcpPort);
    QFETCH(quint16, tlsPort);
    QFETCH(QString, certificateFile);
    QFETCH(QStringList, problems);

    // Problems are appended to found in order, and QCOMPARE on the lists checks that order too.
    QStringList found;
    const Streams::ListenSettings settings = Streams::parseListenSettings(
        text, QStringLiteral("/opt/corvane"), QStringLiteral("/opt/corvane/corvane.ini"), found);
    QCOMPARE(found, problems);
    QCOMPARE(settings.tcpPort, tcpPort);
    QCOMPARE(settings.tlsPort, tlsPort);
    QCOMPARE(settings.certificateFile, certificateFile);
}

void TestListenSettings::notices()
{
    QCOMPARE(Streams::streamNotices({}), QStringList());
    Streams::StreamCounts counts;
    // Open connections and idle closes are ordinary, so on their own they give no notice.
    counts.openConnections = 3;
    counts.idleClosed = 2;
    QCOMPARE(Streams::streamNotices(counts), QStringList());
    counts.refusedConnections = 1;
    counts.cutFrames = 2;
    counts.badLengths = 1;
    counts.cutShortFrames = 4;
    counts.tlsFailures = 1;
    counts.lastTlsFailure = QStringLiteral("192.168.1.7: certificate verify failed");
    // The 256 in the refused notice does not come from openConnections, which is 3 here. Counts of
    // 1 read as singular and others as plural, and the last TLS failure is quoted whole.
    QCOMPARE(Streams::streamNotices(counts),
             (QStringList{
                 QStringLiteral("1 TCP connection refused: 256 were open"),
                 QStringLiteral("2 TCP frames cut at 64 KiB"),
                 QStringLiteral("1 TCP frame with a bad length read as a line"),
                 QStringLiteral("4 TCP frames cut short by their senders"),
                 QStringLiteral("1 TLS handshake failed (last: 192.168.1.7: certificate verify failed)")}));
}

QTEST_APPLESS_MAIN(TestListenSettings)
#include "tst_listensettings.moc"
