// The allowed-sender list against sender addresses as the listener writes
// them: single addresses and ranges of both families, the edge prefixes,
// IPv4 senders seen through the IPv6 socket, and entries that are refused.
#include "senders/allowedsenders.h"
#include "senders/ignoredtally.h"
#include "senders/sendermemory.h"

#include <QtTest>

using Senders::AllowedSenders;

// Runs without a QApplication. Senders are given as the listener writes them: dotted IPv4, or IPv6
// in upper case with every group written out, e.g. FD00:0:0:0:0:0:0:1. List entries may use the
// usual notations.
class TestAllowedSenders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listAgainstSender_data();
    void listAgainstSender();
    void malformedEntries_data();
    void malformedEntries();
    void onlyOneSender();
    void ignoredTallyKeepsRecentSenders();
    void senderOfLine();
};

void TestAllowedSenders::listAgainstSender_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<bool>("allowed");

    // Empty lists take everyone, even a sender that is no address at all.
    QTest::newRow("empty, v4") << QString() << QByteArray("10.0.0.1") << true;
    // Blanks and commas alone count as an empty list, which allows every sender, even an empty
    // one.
    QTest::newRow("blank, v6") << QStringLiteral("  ") << QByteArray("FD00:0:0:0:0:0:0:1") << true;
    QTest::newRow("only commas") << QStringLiteral(" , ,") << QByteArray("10.0.0.1") << true;
    QTest::newRow("empty, no address") << QString() << QByteArray() << true;

    // Single addresses.
    QTest::newRow("v4 same") << QStringLiteral("192.168.1.1") << QByteArray("192.168.1.1") << true;
    QTest::newRow("v4 other") << QStringLiteral("192.168.1.1") << QByteArray("192.168.1.2") << false;
    QTest::newRow("second entry, blanks")
        << QStringLiteral(" 10.0.0.1 ,  192.168.1.1 ") << QByteArray("192.168.1.1") << true;
    QTest::newRow("trailing comma") << QStringLiteral("192.168.1.1,") << QByteArray("192.168.1.1") << true;
    // The compressed entry fd00::1 matches the listener's long upper-case form, so entries are
    // compared as addresses, not as text.
    QTest::newRow("v6 listener form")
        << QStringLiteral("fd00::1") << QByteArray("FD00:0:0:0:0:0:0:1") << true;
    QTest::newRow("v6 other") << QStringLiteral("fd00::1") << QByteArray("FD00:0:0:0:0:0:0:2") << false;
    QTest::newRow("v6 written long") << QStringLiteral("FD00:0:0:0:0:0:0:1")
                                     << QByteArray("FD00:0:0:0:0:0:0:1") << true;
    // An empty sender never matches a non-empty list.
    QTest::newRow("sender no address") << QStringLiteral("10.0.0.1") << QByteArray() << false;

    // Ranges.
    QTest::newRow("/24 inside") << QStringLiteral("192.168.1.0/24") << QByteArray("192.168.1.254") << true;
    QTest::newRow("/24 outside") << QStringLiteral("192.168.1.0/24") << QByteArray("192.168.2.1") << false;
    QTest::newRow("/24 host bits set")
        << QStringLiteral("192.168.1.77/24") << QByteArray("192.168.1.3") << true;
    QTest::newRow("/25 upper half") << QStringLiteral("10.0.0.128/25") << QByteArray("10.0.0.200") << true;
    QTest::newRow("/25 lower half") << QStringLiteral("10.0.0.128/25") << QByteArray("10.0.0.127") << false;
    QTest::newRow("/0 v4 takes any v4") << QStringLiteral("0.0.0.0/0") << QByteArray("203.0.113.9") << true;
    QTest::newRow("/0 v4 not v6") << QStringLiteral("0.0.0.0/0") << QByteArray("FD00:0:0:0:0:0:0:1") << false;
    QTest::newRow("/32 exact") << QStringLiteral("10.1.2.3/32") << QByteArray("10.1.2.3") << true;
    QTest::newRow("/32 neighbour") << QStringLiteral("10.1.2.3/32") << QByteArray("10.1.2.2") << false;
    QTest::newRow("fd00::/8 inside") << QStringLiteral("fd00::/8") << QByteArray("FDAB:1:0:0:0:0:0:9")
                                     << true;
    QTest::newRow("fd00::/8 outside")
        << QStringLiteral("fd00::/8") << QByteArray("FE80:0:0:0:0:0:0:1") << false;
    // This prefix is not on a byte boundary. fc00::/7 fixes the first seven bits as 1111110, which
    // 0xFD (11111101) shares, so FD12:: is inside.
    QTest::newRow("/7 odd bits") << QStringLiteral("fc00::/7") << QByteArray("FD12:0:0:0:0:0:0:1") << true;
    QTest::newRow("::/0 takes any v6")
        << QStringLiteral("::/0") << QByteArray("2001:DB8:0:0:0:0:0:1") << true;
    QTest::newRow("::/0 not v4") << QStringLiteral("::/0") << QByteArray("10.0.0.1") << false;
    QTest::newRow("/128 exact") << QStringLiteral("2001:db8::5/128") << QByteArray("2001:DB8:0:0:0:0:0:5")
                                << true;
    QTest::newRow("/128 neighbour") << QStringLiteral("2001:db8::5/128") << QByteArray("2001:DB8:0:0:0:0:0:4")
                                    << false;
    QTest::newRow("/64 v6") << QStringLiteral("2001:db8:1:2::/64") << QByteArray("2001:DB8:1:2:AAAA:0:0:1")
                            << true;
    QTest::newRow("/64 v6 outside") << QStringLiteral("2001:db8:1:2::/64")
                                    << QByteArray("2001:DB8:1:3:0:0:0:1") << false;

    // IPv4 senders reported by an IPv6 socket as IPv4-mapped addresses.
    QTest::newRow("mapped sender, v4 entry")
        << QStringLiteral("192.168.1.1") << QByteArray("0:0:0:0:0:FFFF:C0A8:101") << true;
    QTest::newRow("mapped sender, v4 range")
        << QStringLiteral("192.168.0.0/16") << QByteArray("0:0:0:0:0:FFFF:C0A8:101") << true;
    QTest::newRow("mapped sender, other")
        << QStringLiteral("192.168.1.2") << QByteArray("0:0:0:0:0:FFFF:C0A8:101") << false;
    // The reverse holds too: a mapped entry matches the plain IPv4 sender.
    QTest::newRow("mapped entry, v4 sender")
        << QStringLiteral("::ffff:192.168.1.1") << QByteArray("192.168.1.1") << true;
    QTest::newRow("mapped range /120")
        << QStringLiteral("::ffff:10.0.0.0/120") << QByteArray("10.0.0.99") << true;
    QTest::newRow("mapped range /120 outside")
        << QStringLiteral("::ffff:10.0.0.0/120") << QByteArray("10.0.1.99") << false;
    // A mapped sender counts as IPv4, so even ::/0 does not take it.
    QTest::newRow("v6 range not v4") << QStringLiteral("::/0") << QByteArray("0:0:0:0:0:FFFF:A00:1") << false;

    // A malformed entry never widens the list.
    QTest::newRow("malformed beside good")
        << QStringLiteral("10.0.0.300, 10.0.0.1") << QByteArray("10.0.0.1") << true;
    QTest::newRow("malformed beside good, other")
        << QStringLiteral("10.0.0.300, 10.0.0.1") << QByteArray("10.0.0.2") << false;
    QTest::newRow("malformed only") << QStringLiteral("router.lan") << QByteArray("10.0.0.2") << false;
    // The address before a NUL is not the entry.
    QTest::newRow("cut at NUL") << QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("junk")
                                << QByteArray("127.0.0.1") << false;
    QTest::newRow("cut at NUL before prefix")
        << QStringLiteral("10.0.0.0") + QChar(0) + QStringLiteral("/8") << QByteArray("10.0.0.0") << false;
}

