/*
 * Passes each reported public IP to the watch; only a change emits an IpChange alert and starts
 * ipchange.cmd when it exists.
 */
#include "engine/ipchangehook.h"

#include "engine/system/routerscript.h"

namespace Engine {

IpChangeHook::IpChangeHook(QString programDir, QObject *parent)
    : QObject(parent), m_programDir(std::move(programDir))
{}

void IpChangeHook::myIpChanged(const QByteArray &myIP)
{
    const auto change = m_watch.observe(myIP);
    if (!change)
        return;
    // The brace list leaves location and growing at their defaults.
    Q_EMIT alertRaised(
        {Alert::Kind::IpChange, Insight::ipChangeBalloonText(*change), {}, 0, change->oldIP, change->newIP});
    const QString script = RouterScript::path(m_programDir, QStringLiteral("ipchange.cmd"));
    if (RouterScript::exists(script))
        RouterScript::start(script, {QString::fromLatin1(change->newIP), QString::fromLatin1(change->oldIP)});
}

} // namespace Engine
