// Addresses as packet-filter lines give them, and the ranges named without the
// location database, edges included.
#include "geo/address.h"
#include "geo/location.h"
#include "geo/reservedrange.h"

#include <QtTest>

using Geo::Address;
using Geo::AddressKind;

// A QtTest fixture: each slot ending in _data fills a table, and the slot of the same name runs
// once per row, taking the row's columns through QFETCH.
class TestAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void bothFamiliesShareOneForm();
    void network_data();
    void network();
    void reservedRange_data();
    void reservedRange();
    void locationTexts_data();
    void locationTexts();
};

void TestAddress::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    // A row whose canonical text is non-empty must parse and print back as exactly that text; an
    // empty one must fail to parse.
    QTest::addColumn<QByteArray>("canonical"); // empty: not an address

    QTest::newRow("IPv4") << QByteArray("203.0.113.5") << QByteArray("203.0.113.5");
    QTest::newRow("IPv4 edges") << QByteArray("255.255.255.255") << QByteArray("255.255.255.255");
    // The canonical form drops leading zeros and folds the run of zero groups into "::", and the
    // next rows show it prints hex in lower case.
    QTest::newRow("IPv6") << QByteArray("2001:0db8:0000::0001") << QByteArray("2001:db8::1");
    QTest::newRow("IPv6 upper case") << QByteArray("FE80::A") << QByteArray("fe80::a");
    // An IPv4-mapped address prints in dotted IPv4 form, not as IPv6.
    QTest::newRow("IPv4-mapped IPv6") << QByteArray("::ffff:198.51.100.7") << QByteArray("198.51.100.7");
    // This input is 45 characters: six "ffff:" groups (30) plus a 15-character dotted quad.
    // Without the ::ffff prefix, the quad prints as two hex groups.
    QTest::newRow("longest text") << QByteArray("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255")
                                  << QByteArray("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("octet too large") << QByteArray("1.2.3.256") << QByteArray();
    QTest::newRow("three octets") << QByteArray("1.2.3") << QByteArray();
    QTest::newRow("leading zero") << QByteArray("01.2.3.4") << QByteArray();
    QTest::newRow("trailing blank") << QByteArray("1.2.3.4 ") << QByteArray();
    QTest::newRow("prefix") << QByteArray("10.0.0.0/8") << QByteArray();
    QTest::newRow("zone") << QByteArray("fe80::1%eth0") << QByteArray();
    QTest::newRow("host name") << QByteArray("router.example") << QByteArray();
    QTest::newRow("two double colons") << QByteArray("1::2::3") << QByteArray();
    // Forty-six bytes, one past the 45-character longest row above.
    QTest::newRow("too long") << QByteArray(46, '1') << QByteArray();
    QTest::newRow("inner NUL") << QByteArray("1.2.3.4\0 5", 10) << QByteArray();
}

void TestAddress::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, canonical);

    const std::optional<Address> address = Address::parse(text);
    QCOMPARE(address.has_value(), !canonical.isEmpty());
    if (address)
        QCOMPARE(address->toText(), canonical);
}

void TestAddress::bothFamiliesShareOneForm()
{
    const auto ipv4 = Address::parse("192.0.2.1");
    const auto mapped = Address::parse("::ffff:c000:201");
    const auto ipv6 = Address::parse("::c000:201"); // IPv4-compatible: another address
    QVERIFY(ipv4 && mapped && ipv6);
    QCOMPARE(*ipv4, *mapped);
    // Equal values must hash equally under the same seed, or hashed containers would keep the two
    // forms apart.
    QCOMPARE(qHash(*ipv4, 7), qHash(*mapped, 7));
    QVERIFY(ipv4->isIPv4());
    // Without the ffff group, the address is an IPv6 one of its own, neither equal to nor counted
    // as IPv4.
    QVERIFY(!(*ipv4 == *ipv6));
    QVERIFY(!ipv6->isIPv4());
}

void TestAddress::network_data()
{
    QTest::addColumn<QByteArray>("text");
    // Empty means the text must not parse as a network. Otherwise, the network must print as
    // canonical, contain inside and not contain outside.
    QTest::addColumn<QByteArray>("canonical"); // empty: not a network
    QTest::addColumn<QByteArray>("inside");
    QTest::addColumn<QByteArray>("outside");

    QTest::newRow("IPv4") << QByteArray("172.16.0.0/12") << QByteArray("172.16.0.0/12")
                          << QByteArray("172.31.255.255") << QByteArray("172.32.0.0");
    QTest::newRow("IPv4 host") << QByteArray("255.255.255.255/32") << QByteArray("255.255.255.255/32")
                               << QByteArray("255.255.255.255") << QByteArray("255.255.255.254");
    // The outside address "::1" shows that an all-IPv4 prefix still holds no IPv6 address. The
    // "::/0" row below shows the reverse.
    QTest::newRow("IPv4 everything") << QByteArray("0.0.0.0/0") << QByteArray("0.0.0.0/0")
                                     << QByteArray("198.51.100.1") << QByteArray("::1");
    QTest::newRow("IPv6") << QByteArray("fe80::/10") << QByteArray("fe80::/10") << QByteArray("febf::1")
                          << QByteArray("fec0::1");
    QTest::newRow("IPv6 everything is no IPv4")
        << QByteArray("::/0") << QByteArray("::/0") << QByteArray("2001:db8::1") << QByteArray("192.0.2.1");
    QTest::newRow("IPv4 beyond 32") << QByteArray("10.0.0.0/33") << QByteArray() << QByteArray()
                                    << QByteArray();
    QTest::newRow("IPv6 beyond 128") << QByteArray("::/129") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("no length") << QByteArray("10.0.0.0") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("length not a number")
        << QByteArray("10.0.0.0/x") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("negative length") << QByteArray("10.0.0.0/-1") << QByteArray() << QByteArray()
                                     << QByteArray();
}