void TestAllowedSenders::listAgainstSender()
{
    QFETCH(QString, list);
    QFETCH(QByteArray, sender);
    QFETCH(bool, allowed);
    QCOMPARE(AllowedSenders::parse(list).allows(sender), allowed);
}

void TestAllowedSenders::malformedEntries_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("malformed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("all good") << QStringLiteral("10.0.0.1 , fd00::/8") << QStringList()
                              << QStringLiteral("10.0.0.1, fd00::/8");
    QTest::newRow("octet 300") << QStringLiteral("10.0.0.300") << QStringList{QStringLiteral("10.0.0.300")}
                               << QString();
    // Leading zeros in an octet are refused, as are the three-octet and five-octet forms in other
    // rows.
    QTest::newRow("leading zero") << QStringLiteral("10.0.0.01") << QStringList{QStringLiteral("10.0.0.01")}
                                  << QString();
    QTest::newRow("three octets") << QStringLiteral("10.0.1") << QStringList{QStringLiteral("10.0.1")}
                                  << QString();
    QTest::newRow("host name") << QStringLiteral("router.lan, 10.0.0.1")
                               << QStringList{QStringLiteral("router.lan")} << QStringLiteral("10.0.0.1");
    QTest::newRow("/33") << QStringLiteral("10.0.0.0/33") << QStringList{QStringLiteral("10.0.0.0/33")}
                         << QString();
    QTest::newRow("/129") << QStringLiteral("fd00::/129") << QStringList{QStringLiteral("fd00::/129")}
                          << QString();
    // Each of these prefixes is refused: empty, negative, with a blank after the slash, or
    // followed by a second slash. /33 and /129 above exceed the family's bit length.
    QTest::newRow("empty prefix") << QStringLiteral("10.0.0.0/") << QStringList{QStringLiteral("10.0.0.0/")}
                                  << QString();
    QTest::newRow("negative prefix") << QStringLiteral("10.0.0.0/-1")
                                     << QStringList{QStringLiteral("10.0.0.0/-1")} << QString();
    QTest::newRow("prefix with blank")
        << QStringLiteral("10.0.0.0/ 8") << QStringList{QStringLiteral("10.0.0.0/ 8")} << QString();
    QTest::newRow("two slashes") << QStringLiteral("10.0.0.0/8/8")
                                 << QStringList{QStringLiteral("10.0.0.0/8/8")} << QString();
    // A zone suffix such as %eth0 makes the entry malformed.
    QTest::newRow("v6 zone") << QStringLiteral("fe80::1%eth0") << QStringList{QStringLiteral("fe80::1%eth0")}
                             << QString();
    QTest::newRow("two malformed") << QStringLiteral("x, 10.0.0.1, 1.2.3.4.5")
                                   << QStringList{QStringLiteral("x"), QStringLiteral("1.2.3.4.5")}
                                   << QStringLiteral("10.0.0.1");
    // Only commas separate entries, so two addresses with a blank between them form one malformed
    // entry.
    QTest::newRow("blank inside") << QStringLiteral("10.0.0.1 10.0.0.2")
                                  << QStringList{QStringLiteral("10.0.0.1 10.0.0.2")} << QString();
    // A mapped entry with a prefix under 96 would cut into the ::ffff: part and is refused.
    QTest::newRow("mapped prefix below 96") << QStringLiteral("::ffff:10.0.0.0/80")
                                            << QStringList{QStringLiteral("::ffff:10.0.0.0/80")} << QString();
    // Control characters make an entry malformed, and show in its name as escapes.
    QTest::newRow("NUL inside") << QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("junk")
                                << QStringList{QStringLiteral("127.0.0.1\\x00junk")} << QString();
    QTest::newRow("NUL at the end") << QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral(", 10.0.0.2")
                                    << QStringList{QStringLiteral("10.0.0.1\\x00")}
                                    << QStringLiteral("10.0.0.2");
    QTest::newRow("NUL in prefix") << QStringLiteral("10.0.0.0/8") + QChar(0)
                                   << QStringList{QStringLiteral("10.0.0.0/8\\x00")} << QString();
    // Control characters are named as \x followed by two lower-case hex digits: tab as \x09,
    // escape as \x1b, DEL as \x7f and the C1 character 0x9b as \x9b.
    QTest::newRow("tab inside") << QStringLiteral("10.0.0.1\t10.0.0.2")
                                << QStringList{QStringLiteral("10.0.0.1\\x0910.0.0.2")} << QString();
    QTest::newRow("escape character")
        << QStringLiteral("\x1b[2J10.0.0.1") << QStringList{QStringLiteral("\\x1b[2J10.0.0.1")} << QString();
    QTest::newRow("DEL") << QStringLiteral("fd00::1\x7f") << QStringList{QStringLiteral("fd00::1\\x7f")}
                         << QString();
    QTest::newRow("C1 control") << QStringLiteral("10.0.0.1") + QChar(0x9b)
                                << QStringList{QStringLiteral("10.0.0.1\\x9b")} << QString();
    QTest::newRow("zero-width space") << QStringLiteral("10.0.0.1") + QChar(0x200b)
                                      << QStringList{QStringLiteral("10.0.0.1\\u200b")} << QString();
}

