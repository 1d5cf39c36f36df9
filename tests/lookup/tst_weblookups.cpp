// The page addresses of the six online services for the focused line.
#include "lookup/weblookups.h"

#include <QtTest>

using Lookup::PortSite;
using Lookup::SourceSite;

// Each slot that has a _data twin runs once for every row its twin adds, and QFETCH reads the
// current row's columns by name.
class TestWebLookups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourcePage_data();
    void sourcePage();
    void portPages_data();
    void portPages();
    void captions();
    void chosenBases();
    void siteBaseFromText_data();
    void siteBaseFromText();
};

// Each row pairs a log line with the full encoded addresses expected from the whois site and the
// IP-info site. Both columns are empty exactly when sourcePage() must return no value.
void TestWebLookups::sourcePage_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("whois"); // empty: nothing opens
    QTest::addColumn<QByteArray>("ipInfo");

    // The address is the text after "SRC=" up to the next blank. The later "DST=" field plays no
    // part.
    QTest::newRow("address then blank") << QByteArray("IN=eth1 SRC=203.0.113.7 DST=198.51.100.2")
                                        << QByteArray("https://www.whois.com/whois/203.0.113.7")
                                        << QByteArray("https://www.projecthoneypot.org/ip_203.0.113.7");
    // With no blank after it, the address runs to the end of the line.
    QTest::newRow("address ends line")
        << QByteArray("SRC=10.0.0.1") << QByteArray("https://www.whois.com/whois/10.0.0.1")
        << QByteArray("https://www.projecthoneypot.org/ip_10.0.0.1");
    // The 39-character address is cut to its first 17 characters, "2001:0db8:85a3:00". Each of its
    // three colons becomes %3A, so both pages get a shortened address.
    QTest::newRow("cut to 17 characters")
        << QByteArray("SRC=2001:0db8:85a3:0000:0000:8a2e:0370:7334 DST=::1")
        << QByteArray("https://www.whois.com/whois/2001%3A0db8%3A85a3%3A00")
        << QByteArray("https://www.projecthoneypot.org/ip_2001%3A0db8%3A85a3%3A00");
    // Slash, question mark, hash and ampersand are percent-encoded, so the whole value stays
    // inside the path. It can start no new segment, query or fragment, and ".." cannot step up a
    // folder. The trailing blank ends the value.
    QTest::newRow("delimiters stay data")
        << QByteArray("SRC=1.2/../x?y#z&a ")
        << QByteArray("https://www.whois.com/whois/1.2%2F..%2Fx%3Fy%23z%26a")
        << QByteArray("https://www.projecthoneypot.org/ip_1.2%2F..%2Fx%3Fy%23z%26a");
    // "@" arrives as %40, so the text around it cannot be read as user information in front of
    // another host. sourcePage() checks the host separately.
    QTest::newRow("host cannot change")
        << QByteArray("SRC=@evil.example ") << QByteArray("https://www.whois.com/whois/%40evil.example")
        << QByteArray("https://www.projecthoneypot.org/ip_%40evil.example");
    // A blank right after "SRC=" gives an empty address. A page still opens: the site's address
    // with nothing after its prefix.
    QTest::newRow("blank after SRC=")
        << QByteArray("SRC= DST=1.2.3.4") << QByteArray("https://www.whois.com/whois/")
        << QByteArray("https://www.projecthoneypot.org/ip_");
    // The key is matched with its case, so "src=" counts as no address at all.
    QTest::newRow("lower-case src=") << QByteArray("src=1.2.3.4 ") << QByteArray() << QByteArray();
    QTest::newRow("no SRC=") << QByteArray("DST=1.2.3.4 DPT=80") << QByteArray() << QByteArray();
}

// Both sites are asked for every row. The whois result alone guards the later checks, because each
// row gives both expectations or neither.
void TestWebLookups::sourcePage()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, whois);
    QFETCH(QByteArray, ipInfo);

    const auto whoisPage = Lookup::sourcePage(SourceSite::Whois, line);
    const auto ipInfoPage = Lookup::sourcePage(SourceSite::IpInfo, line);
    QCOMPARE(whoisPage.has_value(), !whois.isEmpty());
    QCOMPARE(ipInfoPage.has_value(), !ipInfo.isEmpty());
    if (whoisPage) {
        QVERIFY(whoisPage->isValid());
        QCOMPARE(whoisPage->toEncoded(), whois);
        // The host is compared apart from the whole address: whatever the line holds, the request
        // stays on the site's own server.
        QCOMPARE(whoisPage->host(), QStringLiteral("www.whois.com"));
        QCOMPARE(ipInfoPage->toEncoded(), ipInfo);
        QCOMPARE(ipInfoPage->host(), QStringLiteral("www.projecthoneypot.org"));
    }
}

