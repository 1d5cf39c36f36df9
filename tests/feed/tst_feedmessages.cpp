// The feed's wire format: what the server's encoder writes is valid JSON that
// any parser reads back to the same bytes, and the client's decoder reads both
// the server's own form and any other valid way of writing a message.
#include "feed/protocol/decoder.h"
#include "feed/protocol/encoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Feed;

namespace {

// Builds the 256 bytes from 0x00 to 0xff in ascending order, so a single line carries NUL, every
// control byte, the quote, the backslash, DEL and every high byte the encoder has to handle.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// The message without its line feed.
QByteArrayView withoutLineFeed(const QByteArray &message)
{
    // chopped(1) drops the last byte whatever it is. Callers pass encoder output, which
    // lineRoundTrip and batchStartsAndNumbers check ends in a line feed, so decodeMessage receives
    // one message without its terminator.
    return QByteArrayView(message).chopped(1);
}

} // namespace

// Each private slot runs as a Qt Test function. A slot ending in _data fills a table, and the slot
// of the same name runs once per row, reading the row's values with QFETCH.
class TestFeedMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineRoundTrip_data();
    void lineRoundTrip();
    void lineEscapesExactly();
    void escapeFoundAnywhere();
    void batchStartsAndNumbers();
    void otherLineForms_data();
    void otherLineForms();
    void notMessages_data();
    void notMessages();
    void messagesRoundTrip();
    void unknownTypeIsKept();
};

void TestFeedMessages::lineRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("router line") << QByteArray(
        "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Oct 12 "
        "14:05:09 kernel: DROP IN=ppp0 SRC=203.0.113.9 DPT=23");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("all 256 byte values") << allByteValues();
    // The explicit length 6 keeps the NUL and the 'c' after it. Without it, the literal would end
    // at the NUL.
    QTest::newRow("CR LF NUL") << QByteArray("a\r\nb\0c", 6);
    QTest::newRow("quotes and backslashes") << QByteArray(R"(say "hi" \ \\" \u0041)");
    QTest::newRow("high bytes only") << QByteArray("\x80\xbf\xc0\xc3\xe9\xff");
    QTest::newRow("DEL and controls") << QByteArray("\x7f\x1f\x01\x08\x0c\x09");
}

// Any JSON parser reads the text back as the characters of the same values.
void TestFeedMessages::lineRoundTrip()
{
    QFETCH(QByteArray, text);
    const EncodedLines encoded = encodeLines({text}, 42);
    // There must be exactly one line feed, at the end. A raw 0x0a inside the text must be escaped,
    // so that each message stays on one line and can be split from the next at its line feed.
    QVERIFY(encoded.bytes.endsWith('\n'));
    QCOMPARE(encoded.bytes.count('\n'), 1);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(encoded.bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().value(QLatin1StringView("type")).toString(), QStringLiteral("line"));
    QCOMPARE(document.object().value(QLatin1StringView("seq")).toInteger(), 42);
    // The text is compared with fromLatin1, so each byte b must come back as the character U+00b.
    // For example, 0xe9 comes back as é, which lineEscapesExactly shows written as the UTF-8 pair
    // c3 a9.
    QCOMPARE(document.object().value(QLatin1StringView("text")).toString(), QString::fromLatin1(text));
    // A round trip through QString replaces any invalid UTF-8 sequence, so equality shows the
    // encoder wrote only valid UTF-8, even for the 0x80–0xff bytes of the text.
    QVERIFY(QString::fromUtf8(encoded.bytes).toUtf8() == encoded.bytes); // valid UTF-8

    // The client's decoder must give back the same seq and the same bytes as were encoded.
    const auto decoded = decodeMessage(withoutLineFeed(encoded.bytes));
    QVERIFY(decoded && std::holds_alternative<Line>(*decoded));
    QCOMPARE(std::get<Line>(*decoded).seq, 42);
    QCOMPARE(std::get<Line>(*decoded).text, text);
}

void TestFeedMessages::lineEscapesExactly()
{
    const EncodedLines encoded = encodeLines({QByteArray("a\"b\\c\nd\x01\te\xe9\x7f")}, 7);
    QCOMPARE(
        encoded.bytes,
        QByteArray("{\"type\":\"line\",\"seq\":7,\"text\":\"a\\\"b\\\\c\\nd\\u0001\\te\xc3\xa9\x7f\"}\n"));
}

// Plain text is recognised eight bytes at a time; a byte that needs an escape
// is found in any place of a word and of the rest.
void TestFeedMessages::escapeFoundAnywhere()
{
    // Each byte is tried at every position of a 19-byte text, which is two eight-byte words plus
    // three bytes of rest. Space and tilde need no escape: they are the ends of the plain
    // printable range and check that the bounds are not overreached.
    for (const char special : {'"', '\\', '\0', '\x1f', '\x7f', '\x80', '\xff', ' ', '~'}) {
        for (int position = 0; position < 19; ++position) {
            QByteArray text(19, 'a');
            text[position] = special;
            const EncodedLines encoded = encodeLines({text}, 1);
            const QJsonDocument document = QJsonDocument::fromJson(encoded.bytes);
            // On failure, the encoded message is printed to show which byte and position broke it.
            QVERIFY2(document.isObject(), encoded.bytes.constData());
            QCOMPARE(document.object().value(QLatin1StringView("text")).toString(),
                     QString::fromLatin1(text));
        }
    }
}

