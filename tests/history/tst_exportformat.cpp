// The records an export writes for a line: as stored, CSV and JSON Lines.
#include "history/export/exportformat.h"

#include <QtTest>

using History::ExportFormat;
using History::RecordWriter;

// Checks the bytes RecordWriter produces for one line in each ExportFormat, and the header each
// format writes before its records.
class TestExportFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesRecords_data();
    void writesRecords();
    void csvBeginsWithItsHeader();
};

namespace {

// Day.month.year dates and 24-hour times; the stamp "05.03.2024 14:05:09" is read through these,
// which is why the CSV and JSON rows expect "2024-03-05T14:05:09".
const Util::RegionalFormats German{"%d.%m.%Y", "%H:%M:%S"};

// Holds every part a record can take apart: stamp, sender, facility.severity between >> and <<, a
// <4> prefix, router time, host, and a message with IN, OUT, SRC, DST, PROTO, SPT and DPT fields.
const QByteArray FilterLine =
    "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Mar  5 14:05:08 router "
    "kernel: DROP IN=ppp0 OUT= SRC=203.0.113.5 DST=198.51.100.7 PROTO=TCP SPT=4444 DPT=3389";

} // namespace

void TestExportFormat::writesRecords_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("record");

    // The stored format copies the line and only appends CRLF.
    QTest::newRow("stored") << ExportFormat::Stored << FilterLine << FilterLine + "\r\n";
    // A non-UTF-8 byte, a quote and a comma pass through the stored format unchanged.
    QTest::newRow("stored, bytes untouched")
        << ExportFormat::Stored << QByteArray("caf\xe9 \"x\", y") << QByteArray("caf\xe9 \"x\", y\r\n");

    // The columns follow the header's order; the message has no comma or quote, so it stays
    // unquoted, and the empty "OUT=" gives an empty field between ppp0 and the SRC value.
    QTest::newRow("CSV, packet filter")
        << ExportFormat::Csv << FilterLine
        << QByteArray(
               "2024-03-05T14:05:09,192.168.1.1,Kernel,Warning,Mar  5 14:05:08,router,kernel: DROP IN=ppp0 "
               "OUT= "
               "SRC=203.0.113.5 DST=198.51.100.7 PROTO=TCP SPT=4444 DPT=3389,ppp0,,203.0.113.5,198.51.100.7,"
               "TCP,4444,3389\r\n");
    // A message holding a quote, a comma and a CR is wrapped in quotes, with each inner quote
    // doubled; "<13>" without a router time or host leaves those two columns empty.
    QTest::newRow("CSV, quoted")
        << ExportFormat::Csv
        << QByteArray("Tue 05.03.2024 14:05:09 : gw >>User.Notice<<<13>say \"hi\", then\rgo")
        << QByteArray("2024-03-05T14:05:09,gw,User,Notice,,,\"say \"\"hi\"\", then\rgo\",,,,,,,\r\n");
    // A 12-hour US stamp does not match the German formats, so "received" is empty while sender,
    // facility and severity are still split out.
    QTest::newRow("CSV, stamp in other formats is empty")
        << ExportFormat::Csv << QByteArray("Tue 03/05/2024 02:05:09 PM: gw >>User.Notice<<x")
        << QByteArray(",gw,User,Notice,,,x,,,,,,,\r\n");
    // A line without the log frame goes whole into the message column, quoted because of its
    // comma, and the other 13 columns stay empty.
    QTest::newRow("CSV, no log line")
        << ExportFormat::Csv << QByteArray("plain, text") << QByteArray(",,,,,,\"plain, text\",,,,,,,\r\n");

    // The JSON keys use the CSV column names in the same order; the empty OUT field becomes ""
    // rather than null.
    QTest::newRow("JSON, packet filter")
        << ExportFormat::JsonLines << FilterLine
        << QByteArray(
               "{\"received\":\"2024-03-05T14:05:09\",\"sender\":\"192.168.1.1\",\"facility\":\"Kernel\","
               "\"severity\":\"Warning\",\"router_time\":\"Mar  5 14:05:08\",\"host\":\"router\",\"message\":"
               "\"kernel: DROP IN=ppp0 OUT= SRC=203.0.113.5 DST=198.51.100.7 PROTO=TCP SPT=4444 DPT=3389\","
               "\"IN\":\"ppp0\",\"OUT\":\"\",\"SRC\":\"203.0.113.5\",\"DST\":\"198.51.100.7\",\"PROTO\":"
               "\"TCP\","
               "\"SPT\":\"4444\",\"DPT\":\"3389\"}\r\n");
    QTest::newRow("JSON, escapes and Latin-1")
        << ExportFormat::JsonLines
        << QByteArray("Tue 05.03.2024 14:05:09 : gw >>SECURITY1<<say \"caf\xe9\"\t\\ \x7f\x01")
        << QByteArray(
               "{\"received\":\"2024-03-05T14:05:09\",\"sender\":\"gw\",\"facility\":\"SECURITY1\","
               "\"severity\":"
               "null,\"router_time\":null,\"host\":null,\"message\":\"say \\\"caf\xc3\xa9\\\"\\u0009\\\\ "
               "\x7f\\u0001\",\"IN\":null,\"OUT\":null,\"SRC\":null,\"DST\":null,\"PROTO\":null,\"SPT\":null,"
               "\"DPT\":null}\r\n");
    // Bytes that are already valid UTF-8 are not re-encoded as Latin-1; without the frame every
    // key except message is null.
    QTest::newRow("JSON, UTF-8 stays")
        << ExportFormat::JsonLines << QByteArray("caf\xc3\xa9")
        << QByteArray("{\"received\":null,\"sender\":null,\"facility\":null,\"severity\":"
                      "null,\"router_time\":null,\"host\":null,\"message\":\"caf\xc3\xa9\","
                      "\"IN\":null,\"OUT\":null,\"SRC\":null,\"DST\":null,\"PROTO\":null,"
                      "\"SPT\":null,\"DPT\":null}\r\n");
}

// Runs one row of writesRecords_data through RecordWriter::append and compares the bytes added to
// the buffer with the row's expected record.
void TestExportFormat::writesRecords()
{
    QFETCH(ExportFormat, format);
    QFETCH(QByteArray, line);
    RecordWriter writer(format, German);
    // append must add to what the buffer already holds: the 7-byte "before|" prefix is cut off
    // below, so a writer that cleared or overwrote the buffer would fail the comparison.
    QByteArray out = "before|";
    writer.append(line, out);
    QTEST(out.sliced(7), "record");
}

// Only CSV has a header, and its names and order match the fields of each CSV record.
void TestExportFormat::csvBeginsWithItsHeader()
{
    QCOMPARE(
        RecordWriter(ExportFormat::Csv, German).header(),
        QByteArray(
            "received,sender,facility,severity,router_time,host,message,IN,OUT,SRC,DST,PROTO,SPT,DPT\r\n"));
    QCOMPARE(RecordWriter(ExportFormat::JsonLines, German).header(), QByteArray());
    QCOMPARE(RecordWriter(ExportFormat::Stored, German).header(), QByteArray());
}

QTEST_APPLESS_MAIN(TestExportFormat)
#include "tst_exportformat.moc"
