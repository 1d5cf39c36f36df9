#include "lookup/weblookups.h"

#include "lookup/linefields.h"

namespace Lookup {

const QByteArray &SiteBases::of(SourceSite site) const
{
    return site == SourceSite::Whois ? whois : ipInfo;
}

const QByteArray &SiteBases::of(PortSite site) const
{
    switch (site) {
    case PortSite::ProtoPort:
        return protoPort;
    case PortSite::PortQuery:
        return portQuery;
    case PortSite::PortReport:
        return portReport;
    case PortSite::PortGuide:
        return portGuide;
    }
    Q_UNREACHABLE();
}

std::optional<QByteArray> siteBaseFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Percent-encoded text is printable ASCII without blanks.
    for (const QChar c : trimmed) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return std::nullopt;
    }
    QByteArray base = trimmed.toLatin1();
    while (base.endsWith('/'))
        base.chop(1);
    const QUrl url = QUrl::fromEncoded(base, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!url.isValid() || !web || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return std::nullopt;
    return base;
}

namespace {

std::optional<QByteArray> readPort(const QByteArray &line)
{
    const QByteArray dptToken("DPT=");
    const auto dpt = findToken(line, dptToken);
    if (!dpt)
        return std::nullopt;
    return ValueBeforeBlank(line, *dpt, dptToken.size(), 7);
}

// Everything but the unreserved characters is encoded, so the value stays
// data: a blank becomes %20, "&" %26, "/" %2F, "?" %3F, "#" %23, "+" %2B.
QByteArray encoded(const QByteArray &value)
{
    return value.toPercentEncoding();
}

QUrl pageUrl(const QByteArray &base, const QByteArray &pathAndQuery)
{
    return QUrl::fromEncoded(base + pathAndQuery, QUrl::StrictMode);
}

QByteArray portPathAndQuery(PortSite site, const QByteArray &port)
{
    const QByteArray value = encoded(port);
    switch (site) {
    case PortSite::ProtoPort:
        return "/assignments/service-names-port-numbers/service-names-port-numbers.xhtml?search=" + value;
    case PortSite::PortQuery:
        return "/?q=" + value;
    case PortSite::PortReport:
        return "/port_details.php?port=" + value + "&days=40";
    case PortSite::PortGuide:
        return "/port.php?port=" + value;
    }
    Q_UNREACHABLE();
}

} // namespace

QString portSiteCaption(PortSite site, const SiteBases &bases)
{
    return QUrl::fromEncoded(bases.of(site)).host();
}

std::optional<QUrl> sourcePage(SourceSite site, const QByteArray &line, const SiteBases &bases)
{
    const QByteArray srcToken("SRC=");
    const auto src = findToken(line, srcToken);
    if (!src)
        return std::nullopt;
    const QByteArray source = encoded(ValueBeforeBlank(line, *src, srcToken.size(), 17));
    if (site == SourceSite::Whois)
        return pageUrl(bases.whois, "/whois/" + source);
    return pageUrl(bases.ipInfo, "/ip_" + source);
}

std::optional<QUrl> portPage(PortSite site, const QByteArray &line, const SiteBases &bases)
{
    const auto port = readPort(line);
    if (!port)
        return std::nullopt;
    return pageUrl(bases.of(site), portPathAndQuery(site, *port));
}

QList<QUrl> allPortPages(const QByteArray &line, const SiteBases &bases)
{
    const auto port = readPort(line);
    if (!port)
        return {};
    QList<QUrl> pages;
    for (PortSite site : portSitesInOrder)
        pages += pageUrl(bases.of(site), portPathAndQuery(site, *port));
    return pages;
}

} // namespace Lookup