// Rows pair a log line with the four port pages in the order allPortPages() returns them.
void TestWebLookups::portPages_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<QByteArray>>("pages"); // Call-all order; empty: nothing opens

    // The port is the value after "DPT="; "SPT=" and "WINDOW=" are ignored. The report site's
    // address always ends in a fixed "&days=40" after the port.
    QTest::newRow("tcp 80") << QByteArray("IN=ppp0 PROTO=TCP SPT=51234 DPT=80 WINDOW=1024")
                            << QList<QByteArray>{
                                   "https://www.iana.org/assignments/service-names-port-numbers/"
                                   "service-names-port-numbers.xhtml?search=80",
                                   "https://duckduckgo.com/?q=80",
                                   "https://isc.sans.edu/port_details.php?port=80&days=40",
                                   "https://www.speedguide.net/port.php?port=80"};
    // An empty port value still gives all four pages, each with nothing where the port would go.
    QTest::newRow("empty port") << QByteArray("PROTO=UDP DPT= LEN=1")
                                << QList<QByteArray>{
                                       "https://www.iana.org/assignments/service-names-port-numbers/"
                                       "service-names-port-numbers.xhtml?search=",
                                       "https://duckduckgo.com/?q=",
                                       "https://isc.sans.edu/port_details.php?port=&days=40",
                                       "https://www.speedguide.net/port.php?port="};
    // No "PROTO=" field is needed, and a port at the end of the line runs to that end.
    QTest::newRow("no PROTO=, port ends line")
        << QByteArray("SRC=1.2.3.4 DPT=23")
        << QList<QByteArray>{"https://www.iana.org/assignments/service-names-port-numbers/"
                             "service-names-port-numbers.xhtml?search=23",
                             "https://duckduckgo.com/?q=23",
                             "https://isc.sans.edu/port_details.php?port=23&days=40",
                             "https://www.speedguide.net/port.php?port=23"};
    // Whatever the protocol is, numeric here and ICMP in the next row, the pages depend on the
    // port alone.
    QTest::newRow("PROTO=47 then blank, protocol unused")
        << QByteArray("PROTO=47 SRC=1.2.3.4 DPT=1723 ")
        << QList<QByteArray>{"https://www.iana.org/assignments/service-names-port-numbers/"
                             "service-names-port-numbers.xhtml?search=1723",
                             "https://duckduckgo.com/?q=1723",
                             "https://isc.sans.edu/port_details.php?port=1723&days=40",
                             "https://www.speedguide.net/port.php?port=1723"};
    QTest::newRow("PROTO=ICMP, protocol unused")
        << QByteArray("PROTO=ICMP DPT=0 ")
        << QList<QByteArray>{"https://www.iana.org/assignments/service-names-port-numbers/"
                             "service-names-port-numbers.xhtml?search=0",
                             "https://duckduckgo.com/?q=0",
                             "https://isc.sans.edu/port_details.php?port=0&days=40",
                             "https://www.speedguide.net/port.php?port=0"};
    // The port value arrives as "80%26days": the ampersand is encoded, so "days" cannot become a
    // second query key next to the report site's own one.
    QTest::newRow("& cannot add a query key")
        << QByteArray("PROTO=TCP DPT=80&days=1 ")
        << QList<QByteArray>{"https://www.iana.org/assignments/service-names-port-numbers/"
                             "service-names-port-numbers.xhtml?search=80%26days",
                             "https://duckduckgo.com/?q=80%26days",
                             "https://isc.sans.edu/port_details.php?port=80%26days&days=40",
                             "https://www.speedguide.net/port.php?port=80%26days"};
    // "+" is encoded as %2B as well, so a query parser cannot turn it into a blank.
    QTest::newRow("/ ? # + stay data")
        << QByteArray("PROTO=/?# DPT=1/2?3#+")
        << QList<QByteArray>{"https://www.iana.org/assignments/service-names-port-numbers/"
                             "service-names-port-numbers.xhtml?search=1%2F2%3F3%23%2B",
                             "https://duckduckgo.com/?q=1%2F2%3F3%23%2B",
                             "https://isc.sans.edu/port_details.php?port=1%2F2%3F3%23%2B&days=40",
                             "https://www.speedguide.net/port.php?port=1%2F2%3F3%23%2B"};
    // Only an upper-case "DPT=" counts. A line with a protocol but no such field gives no page
    // from any site.
    QTest::newRow("lower-case dpt=") << QByteArray("PROTO=TCP dpt=80 ") << QList<QByteArray>();
    QTest::newRow("PROTO= alone") << QByteArray("PROTO=TCP SPT=80 ") << QList<QByteArray>();
}

// First the whole list is checked, then each site on its own against the same slot of that list.
// This only holds while portSitesInOrder keeps the order allPortPages() uses.
void TestWebLookups::portPages()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, pages);

    QList<QByteArray> all;
    for (const QUrl &url : Lookup::allPortPages(line)) {
        QVERIFY(url.isValid());
        all += url.toEncoded();
    }
    QCOMPARE(all, pages);

    for (qsizetype i = 0; i < qsizetype(Lookup::portSitesInOrder.size()); ++i) {
        const PortSite site = Lookup::portSitesInOrder[i];
        const auto page = Lookup::portPage(site, line);
        // With an empty list, each single site must also return no value.
        QCOMPARE(page.has_value(), !pages.isEmpty());
        if (page) {
            QCOMPARE(page->toEncoded(), pages[i]);
            // A site's caption must equal the host of the page it builds.
            QCOMPARE(page->host(), Lookup::portSiteCaption(site));
        }
    }
}