void TestAddress::network()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, canonical);
    QFETCH(QByteArray, inside);
    QFETCH(QByteArray, outside);

    const std::optional<Geo::Network> network = Geo::Network::parse(text);
    QCOMPARE(network.has_value(), !canonical.isEmpty());
    // Rows that must fail leave inside and outside empty, which parse would reject, so the check
    // stops before dereferencing.
    if (!network)
        return;
    QCOMPARE(network->toText(), canonical);
    // Inside and outside are dereferenced unchecked, so every row that parses must give them valid
    // addresses.
    QVERIFY(network->contains(*Address::parse(inside)));
    QVERIFY(!network->contains(*Address::parse(outside)));
}

void TestAddress::reservedRange_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<AddressKind>("kind");
    QTest::addColumn<QByteArray>("network"); // empty for a public address

    // Each row is named by its address text.
    const auto row = [](const char *address, AddressKind kind, const char *network) {
        QTest::newRow(address) << QByteArray(address) << kind << QByteArray(network);
    };
    row("8.8.8.8", AddressKind::Public, "");
    row("0.0.0.0", AddressKind::Unspecified, "0.0.0.0/8");
    row("10.255.255.255", AddressKind::Private, "10.0.0.0/8");
    row("11.0.0.0", AddressKind::Public, "");
    row("100.63.255.255", AddressKind::Public, "");
    row("100.64.0.0", AddressKind::SharedAddressSpace, "100.64.0.0/10");
    row("100.127.255.255", AddressKind::SharedAddressSpace, "100.64.0.0/10");
    row("100.128.0.0", AddressKind::Public, "");
    row("127.0.0.1", AddressKind::Loopback, "127.0.0.0/8");
    row("169.254.10.1", AddressKind::LinkLocal, "169.254.0.0/16");
    row("172.15.255.255", AddressKind::Public, "");
    row("172.16.0.0", AddressKind::Private, "172.16.0.0/12");
    row("172.31.255.255", AddressKind::Private, "172.16.0.0/12");
    row("172.32.0.0", AddressKind::Public, "");
    row("192.0.0.9", AddressKind::Reserved, "192.0.0.0/24");
    row("192.0.2.255", AddressKind::Documentation, "192.0.2.0/24");
    row("192.0.3.0", AddressKind::Public, "");
    row("192.168.1.1", AddressKind::Private, "192.168.0.0/16");
    row("198.19.255.255", AddressKind::Reserved, "198.18.0.0/15");
    row("198.51.100.7", AddressKind::Documentation, "198.51.100.0/24");
    row("203.0.113.5", AddressKind::Documentation, "203.0.113.0/24");
    row("203.0.114.0", AddressKind::Public, "");
    row("224.0.0.251", AddressKind::Multicast, "224.0.0.0/4");
    row("239.255.255.250", AddressKind::Multicast, "224.0.0.0/4");
    row("240.0.0.1", AddressKind::Reserved, "240.0.0.0/4");
    row("255.255.255.254", AddressKind::Reserved, "240.0.0.0/4");
    row("255.255.255.255", AddressKind::Broadcast, "255.255.255.255/32");
    // A mapped address is classed by its IPv4 range and reported with the IPv4 network, not an
    // IPv6 one.
    row("::ffff:10.1.2.3", AddressKind::Private, "10.0.0.0/8");
    row("::", AddressKind::Unspecified, "::/128");
    row("::1", AddressKind::Loopback, "::1/128");
    row("::2", AddressKind::Public, "");
    row("100::1", AddressKind::Reserved, "100::/64");
    row("2001:db8:ffff::1", AddressKind::Documentation, "2001:db8::/32");
    row("2001:db9::1", AddressKind::Public, "");
    // The prefix 3fff::/20 fixes the first group and the top four bits of the second, so second
    // groups 0000 to 0fff lie inside and 3fff:1000:: is the first outside.
    row("3fff:fff::1", AddressKind::Documentation, "3fff::/20");
    row("3fff:1000::1", AddressKind::Public, "");
    row("fc00::1", AddressKind::Private, "fc00::/7");
    row("fdff:ffff::1", AddressKind::Private, "fc00::/7");
    row("fe80::1", AddressKind::LinkLocal, "fe80::/10");
    row("febf:ffff::1", AddressKind::LinkLocal, "fe80::/10");
    // The range fe80::/10 ends at febf:ffff:..., so fec0::1 is just past it.
    row("fec0::1", AddressKind::Public, "");
    row("ff02::1", AddressKind::Multicast, "ff00::/8");
    row("2a00:1450:4001:80b::200e", AddressKind::Public, "");
}

