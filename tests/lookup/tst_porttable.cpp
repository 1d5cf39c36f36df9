// LookupPortCsv, the Port Info message and the service names against small
// tables in a temporary directory, and the checked-in port.csv for a few
// well-known ports.
#include "common/error.h"
#include "lookup/porttable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestPortTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lookupPortCsv_data();
    void lookupPortCsv();
    void lookupWithoutTable();
    void portInfoMessage_data();
    void portInfoMessage();
    void missingTableGivesHeaderLine();
    void unreadableTableThrows();
    void tableIsReadAfresh();
    void shippedTable_data();
    void shippedTable();
    void serviceNames_data();
    void serviceNames();
    void serviceNamesFollowTheFile();
    void shippedServiceNames_data();
    void shippedServiceNames();

private:
    QString writeTable(const QByteArray &content);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

const QByteArray httpTable("80,80,\"tcp\",\"http\",\"World Wide Web HTTP\",\"\"\r\n"
                           "23,23,\"tcp\",\"telnet\",\"Telnet\",\"\"\r\n"
                           "80,80,\"udp\",\"http\",\"World Wide Web HTTP\",\"\"\r\n");
const QByteArray altTable("80,80,\"tcp\",\"http\",\"World Wide Web HTTP\",\"\"\r\n"
                          "8080,8080,\"tcp\",\"http-alt\",\"HTTP Alternate\",\"\"\r\n");
const QByteArray anyProtocolTable("27000,27000,\"\",\"flex-lm\",\"FLEX LM (1-10)\",\"\"\r\n"
                                  "27000,27000,\"tcp\",\"flex-tcp\",\"\"\r\n"
                                  "27000,27000,\"\",\"bare\",\"\"\r\n");
const QByteArray quoteTable("7,7,\"tcp\",\"echo\",\"Echo \"ping\" service\",\"\"\r\n");

} // namespace

void TestPortTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestPortTable::writeTable(const QByteArray &content)
{
    const QString path = m_dir->filePath(QStringLiteral("port.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write the fixture table");
    return path;
}

void TestPortTable::lookupPortCsv_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("two entries in file order")
        << httpTable << QByteArray("80,80")
        << QByteArray("tcp\",\"http\",\"World Wide Web HTTP\r\nudp\",\"http\",\"World Wide Web HTTP\r\n");
    QTest::newRow("8080 holds the key of 80")
        << altTable << QByteArray("80,80")
        << QByteArray("tcp\",\"http\",\"World Wide Web HTTP\r\n80,\"tcp\",\"http-alt\",\"HTTP Alternate\r\n");
    QTest::newRow("lone comma matches every entry")
        << httpTable << QByteArray(",")
        << QByteArray("80,\"tcp\",\"http\",\"World Wide Web HTTP\r\n23,\"tcp\",\"telnet\",\"Telnet\r\n"
                      "80,\"udp\",\"http\",\"World Wide Web HTTP\r\n");
    QTest::newRow("CR, LF and CR LF end lines")
        << QByteArray("1,1,\"a\",\"\"\r2,2,\"b\",\"\"\n1,1,\"c\",\"\"\r\n") << QByteArray("1,1")
        << QByteArray("a\r\nc\r\n");
    QTest::newRow("trailing blanks go before the cut")
        << QByteArray("23,23,\"tcp\",\"telnet\",\"Telnet\",\"\"  \t\r\n") << QByteArray("23,23")
        << QByteArray("tcp\",\"telnet\",\"Telnet\r\n");
    QTest::newRow("only the first entry loses leading blanks")
        << QByteArray("5,5,  \"x\",\"\"\n5,5,  \"y\",\"\"\n") << QByteArray("5,5")
        << QByteArray("\"x\r\n \"y\r\n");
    QTest::newRow("short entries eat the text before them")
        << QByteArray("9,9,\"\"\n9,9\n") << QByteArray("9,9") << QByteArray("\r\n");
    QTest::newRow("no entry holds the key") << httpTable << QByteArray("99,99") << QByteArray();
    QTest::newRow("empty key") << httpTable << QByteArray() << QByteArray();
}

void TestPortTable::lookupPortCsv()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, result);
    QCOMPARE(Lookup::LookupPortCsv(writeTable(table), key), result);
}

void TestPortTable::lookupWithoutTable()
{
    QCOMPARE(Lookup::LookupPortCsv(QString(), "80,80"), QByteArray());
    QCOMPARE(Lookup::LookupPortCsv(m_dir->filePath(QStringLiteral("none.csv")), "80,80"), QByteArray());
}