void TestAllowedSenders::malformedEntries()
{
    QFETCH(QString, list);
    QFETCH(QStringList, malformed);
    QFETCH(QString, kept);
    const AllowedSenders senders = AllowedSenders::parse(list);
    // Malformed entries come back in input order, as the two-malformed row shows with "x" before
    // "1.2.3.4.5".
    QCOMPARE(senders.malformedEntries(), malformed);
    QCOMPARE(senders.text(), kept);
    // No row allows everyone, even where every entry is malformed and text() is empty. A list of
    // only bad entries never falls back to allowing all.
    QVERIFY(!senders.allowsEveryone());
}

void TestAllowedSenders::onlyOneSender()
{
    // only() builds a one-address list from a parsed address, and a mapped address is written back
    // as plain IPv4.
    const auto mapped = Senders::parseIpAddress("0:0:0:0:0:FFFF:C0A8:101");
    QVERIFY(mapped);
    const AllowedSenders v4 = AllowedSenders::only(*mapped);
    QCOMPARE(v4.text(), QStringLiteral("192.168.1.1"));
    QVERIFY(v4.allows(QByteArrayView("192.168.1.1")));
    QVERIFY(!v4.allows(QByteArrayView("192.168.1.2")));
    // Written back and read again, it is the same list.
    QVERIFY(AllowedSenders::parse(v4.text()).allows(QByteArrayView("0:0:0:0:0:FFFF:C0A8:101")));

    // An IPv6 address is written back in compressed lower-case form, fd00::1, which parse reads
    // again as the same address.
    const AllowedSenders v6 = AllowedSenders::only(*Senders::parseIpAddress("FD00:0:0:0:0:0:0:1"));
    QCOMPARE(v6.text(), QStringLiteral("fd00::1"));
    QVERIFY(AllowedSenders::parse(v6.text()).allows(QByteArrayView("FD00:0:0:0:0:0:0:1")));
    QVERIFY(!v6.allows(QByteArrayView("FD00:0:0:0:0:0:0:2")));
}