void TestAddress::reservedRange()
{
    QFETCH(QByteArray, address);
    QFETCH(AddressKind, kind);
    QFETCH(QByteArray, network);

    const std::optional<Address> parsed = Address::parse(address);
    QVERIFY(parsed);
    const std::optional<Geo::ReservedRange> range = Geo::reservedRange(*parsed);
    // Public is the one kind for which reservedRange gives no value. Every other kind must come
    // back with that kind and the row's network.
    QCOMPARE(range.has_value(), kind != AddressKind::Public);
    if (range) {
        QCOMPARE(range->kind, kind);
        QCOMPARE(range->network.toText(), network);
    }
}

void TestAddress::locationTexts_data()
{
    QTest::addColumn<Geo::Location>("location");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("label");

    const auto network = [](const char *text) {
        return Geo::Network::parse(text);
    };
    // The braced values give, in order, kind, network, country code, country name, AS number, AS
    // name and flags, as the expected texts show.
    Geo::Location full{
        AddressKind::Public, network("193.99.144.0/24"), "DE", "Germany", 12306, "Plus.line AG", {}};
    QTest::newRow("country and AS") << full << QByteArray("Germany (DE), AS12306 Plus.line AG")
                                    << QByteArray("DE");
    Geo::Location anycast{
        AddressKind::Public,      network("8.8.8.0/24"), "US", "United States of America", 15169, "GOOGLE",
        Geo::NetworkFlag::Anycast};
    QTest::newRow("anycast") << anycast
                             << QByteArray("United States of America (US), AS15169 GOOGLE, anycast")
                             << QByteArray("US");
    // An AS number of 0 with no AS name leaves the AS part out of the text, and the flags add
    // their own phrases after the country.
    Geo::Location hostile{AddressKind::Public,
                          network("1.10.16.0/20"),
                          "CN",
                          "China",
                          0,
                          {},
                          Geo::NetworkFlag::Hostile | Geo::NetworkFlag::AnonymousProxy};
    QTest::newRow("hostile proxy, no AS")
        << hostile << QByteArray("China (CN), anonymous proxy, listed as hostile") << QByteArray("CN");
    Geo::Location unnamedAs{AddressKind::Public, network("202.12.27.0/24"), {}, {}, 7500, {}, {}};
    // With no country code, the label falls back to the AS number.
    QTest::newRow("AS without name or country") << unnamedAs << QByteArray("AS7500") << QByteArray("AS7500");
    Geo::Location codeOnly{AddressKind::Public, network("1.2.3.0/24"), "EU", {}, 0, {}, {}};
    QTest::newRow("code without name") << codeOnly << QByteArray("EU") << QByteArray("EU");
    // A default Location has no data at all, and its label is the lone "?".
    QTest::newRow("not in the data") << Geo::Location{} << QByteArray("not in the location data")
                                     << QByteArray("?");
    Geo::Location lan{AddressKind::Private, network("192.168.0.0/16"), {}, {}, 0, {}, {}};
    // For a non-public kind, the text names the kind and its network, and the label is a short
    // word for the kind, not a country code.
    QTest::newRow("private") << lan << QByteArray("private network 192.168.0.0/16") << QByteArray("private");
    Geo::Location cgnat{AddressKind::SharedAddressSpace, network("100.64.0.0/10"), {}, {}, 0, {}, {}};
    QTest::newRow("CGNAT") << cgnat << QByteArray("carrier-grade NAT 100.64.0.0/10") << QByteArray("CGNAT");
    Geo::Location documentation{AddressKind::Documentation, network("2001:db8::/32"), {}, {}, 0, {}, {}};
    QTest::newRow("documentation") << documentation << QByteArray("documentation range 2001:db8::/32")
                                   << QByteArray("doc");
}

void TestAddress::locationTexts()
{
    QFETCH(Geo::Location, location);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, label);

    // The long text and the short label come from one Location, so one row checks both.
    QCOMPARE(Geo::locationText(location), text);
    QCOMPARE(Geo::locationLabel(location), label);
}

// The slots run without an application object. The .moc include supplies the meta-object code that
// Q_OBJECT needs for a class declared in this .cpp.
QTEST_APPLESS_MAIN(TestAddress)
#include "tst_address.moc"