void TestPortTable::portInfoMessage_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("tcp line, two entries")
        << httpTable << QByteArray("IN=eth0 SRC=1.2.3.4 PROTO=TCP SPT=1234 DPT=80 WINDOW=5")
        << QByteArray("Port Info: TCP 80\r\ntcp = http = World Wide Web HTTP\r\n"
                      "udp = http = World Wide Web HTTP\r\n\r\n");
    QTest::newRow("8080 collected too")
        << altTable << QByteArray("PROTO=UDP DPT=80 ")
        << QByteArray("Port Info: UDP 80\r\ntcp = http = World Wide Web HTTP\r\n"
                      "80,tcp = http-alt = HTTP Alternate\r\n\r\n");
    QTest::newRow("blank after DPT=")
        << httpTable << QByteArray("PROTO=TCP DPT= LEN=40")
        << QByteArray("Port Info: TCP \r\n80,tcp = http = World Wide Web HTTP\r\n23,tcp = telnet = Telnet\r\n"
                      "80,udp = http = World Wide Web HTTP\r\n\r\n");
    QTest::newRow("port over seven characters")
        << httpTable << QByteArray("PROTO=TCP DPT=123456789") << QByteArray("Port Info: TCP 1234567\r\n\r\n");
    QTest::newRow("no PROTO=") << httpTable << QByteArray("SRC=1.2.3.4 DPT=23 ")
                               << QByteArray("Port Info:  23\r\ntcp = telnet = Telnet\r\n\r\n");
    QTest::newRow("ICMP as ICM") << httpTable << QByteArray("PROTO=ICMP DPT=23")
                                 << QByteArray("Port Info: ICM 23\r\ntcp = telnet = Telnet\r\n\r\n");
    QTest::newRow("lower-case tokens")
        << httpTable << QByteArray("proto=tcp dpt=80 ")
        << QByteArray("Port Info: TCP 80\r\ntcp = http = World Wide Web HTTP\r\n"
                      "udp = http = World Wide Web HTTP\r\n\r\n");
    QTest::newRow("quotes inside a field")
        << quoteTable << QByteArray("PROTO=TCP DPT=7 ")
        << QByteArray("Port Info: TCP 7\r\ntcp = echo = Echo ping service\r\n\r\n");
    QTest::newRow("no transport protocol")
        << anyProtocolTable << QByteArray("PROTO=TCP DPT=27000 ")
        << QByteArray("Port Info: TCP 27000\r\nflex-lm = FLEX LM (1-10)\r\ntcp = flex-tcp\r\nbare\r\n\r\n");
    QTest::newRow("key not in table")
        << httpTable << QByteArray("PROTO=UDP DPT=4444 ") << QByteArray("Port Info: UDP 4444\r\n\r\n");
}

void TestPortTable::portInfoMessage()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, message);
    QCOMPARE(Lookup::portInfoMessage(line, writeTable(table)), std::optional<QByteArray>(message));
}

void TestPortTable::missingTableGivesHeaderLine()
{
    const QString missing = m_dir->filePath(QStringLiteral("port.csv"));
    QCOMPARE(Lookup::portInfoMessage("PROTO=TCP DPT=80 ", missing),
             std::optional<QByteArray>("Port Info: TCP 80\r\n\r\n"));
    QCOMPARE(Lookup::portInfoMessage("PROTO=TCP SPT=80 ", missing), std::nullopt);
}

void TestPortTable::unreadableTableThrows()
{
    // Tests run as root, who may open any file; a directory fails for root too.
    const QString path = m_dir->filePath(QStringLiteral("port.csv"));
    QVERIFY(QDir().mkdir(path));
    try {
        Lookup::portInfoMessage("PROTO=TCP DPT=80 ", path);
        QFAIL("no error raised");
    } catch (const Util::Error &error) {
        const QString prefix = QStringLiteral("Cannot open file \"%1\". ").arg(path);
        QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
        QVERIFY2(error.message().size() > prefix.size(), "the system's reason is missing");
    }
}

void TestPortTable::tableIsReadAfresh()
{
    const QString path = writeTable(httpTable);
    QCOMPARE(Lookup::LookupPortCsv(path, "23,23"), QByteArray("tcp\",\"telnet\",\"Telnet\r\n"));
    writeTable("23,23,\"udp\",\"telnet\",\"Telnet\",\"\"\r\n");
    QCOMPARE(Lookup::LookupPortCsv(path, "23,23"), QByteArray("udp\",\"telnet\",\"Telnet\r\n"));
}

