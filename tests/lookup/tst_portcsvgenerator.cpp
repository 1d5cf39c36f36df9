// The port table generator: its CSV reader, its text cleaning, its record
// rules, and that the lines it writes come out of the Port Info look-up as
// "protocol = service = description".
#include "common/error.h"
#include "lookup/porttable.h"
#include "portcsv/csvreader.h"
#include "portcsv/porttablebuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using PortCsv::CsvRecord;

class TestPortCsvGenerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseCsv_data();
    void parseCsv();
    void unclosedQuoteThrows();
    void plainAscii_data();
    void plainAscii();
    void buildPortTable();
    void badRegistryThrows_data();
    void badRegistryThrows();
    void lookUpGeneratedLines_data();
    void lookUpGeneratedLines();
};

namespace {

const QByteArray header("Service Name,Port Number,Transport Protocol,Description,Assignee,Contact,"
                        "Registration Date,Modification Date,Reference,Service Code,"
                        "Unauthorized Use Reported,Assignment Notes\n");

} // namespace

void TestPortCsvGenerator::parseCsv_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<CsvRecord>>("records");

    QTest::newRow("plain") << QByteArray("a,b\nc,d\n") << QList<CsvRecord>{{"a", "b"}, {"c", "d"}};
    QTest::newRow("CR LF, no final line end")
        << QByteArray("a,b\r\nc,d") << QList<CsvRecord>{{"a", "b"}, {"c", "d"}};
    QTest::newRow("empty fields") << QByteArray(",x,\n") << QList<CsvRecord>{{"", "x", ""}};
    QTest::newRow("quoted comma") << QByteArray("\"a,b\",c\n") << QList<CsvRecord>{{"a,b", "c"}};
    QTest::newRow("quoted line breaks") << QByteArray("x,\"one\r\n  two\nthree\",y\nz\n")
                                        << QList<CsvRecord>{{"x", "one\r\n  two\nthree", "y"}, {"z"}};
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\",\"\"\"\"\n")
                                    << QList<CsvRecord>{{"say \"hi\"", "\""}};
    QTest::newRow("empty quoted field") << QByteArray("\"\",a\n") << QList<CsvRecord>{{"", "a"}};
    QTest::newRow("UTF-8 passes") << QByteArray("FORT\xc3\x89,1\n")
                                  << QList<CsvRecord>{{"FORT\xc3\x89", "1"}};
    QTest::newRow("empty text") << QByteArray() << QList<CsvRecord>{};
}

void TestPortCsvGenerator::parseCsv()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<CsvRecord>, records);
    QCOMPARE(PortCsv::parseCsv(text), records);
}

void TestPortCsvGenerator::unclosedQuoteThrows()
{
    QVERIFY_THROWS_EXCEPTION(Util::Error, PortCsv::parseCsv("a,\"open\nb,c\n"));
}

void TestPortCsvGenerator::plainAscii_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("ascii");
    QTest::newRow("unchanged") << QByteArray("World Wide Web HTTP") << QByteArray("World Wide Web HTTP");
    QTest::newRow("quotes dropped") << QByteArray("replacement for \"whois++\".")
                                    << QByteArray("replacement for whois++.");
    QTest::newRow("line break and indent") << QByteArray("Framework for any app, to\n      any device")
                                           << QByteArray("Framework for any app, to any device");
    QTest::newRow("accent reduced") << QByteArray("FORT\xc3\x89 Vision") << QByteArray("FORTE Vision");
    QTest::newRow("y diaeresis") << QByteArray("sw\xc3\xbfp") << QByteArray("swyp");
    QTest::newRow("no ASCII form") << QByteArray("a \xe6\x97\xa5 b") << QByteArray("a b");
    QTest::newRow("control characters") << QByteArray("a\tb\x01"
                                                      "c ")
                                        << QByteArray("a bc");
}

void TestPortCsvGenerator::plainAscii()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, ascii);
    QCOMPARE(PortCsv::plainAscii(utf8), ascii);
}

