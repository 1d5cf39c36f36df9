/*
 * Turns what the setting readers report about typed text into one sentence for the user, or
 * nullopt when the text may be applied. Each rejected entry is put in double quotes so it stands
 * apart from the sentence around it.
 */
#include "preferences/fieldchecks.h"

#include "forward/target.h"
#include "lookup/weblookups.h"
#include "senders/allowedsenders.h"

#include <QStringList>

namespace Preferences {

namespace {

QString quoted(const QString &entry)
{
    return QLatin1Char('"') + entry + QLatin1Char('"');
}

} // namespace

std::optional<QString> allowedSendersProblem(const QString &text)
{
    const QStringList malformed = Senders::AllowedSenders::parse(text).malformedEntries();
    if (malformed.isEmpty())
        return std::nullopt;
    QStringList entries;
    for (const QString &entry : malformed)
        entries.append(quoted(entry));
    return QStringLiteral("%1 %2 not an address or address range (such as 192.168.1.1, 192.168.1.0/24 or "
                          "fd00::/8).")
        .arg(entries.join(QStringLiteral(", ")),
             malformed.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

std::optional<QString> forwardToProblem(const QString &text, const QList<Forward::ListeningEndpoint> &own)
{
    const QString trimmed = text.trimmed();
    // Empty means no forwarding, so it passes before the parser is asked. The parser only ever
    // receives trimmed text.
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto target = Forward::parseForwardTarget(trimmed);
    if (!target)
        return QStringLiteral("%1 is not a forwarding address (udp://host:port, tcp://host:port or "
                              "tls://host:port).")
            .arg(quoted(trimmed));
    // A well-formed target is still refused when it leads back to one of `own`.
    // selfForwardProblem's result, nullopt included, is returned unchanged.
    return Forward::selfForwardProblem(*target, own);
}

std::optional<QString> siteProblem(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Empty passes because the service's own address is then used. The field shows it as
    // placeholder text.
    if (trimmed.isEmpty() || Lookup::siteBaseFromText(trimmed))
        return std::nullopt;
    return QStringLiteral("%1 is not a base address (an http or https address with a host, without user "
                          "name, query or fragment, such as https://www.whois.com).")
        .arg(quoted(trimmed));
}

} // namespace Preferences
