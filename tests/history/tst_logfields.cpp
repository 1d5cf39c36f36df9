// Reading a stored log line's pieces for an export: the program's own layout,
// the router's header inside the datagram, and the packet-filter tokens.
#include "history/export/logfields.h"

#include <QtTest>

using History::LogLineFields;
using Piece = std::optional<QByteArray>;

// Registers std::optional<QByteArray> so it can be a data column that QTEST and QCOMPARE compare.
Q_DECLARE_METATYPE(Piece)

class TestLogFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsPieces_data();
    void readsPieces();
    void readsFilterTokens_data();
    void readsFilterTokens();
};

namespace {

Piece piece(const std::optional<QByteArrayView> &view)
{
    // Copies a view's bytes into an owned QByteArray, so it can be compared with the column's
    // value.
    return view ? Piece(view->toByteArray()) : std::nullopt;
}

const Piece None = std::nullopt;

} // namespace

void TestLogFields::readsPieces_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Piece>("stamp");
    QTest::addColumn<Piece>("sender");
    QTest::addColumn<Piece>("facility");
    QTest::addColumn<Piece>("severity");
    QTest::addColumn<Piece>("routerTime");
    QTest::addColumn<Piece>("host");
    QTest::addColumn<QByteArray>("message");

    // The sender is the text before ">>"; facility and severity split at the label's dot. The
    // router's time and host come from the datagram after "<4>", and the message starts at
    // "kernel:".
    QTest::newRow("packet filter") << QByteArray(
                                          "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Mar  5 "
                                          "14:05:08 router kernel: DROP IN=ppp0 SRC=203.0.113.5")
                                   << Piece("05.03.2024 14:05:09") << Piece("192.168.1.1") << Piece("Kernel")
                                   << Piece("Warning") << Piece("Mar  5 14:05:08") << Piece("router")
                                   << QByteArray("kernel: DROP IN=ppp0 SRC=203.0.113.5");
    // The label's leading blank is not part of the facility.
    QTest::newRow("mail's blank") << QByteArray("Tue 05.03.2024 14:05:09 : router >> MAIL.Info<<<22>hello")
                                  << Piece("05.03.2024 14:05:09") << Piece("router") << Piece("MAIL")
                                  << Piece("Info") << None << None << QByteArray("hello");
    // Without a dot in the label, severity comes from the priority: 34 % 8 = 2, the syslog code
    // for Critical.
    QTest::newRow("SECURITY1 takes the priority's severity")
        << QByteArray("Tue 05.03.2024 14:05:09 : router >>SECURITY1<<<34>login failed")
        << Piece("05.03.2024 14:05:09") << Piece("router") << Piece("SECURITY1") << Piece("Critical") << None
        << None << QByteArray("login failed");
    // With neither a dot in the label nor a priority, the severity stays empty.
    QTest::newRow("SECURITY1 without priority")
        << QByteArray("Tue 05.03.2024 14:05:09 : router >>SECURITY1<<login failed")
        << Piece("05.03.2024 14:05:09") << Piece("router") << Piece("SECURITY1") << None << None << None
        << QByteArray("login failed");
    // An empty label gives no facility or severity, and "<200>" stays in the message.
    QTest::newRow("no label") << QByteArray("Tue 05.03.2024 14:05:09 : router >><<<200>odd")
                              << Piece("05.03.2024 14:05:09") << Piece("router") << None << None << None
                              << None << QByteArray("<200>odd");
    // When the tag follows the time directly, there is no host, and the message starts at the tag.
    QTest::newRow("tag after the time, no host")
        << QByteArray("Tue 05.03.2024 14:05:09 : 10.0.0.1 >>User.Notice<<<13>Mar  5 14:05:08 kernel: up")
        << Piece("05.03.2024 14:05:09") << Piece("10.0.0.1") << Piece("User") << Piece("Notice")
        << Piece("Mar  5 14:05:08") << None << QByteArray("kernel: up");
    // A German month abbreviation is accepted in the router's time.
    QTest::newRow("German month")
        << QByteArray("Tue 05.03.2024 14:05:09 : gw >>User.Notice<<<13>Mrz  5 14:05:08 gw x")
        << Piece("05.03.2024 14:05:09") << Piece("gw") << Piece("User") << Piece("Notice")
        << Piece("Mrz  5 14:05:08") << Piece("gw") << QByteArray("x");
    // The router's time carries no year, so 29 February is read even in a 2023 line.
    QTest::newRow("29 February")
        << QByteArray("Wed 01.03.2023 00:00:01 : gw >>User.Notice<<<13>Feb 29 23:59:59 gw x")
        << Piece("01.03.2023 00:00:01") << Piece("gw") << Piece("User") << Piece("Notice")
        << Piece("Feb 29 23:59:59") << Piece("gw") << QByteArray("x");
    // Day 32 is no time, so routerTime and host stay empty and the message keeps the whole
    // datagram after the priority.
    QTest::newRow("no time stamp")
        << QByteArray("Tue 05.03.2024 14:05:09 : gw >>User.Notice<<<13>Mar 32 14:05:08 gw x")
        << Piece("05.03.2024 14:05:09") << Piece("gw") << Piece("User") << Piece("Notice") << None << None
        << QByteArray("Mar 32 14:05:08 gw x");
    QTest::newRow("midnight: date alone")
        << QByteArray("Sun 15.10.2023          : gw >>User.Notice<<x") << Piece("15.10.2023") << Piece("gw")
        << Piece("User") << Piece("Notice") << None << None << QByteArray("x");
    // "PM" is followed directly by ':', and the IPv6 sender holds colons too; the stamp must not
    // be cut at the first colon.
    QTest::newRow("12-hour stamp, not cut")
        << QByteArray("Thu 10/12/2023 02:05:09 PM: 2001:DB8:0:0:0:0:0:1 >>Local.Debug<<<191>x")
        << Piece("10/12/2023 02:05:09 PM") << Piece("2001:DB8:0:0:0:0:0:1") << Piece("Local")
        << Piece("Debug") << None << None << QByteArray("x");
    // A line without the stored layout gives no pieces, and the whole line becomes the message.
    QTest::newRow("not a log line") << QByteArray("just some text SRC=1.2.3.4") << None << None << None
                                    << None << None << None << QByteArray("just some text SRC=1.2.3.4");
}