void TestPortCsvGenerator::buildPortTable()
{
    const QByteArray registry =
        header +
        ",0,tcp,Reserved,,,,2024-12-20,[RFC6335],,,\n"
        "http,80,tcp,World Wide Web HTTP,[IESG],[IETF_Chair],,2021-10-01,[RFC9110],,,\n"
        "whoispp,63,udp,\"whois++\nIANA assigned this name as a replacement for \"\"whois++\"\".\",,,,,,,,\n"
        ",803-809,,Unassigned,,,,,,,,\n"
        "x11,6000-6002,tcp,X Window System,[Stephen_Gildea],[Stephen_Gildea],,,,,,\n"
        "boe-cms,6400,,Business Objects CMS contact port,,,,,,,,\n"
        "swyp,,,Framework,,,,,,,,\n"
        "syslog,514,udp,,,,,,,,,\n"
        "vision-mon,4413,tcp,FORT\xc3\x89 Vision Monitoring platform,,,,,,,,\n";
    const QByteArray expected =
        "80,80,\"tcp\",\"http\",\"World Wide Web HTTP\",\"\"\r\n"
        "63,63,\"udp\",\"whoispp\",\"whois++ IANA assigned this name as a "
        "replacement for whois++.\",\"\"\r\n"
        "6000,6000,\"tcp\",\"x11\",\"X Window System\",\"\"\r\n"
        "6001,6001,\"tcp\",\"x11\",\"X Window System\",\"\"\r\n"
        "6002,6002,\"tcp\",\"x11\",\"X Window System\",\"\"\r\n"
        "6400,6400,\"\",\"boe-cms\",\"Business Objects CMS contact port\",\"\"\r\n"
        "514,514,\"udp\",\"syslog\",\"\"\r\n"
        "4413,4413,\"tcp\",\"vision-mon\",\"FORTE Vision Monitoring platform\",\"\"\r\n";
    QCOMPARE(PortCsv::buildPortTable(PortCsv::parseCsv(registry)), expected);
}

void TestPortCsvGenerator::badRegistryThrows_data()
{
    QTest::addColumn<QByteArray>("registry");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no port column") << QByteArray(
        "Service Name,Transport Protocol,Description\nhttp,tcp,x\n");
    QTest::newRow("letters in port") << header + "http,8o,tcp,x\n";
    QTest::newRow("port too large") << header + "http,65536,tcp,x\n";
    QTest::newRow("signed port") << header + "http,+80,tcp,x\n";
    QTest::newRow("reversed range") << header + "x11,6063-6000,tcp,x\n";
}

void TestPortCsvGenerator::badRegistryThrows()
{
    QFETCH(QByteArray, registry);
    QVERIFY_THROWS_EXCEPTION(Util::Error, PortCsv::buildPortTable(PortCsv::parseCsv(registry)));
}

void TestPortCsvGenerator::lookUpGeneratedLines_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("description") << QByteArray("http,80,tcp,World Wide Web HTTP,,,,,,,,\n")
                                 << QByteArray("PROTO=TCP DPT=80 ")
                                 << QByteArray(
                                        "Port Info: TCP 80\r\ntcp = http = World Wide Web HTTP\r\n\r\n");
    QTest::newRow("no description") << QByteArray("syslog,514,udp,,,,,,,,,\n")
                                    << QByteArray("PROTO=UDP DPT=514 ")
                                    << QByteArray("Port Info: UDP 514\r\nudp = syslog\r\n\r\n");
    QTest::newRow("no transport protocol")
        << QByteArray("flex-lm,27000-27009,,FLEX LM (1-10),,,,,,,,\n") << QByteArray("PROTO=UDP DPT=27003 ")
        << QByteArray("Port Info: UDP 27003\r\nflex-lm = FLEX LM (1-10)\r\n\r\n");
    QTest::newRow("five-digit port") << QByteArray("x,65535,sctp,Last port,,,,,,,,\n")
                                     << QByteArray("PROTO=SCTP DPT=65535")
                                     << QByteArray("Port Info: SCT 65535\r\nsctp = x = Last port\r\n\r\n");
}

void TestPortCsvGenerator::lookUpGeneratedLines()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("port.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(PortCsv::buildPortTable(PortCsv::parseCsv(header + record)));
    file.close();
    QCOMPARE(Lookup::portInfoMessage(line, path), std::optional<QByteArray>(message));
}

QTEST_APPLESS_MAIN(TestPortCsvGenerator)
#include "tst_portcsvgenerator.moc"