void TestPortTable::shippedTable_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expectedLine");
    QTest::newRow("http") << QByteArray("PROTO=TCP DPT=80 ")
                          << QByteArray("tcp = http = World Wide Web HTTP");
    QTest::newRow("telnet") << QByteArray("PROTO=TCP DPT=23 ") << QByteArray("tcp = telnet = Telnet");
    QTest::newRow("syslog, no description") << QByteArray("PROTO=UDP DPT=514 ") << QByteArray("udp = syslog");
    QTest::newRow("x11 range") << QByteArray("PROTO=TCP DPT=6010 ")
                               << QByteArray("tcp = x11 = X Window System");
    QTest::newRow("no transport protocol")
        << QByteArray("PROTO=TCP DPT=27009 ") << QByteArray("flex-lm = FLEX LM (1-10)");
    QTest::newRow("vrml-multi-use range")
        << QByteArray("PROTO=UDP DPT=4250 ") << QByteArray("vrml-multi-use = VRML Multi User Systems");
}

void TestPortTable::shippedTable()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expectedLine);
    const auto message = Lookup::portInfoMessage(line, QStringLiteral(CORVANE_PORT_CSV_PATH));
    QVERIFY(message);
    QVERIFY2(message->split('\n').contains(expectedLine + '\r'), message->constData());
}

void TestPortTable::serviceNames_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("names");

    const QByteArray wwwTable = httpTable + "80,80,\"tcp\",\"www\",\"World Wide Web HTTP\",\"\"\r\n";
    QTest::newRow("distinct, in file order") << wwwTable << 80 << QByteArray("http, www");
    QTest::newRow("8080 is not 80") << altTable << 80 << QByteArray("http");
    QTest::newRow("8080 itself") << altTable << 8080 << QByteArray("http-alt");
    QTest::newRow("no transport protocol")
        << anyProtocolTable << 27000 << QByteArray("flex-lm, flex-tcp, bare");
    QTest::newRow("CR ends lines too")
        << QByteArray("1,1,\"tcp\",\"a\",\"\"\r2,2,\"tcp\",\"b\",\"\"") << 2 << QByteArray("b");
    QTest::newRow("trailing blanks go before the cut")
        << QByteArray("23,23,\"tcp\",\"telnet\",\"\"  \t\r\n") << 23 << QByteArray("telnet");
    QTest::newRow("an entry without a service") << QByteArray("9,9,\"tcp\",\"\"\r\n") << 9 << QByteArray();
    QTest::newRow("a key of two ports") << QByteArray("80,81,\"tcp\",\"x\",\"\"\r\n") << 80 << QByteArray();
    QTest::newRow("not in the table") << httpTable << 4444 << QByteArray();
}

void TestPortTable::serviceNames()
{
    QFETCH(QByteArray, table);
    QFETCH(int, port);
    QFETCH(QByteArray, names);
    Lookup::PortServiceNames services(writeTable(table));
    QCOMPARE(services.serviceName(quint16(port)), names);
}

// Read once, read again when the file changes; missing or unreadable, the
// table names nothing until it is there.
void TestPortTable::serviceNamesFollowTheFile()
{
    const QString path = m_dir->filePath(QStringLiteral("port.csv"));
    Lookup::PortServiceNames services(path);
    QCOMPARE(services.serviceName(23), QByteArray());
    writeTable(httpTable);
    QCOMPARE(services.serviceName(23), QByteArray("telnet"));
    writeTable("23,23,\"tcp\",\"telnet-new\",\"Telnet\",\"\"\r\n");
    QCOMPARE(services.serviceName(23), QByteArray("telnet-new"));
    QCOMPARE(services.serviceName(80), QByteArray());
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    QCOMPARE(services.serviceName(23), QByteArray());
}

void TestPortTable::shippedServiceNames_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("names");
    QTest::newRow("ssh") << 22 << QByteArray("ssh");
    QTest::newRow("http") << 80 << QByteArray("http, www, www-http");
    QTest::newRow("two services") << 514 << QByteArray("shell, syslog");
    QTest::newRow("no transport protocol") << 27009 << QByteArray("flex-lm");
}

void TestPortTable::shippedServiceNames()
{
    QFETCH(int, port);
    QFETCH(QByteArray, names);
    Lookup::PortServiceNames services(QStringLiteral(CORVANE_PORT_CSV_PATH));
    QCOMPARE(services.serviceName(quint16(port)), names);
}

QTEST_APPLESS_MAIN(TestPortTable)
#include "tst_porttable.moc"