void TestFeedMessages::batchStartsAndNumbers()
{
    // The second line is a high byte and a quote, so escaping lengthens it. The third is empty.
    // Both check that the offsets stay right when a message's length differs from its text's.
    const QList<QByteArray> lines{"first", QByteArray("\xff\"", 2), "", "last"};
    const EncodedLines encoded = encodeLines(lines, 9);
    // starts holds one byte offset per line, in order. It is sized and indexed as size_t.
    QCOMPARE(encoded.starts.size(), size_t(4));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype start = encoded.starts[size_t(i)];
        const qsizetype end = encoded.bytes.indexOf('\n', start);
        // The first message starts at offset 0 and each later one right after the previous line
        // feed. For example, with seq 9, "first" ends at its own line feed and the next message,
        // seq 10, starts one byte later.
        QVERIFY(start == 0 || encoded.bytes[start - 1] == '\n');
        // The slice stops before the line feed, as decodeMessage expects.
        const auto decoded = decodeMessage(QByteArrayView(encoded.bytes).sliced(start, end - start));
        QVERIFY(decoded);
        QCOMPARE(std::get<Line>(*decoded).seq, 9 + i);
        QCOMPARE(std::get<Line>(*decoded).text, lines[i]);
    }
    QCOMPARE(encoded.bytes.count('\n'), 4);
    QVERIFY(encoded.bytes.endsWith('\n'));
}

// Each row is a valid way to write a line message that the server's encoder does not produce; the
// decoder must accept them all.
void TestFeedMessages::otherLineForms_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("seq");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("keys in another order")
        << QByteArray(R"({"text":"abc","seq":3,"type":"line"})") << qint64(3) << QByteArray("abc");
    QTest::newRow("blanks") << QByteArray(R"( { "type" : "line" , "seq" : 4 , "text" : "x" } )") << qint64(4)
                            << QByteArray("x");
    QTest::newRow("upper-case escapes") << QByteArray(R"({"type":"line","seq":5,"text":"\u00E9\u00FF\/"})")
                                        << qint64(5) << QByteArray("\xe9\xff/");
    QTest::newRow("extra field") << QByteArray(R"({"type":"line","seq":6,"text":"y","host":"r1"})")
                                 << qint64(6) << QByteArray("y");
    // A trailing carriage return, such as a CRLF line split at LF would leave, is accepted.
    QTest::newRow("carriage return at the end")
        << QByteArray("{\"type\":\"line\",\"seq\":8,\"text\":\"z\"}\r") << qint64(8) << QByteArray("z");
}

void TestFeedMessages::otherLineForms()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, seq);
    QFETCH(QByteArray, text);
    const auto decoded = decodeMessage(json);
    QVERIFY(decoded && std::holds_alternative<Line>(*decoded));
    QCOMPARE(std::get<Line>(*decoded).seq, seq);
    QCOMPARE(std::get<Line>(*decoded).text, text);
}

// Each row must make decodeMessage return an empty result.
void TestFeedMessages::notMessages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("array") << QByteArray(R"([{"type":"line"}])");
    QTest::newRow("no type") << QByteArray(R"({"seq":1,"text":"a"})");
    QTest::newRow("type not text") << QByteArray(R"({"type":1})");
    // Text may only hold characters up to U+00FF, since each one maps back to one byte. U+0100
    // escaped and the euro sign in raw UTF-8 are both rejected.
    QTest::newRow("character beyond U+00FF") << QByteArray(R"({"type":"line","seq":1,"text":"\u0100"})");
    QTest::newRow("UTF-8 beyond U+00FF")
        << QByteArray("{\"type\":\"line\",\"seq\":1,\"text\":\"\xe2\x82\xac\"}");
    QTest::newRow("seq not a number") << QByteArray(R"({"type":"line","seq":"1","text":"a"})");
    // seq must be a whole number and not negative; 1.5 and -1 are refused, as is the string "1".
    QTest::newRow("seq negative") << QByteArray(R"({"type":"line","seq":-1,"text":"a"})");
    QTest::newRow("seq not whole") << QByteArray(R"({"type":"line","seq":1.5,"text":"a"})");
    QTest::newRow("text missing") << QByteArray(R"({"type":"line","seq":1})");
    QTest::newRow("cut short") << QByteArray(R"({"type":"line","seq":1,"text":"a)");
    // Hello needs a version, and skipped needs a count; without them the message is refused rather
    // than filled with defaults.
    QTest::newRow("hello without version") << QByteArray(R"({"type":"hello","program":"x"})");
    QTest::newRow("skipped without count") << QByteArray(R"({"type":"skipped"})");
    QTest::newRow("day not a date") << QByteArray(R"({"type":"day","day":"tomorrow"})");
}

void TestFeedMessages::notMessages()
{
    QFETCH(QByteArray, json);
    QVERIFY(!decodeMessage(json));
}

