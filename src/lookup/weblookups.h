#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>

// The online look-ups open web pages about the focused packet-filter line: a
// whois page and an IP information page for its source address, and four port
// information services for its destination port. Tokens are found in the line
// as listed, letter case significant (a lower-case "dpt=" opens nothing).
//
// The values come from datagrams anyone on the network can send, so each is
// percent-encoded before it goes into the address: a value can never change
// the page's host, path or other query keys.
//
// Each service has a base address (scheme, host and an optional path prefix)
// that the user may replace in corvane.ini; the path and query after it are
// fixed per service.
namespace Lookup {

enum class SourceSite
{
    Whois,
    IpInfo
};
enum class PortSite
{
    ProtoPort,
    PortQuery,
    PortReport,
    PortGuide
};

// The base addresses of the six services, percent-encoded, without a trailing
// slash. The defaults are services that answer the paths below.
struct SiteBases
{
    QByteArray whois = "https://www.whois.com";
    QByteArray ipInfo = "https://www.projecthoneypot.org";
    QByteArray protoPort = "https://www.iana.org";
    QByteArray portQuery = "https://duckduckgo.com";
    QByteArray portReport = "https://isc.sans.edu";
    QByteArray portGuide = "https://www.speedguide.net";

    const QByteArray &of(SourceSite site) const;
    const QByteArray &of(PortSite site) const;
};

// A base address as the user wrote it, checked: an absolute http or https
// address with a host, already percent-encoded, without user name, query or
// fragment, so the fixed paths after it keep their meaning. A trailing slash
// is dropped. nullopt when the text does not qualify.
std::optional<QByteArray> siteBaseFromText(const QString &text);

// The order of the port items in their menu, which "Call all" follows too.
inline constexpr std::array<PortSite, 4> portSitesInOrder{PortSite::ProtoPort, PortSite::PortQuery,
                                                          PortSite::PortReport, PortSite::PortGuide};

// The host name that captions a port service's menu item.
QString portSiteCaption(PortSite site, const SiteBases &bases = {});

// The page about the line's "SRC=" value (at most 17 characters, up to a
// blank); nullopt when the line holds no "SRC=".
std::optional<QUrl> sourcePage(SourceSite site, const QByteArray &line, const SiteBases &bases = {});

// The page about the line's "DPT=" value (at most 7 characters, up to a
// blank); nullopt when the line holds no "DPT=". The protocol-and-port
// service is the port registry's search, which takes the port alone.
std::optional<QUrl> portPage(PortSite site, const QByteArray &line, const SiteBases &bases = {});

// "Call all": the four port pages in menu order; empty without "DPT=".
QList<QUrl> allPortPages(const QByteArray &line, const SiteBases &bases = {});

} // namespace Lookup