// Without chosen bases, each caption is the host of that site's default address.
void TestWebLookups::captions()
{
    QCOMPARE(Lookup::portSiteCaption(PortSite::ProtoPort), QStringLiteral("www.iana.org"));
    QCOMPARE(Lookup::portSiteCaption(PortSite::PortQuery), QStringLiteral("duckduckgo.com"));
    QCOMPARE(Lookup::portSiteCaption(PortSite::PortReport), QStringLiteral("isc.sans.edu"));
    QCOMPARE(Lookup::portSiteCaption(PortSite::PortGuide), QStringLiteral("www.speedguide.net"));
}

void TestWebLookups::chosenBases()
{
    Lookup::SiteBases bases;
    bases.whois = "http://whois.example.lan/tools";
    bases.ipInfo = "https://ip.example.lan";
    bases.protoPort = "https://ports.example.lan";
    bases.portQuery = "https://search.example.lan";
    bases.portReport = "https://report.example.lan:8443";
    bases.portGuide = "https://guide.example.lan";
    // The trailing blank ends the port value "22". "PROTO=TCP" in front is ignored.
    const QByteArray line("PROTO=TCP SRC=192.0.2.9 DPT=22 ");

    QCOMPARE(Lookup::sourcePage(SourceSite::Whois, line, bases)->toEncoded(),
             QByteArray("http://whois.example.lan/tools/whois/192.0.2.9"));
    QCOMPARE(Lookup::sourcePage(SourceSite::IpInfo, line, bases)->toEncoded(),
             QByteArray("https://ip.example.lan/ip_192.0.2.9"));
    QList<QByteArray> all;
    for (const QUrl &url : Lookup::allPortPages(line, bases))
        all += url.toEncoded();
    QCOMPARE(all, (QList<QByteArray>{"https://ports.example.lan/assignments/service-names-port-numbers/"
                                     "service-names-port-numbers.xhtml?search=22",
                                     "https://search.example.lan/?q=22",
                                     "https://report.example.lan:8443/port_details.php?port=22&days=40",
                                     "https://guide.example.lan/port.php?port=22"}));
    QCOMPARE(Lookup::portPage(PortSite::PortGuide, line, bases)->toEncoded(),
             QByteArray("https://guide.example.lan/port.php?port=22"));
    // The caption is the host only, so the base's port 8443 does not appear in it.
    QCOMPARE(Lookup::portSiteCaption(PortSite::PortReport, bases), QStringLiteral("report.example.lan"));
}

// Rows pair text typed as a site base with the form it is kept in. An empty base means the text is
// refused.
void TestWebLookups::siteBaseFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("base"); // empty: not accepted

    QTest::newRow("host") << QStringLiteral("https://whois.example.org")
                          << QByteArray("https://whois.example.org");
    // A trailing slash is dropped, so a base looks like those chosenBases() joins with site paths
    // that start with "/".
    QTest::newRow("trailing slash dropped")
        << QStringLiteral("http://example.org/") << QByteArray("http://example.org");
    // Blanks around the text are trimmed. An already encoded %20 inside the path is kept as it
    // stands.
    QTest::newRow("path prefix, blanks around")
        << QStringLiteral("  https://example.org/a%20b/  ") << QByteArray("https://example.org/a%20b");
    QTest::newRow("port") << QStringLiteral("https://example.org:8080")
                          << QByteArray("https://example.org:8080");
    QTest::newRow("empty") << QString() << QByteArray();
    // Only texts with an http or https scheme and a host are accepted. The rows after this refuse
    // any other scheme, a missing host, a query, a fragment, a user name, a raw blank or an
    // unencoded non-ASCII character.
    QTest::newRow("no scheme") << QStringLiteral("www.example.org") << QByteArray();
    QTest::newRow("other scheme") << QStringLiteral("file:///etc") << QByteArray();
    QTest::newRow("no host") << QStringLiteral("https://") << QByteArray();
    QTest::newRow("query") << QStringLiteral("https://example.org/?a=1") << QByteArray();
    QTest::newRow("fragment") << QStringLiteral("https://example.org/#x") << QByteArray();
    QTest::newRow("user name") << QStringLiteral("https://me@example.org") << QByteArray();
    QTest::newRow("blank inside") << QStringLiteral("https://example.org/a b") << QByteArray();
    QTest::newRow("not encoded") << QStringLiteral("https://example.org/\u00e4") << QByteArray();
}

void TestWebLookups::siteBaseFromText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, base);

    const auto accepted = Lookup::siteBaseFromText(text);
    QCOMPARE(accepted.has_value(), !base.isEmpty());
    if (accepted)
        QCOMPARE(*accepted, base);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, because the functions
// tested need no event loop.
QTEST_APPLESS_MAIN(TestWebLookups)
#include "tst_weblookups.moc"