void TestLogFields::readsPieces()
{
    QFETCH(QByteArray, line);
    const LogLineFields fields = History::LogFieldReader().read(line);
    QTEST(piece(fields.stamp), "stamp");
    QTEST(piece(fields.sender), "sender");
    QTEST(piece(fields.facility), "facility");
    QTEST(piece(fields.severity), "severity");
    QTEST(piece(fields.routerTime), "routerTime");
    QTEST(piece(fields.host), "host");
    QTEST(fields.message.toByteArray(), "message");
}

void TestLogFields::readsFilterTokens_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QList<Piece>>("values"); // IN, OUT, SRC, DST, PROTO, SPT, DPT

    // "OUT=" with nothing after it gives an empty value, not none. Tokens outside the seven, such
    // as MAC, LEN and WINDOW, are skipped.
    QTest::newRow("all") << QByteArray("DROP IN=ppp0 OUT= MAC=00:11 SRC=203.0.113.5 DST=198.51.100.7 LEN=40 "
                                       "PROTO=TCP SPT=4444 DPT=3389 WINDOW=1024")
                         << QList<Piece>{"ppp0", "", "203.0.113.5", "198.51.100.7", "TCP", "4444", "3389"};
    QTest::newRow("none") << QByteArray("dnsmasq: query[A] example.com")
                          << QList<Piece>{None, None, None, None, None, None, None};
    // A token only counts where it starts a word: MACSRC and XDPT give nothing, while SRC=3 does.
    QTest::newRow("a token inside a word is none")
        << QByteArray("MACSRC=1 XDPT=2 SRC=3") << QList<Piece>{None, None, "3", None, None, None, None};
    // With SRC twice, the first value is kept, and "DPT=" at the very end gives an empty value.
    QTest::newRow("the first one counts, at the very end too")
        << QByteArray("SRC=1 SRC=2 DPT=") << QList<Piece>{None, None, "1", None, None, None, ""};
}

void TestLogFields::readsFilterTokens()
{
    QFETCH(QByteArray, message);
    QFETCH(QList<Piece>, values);
    // Each message is put behind a full stored header, so the tokens are read from the message as
    // the reader finds it.
    const QByteArray line = "Tue 05.03.2024 14:05:09 : router >>Kernel.Warning<<<4>kernel: " + message;
    const LogLineFields fields = History::LogFieldReader().read(line);
    QList<Piece> found;
    // fields.filter holds one entry per token in the column's order, so the lists compare position
    // by position.
    for (const auto &value : fields.filter)
        found.append(piece(value));
    QCOMPARE(found, values);
}

QTEST_APPLESS_MAIN(TestLogFields)
#include "tst_logfields.moc"