void TestAllowedSenders::ignoredTallyKeepsRecentSenders()
{
    Senders::IgnoredTally tally;
    tally.record("10.0.0.1");
    tally.record("10.0.0.2");
    tally.record("10.0.0.1");
    QCOMPARE(tally.total(), quint64(3));
    auto recent = tally.recentSenders(5);
    QCOMPARE(recent.size(), 2);
    QCOMPARE(recent[0].address, QByteArray("10.0.0.1"));
    QCOMPARE(recent[0].count, quint64(2));
    QCOMPARE(recent[1].count, quint64(1));

    // A flood from forged addresses keeps the total exact but only the latest senders.
    for (int i = 0; i < 1000; ++i)
        tally.record("10.1." + QByteArray::number(i / 256) + '.' + QByteArray::number(i % 256));
    QCOMPARE(tally.total(), quint64(1003));
    // Only KeptSenders distinct addresses are kept, however many arrive.
    QCOMPARE(tally.recentSenders(1000).size(), Senders::IgnoredTally::KeptSenders);
    QCOMPARE(tally.recentSenders(1).first().address, QByteArray("10.1.3.231"));
}

void TestAllowedSenders::senderOfLine()
{
    // remember pairs a datagram's bytes with the address it came from. senderOfLine finds the
    // sender by the text after "<<" in a shown line, not by the host field before ">>", as the
    // router1 line shows.
    Senders::SenderMemory memory;
    const auto first = *Senders::parseIpAddress("10.0.0.1");
    const auto second = *Senders::parseIpAddress("FD00:0:0:0:0:0:0:2");
    memory.remember("<34>Oct 11 22:14:15 router1 su: failed", first);
    memory.remember("<4>kernel: DROP", second);

    // The host field says "router1"; the datagram came from 10.0.0.1.
    QCOMPARE(
        memory.senderOfLine("Tue 05.03.2024 14:05:09 : router1 >>SECURITY1<<<34>Oct 11 22:14:15 router1 su: "
                            "failed"),
        first);
    QCOMPARE(
        memory.senderOfLine("Tue 05.03.2024 14:05:09 : FD00:0:0:0:0:0:0:2 >>Kernel.Warning<<<4>kernel: DROP"),
        second);
    // An empty datagram, and text that was never received.
    memory.remember("", first);
    // An empty datagram gives a line ending right after "<<", and that line still finds its
    // sender.
    QCOMPARE(memory.senderOfLine("Tue 05.03.2024 14:05:09 : 10.0.0.1 >>User.Notice<<"), first);
    // Text that was never remembered gives std::nullopt, whatever the host field says.
    QCOMPARE(memory.senderOfLine("Tue 05.03.2024 14:05:09 : x >>User.Notice<<never sent"), std::nullopt);

    // The same text later from another sender: the later one counts.
    memory.remember("<4>kernel: DROP", first);
    // Remembering the same text again from another sender replaces the earlier sender.
    QCOMPARE(memory.senderOfLine("Tue 05.03.2024 14:05:10 : 10.0.0.1 >>Kernel.Warning<<<4>kernel: DROP"),
             first);

    // A line keeps only the datagram's first 1024 bytes.
    const QByteArray longDatagram(2000, 'x');
    memory.remember(longDatagram, second);
    // A 2000-byte datagram is shown cut to 1024 bytes, and the cut line still finds its sender.
    QCOMPARE(memory.senderOfLine("stamp : h >>User.Notice<<" + longDatagram.left(1024)), second);

    // The oldest are forgotten once the ring is full.
    for (size_t i = 0; i < Senders::SenderMemory::Capacity; ++i)
        memory.remember(QByteArray::number(qulonglong(i)), first);
    // The loop remembers exactly Capacity new datagrams, "0" to Capacity−1, which pushes out every
    // earlier one. "<4>kernel: DROP" is therefore forgotten, while "0", now the oldest entry left,
    // still answers.
    QCOMPARE(memory.senderOfLine("stamp : h >>Kernel.Warning<<<4>kernel: DROP"), std::nullopt);
    QCOMPARE(memory.senderOfLine("stamp : h >>User.Notice<<0"), first);
}

QTEST_APPLESS_MAIN(TestAllowedSenders)
#include "tst_allowedsenders.moc"