// Every field of each message is set away from its default, so a field the encoder drops or the
// decoder misreads fails a comparison.
void TestFeedMessages::messagesRoundTrip()
{
    Hello hello;
    hello.program = QStringLiteral("Corvane 1.5");
    hello.pid = 4321;
    hello.run = QStringLiteral("00ab34cd56ef7788");
    hello.day = QDate(2024, 3, 5);
    hello.first = 17;
    hello.backfill = 100000;
    hello.seeded = 250;
    // The directory holds quotes and a non-ASCII character, which must survive escaping in a JSON
    // string.
    hello.directory = QStringLiteral("/var/lib/corvane \"Büro\"");
    const auto decodedHello = decodeMessage(withoutLineFeed(encodeHello(hello)));
    QVERIFY(decodedHello && std::holds_alternative<Hello>(*decodedHello));
    const Hello &back = std::get<Hello>(*decodedHello);
    // The test never sets hello.version, yet the decoded hello must carry ProtocolVersion.
    QCOMPARE(back.version, ProtocolVersion);
    QCOMPARE(back.program, hello.program);
    QCOMPARE(back.pid, hello.pid);
    QCOMPARE(back.run, hello.run);
    QCOMPARE(back.day, hello.day);
    QCOMPARE(back.first, hello.first);
    QCOMPARE(back.backfill, hello.backfill);
    QCOMPARE(back.seeded, hello.seeded);
    QCOMPARE(back.directory, hello.directory);

    Status status;
    status.receiving = false;
    // The reason ends in a line feed, which must be escaped inside the string for the message to
    // stay on one line.
    status.reason = QStringLiteral("Could not bind socket: \"Address in use\"\n");
    status.rate = 1250;
    status.lostToOverload = 3;
    status.ignoredSenders = 12;
    status.forwarding = QStringLiteral("Interrupted: Connection refused — tcp://logs:514");
    status.forwardingLosses = 340;
    status.savingFailure = QStringLiteral("No space left on device");
    const auto decodedStatus = decodeMessage(withoutLineFeed(encodeStatus(status)));
    QVERIFY(decodedStatus && std::holds_alternative<Status>(*decodedStatus));
    QCOMPARE(std::get<Status>(*decodedStatus), status);

    const Alert scan{AlertKind::PortScan,
                     QStringLiteral("Port scan from 203.0.113.9 (12 ports)"),
                     QStringLiteral("203.0.113.9"),
                     12,
                     {},
                     {}};
    const Alert change{AlertKind::IpChange,
                       QStringLiteral("Public IP changed: 1.2.3.4 → 5.6.7.8"),
                       {},
                       0,
                       QStringLiteral("1.2.3.4"),
                       QStringLiteral("5.6.7.8")};
    Alert grown = scan;
    grown.ports = 30;
    grown.location = QStringLiteral("Germany (DE), AS12306 Plus.line AG");
    grown.growing = true;
    for (const Alert &alert : {scan, change, grown}) {
        const QByteArray encoded = encodeAlert(alert);
        QVERIFY(QJsonDocument::fromJson(encoded).isObject());
        const auto decoded = decodeMessage(withoutLineFeed(encoded));
        QVERIFY(decoded && std::holds_alternative<Alert>(*decoded));
        QCOMPARE(std::get<Alert>(*decoded), alert);
    }
    // Fields at their empty, zero or false values are left out: scan has no old address, change
    // has ports 0, and scan is not growing.
    QVERIFY(!encodeAlert(scan).contains("\"old\""));
    QVERIFY(!encodeAlert(change).contains("\"ports\""));
    QVERIFY(!encodeAlert(scan).contains("\"growing\""));

    const auto skipped = decodeMessage(withoutLineFeed(encodeSkipped(5000)));
    QVERIFY(skipped && std::holds_alternative<Skipped>(*skipped));
    QCOMPARE(std::get<Skipped>(*skipped).count, 5000);
    // The day change has an exact form: the ISO date with no blanks, ended by a line feed.
    QCOMPARE(encodeDayChange(QDate(2024, 3, 6)), QByteArray(R"({"type":"day","day":"2024-03-06"})"
                                                            "\n"));
    const auto day = decodeMessage(withoutLineFeed(encodeDayChange(QDate(2024, 3, 6))));
    QVERIFY(day && std::holds_alternative<DayChange>(*day));
    QCOMPARE(std::get<DayChange>(*day).day, QDate(2024, 3, 6));
}

// A newer server may send types this client does not know; they are passed over.
void TestFeedMessages::unknownTypeIsKept()
{
    // An unknown type is decoded rather than refused as in notMessages. Its type name is kept so a
    // caller can pass the message over.
    const auto decoded = decodeMessage(R"({"type":"weather","sky":"blue"})");
    QVERIFY(decoded && std::holds_alternative<UnknownMessage>(*decoded));
    QCOMPARE(std::get<UnknownMessage>(*decoded).type, QStringLiteral("weather"));
}

// No application object is created, since these tests only encode and decode and need no event
// loop.
QTEST_APPLESS_MAIN(TestFeedMessages)
#include "tst_feedmessages.moc"
