#pragma once

#include "engine/alerts.h"
#include "insight/ipchange.h"

#include <QObject>
#include <QString>

// What a change of the public address sets off: an alert "Public IP
// changed: <old> → <new>" and, when the user placed ipchange.cmd in the
// program directory, that script with the new and the old address as its two
// arguments (a hook for a dynamic-DNS update). The script runs like the
// router scripts: directly when executable, else by /bin/sh, not waited for.
namespace Engine {

class IpChangeHook : public QObject
{
    Q_OBJECT

public:
    explicit IpChangeHook(QString programDir, QObject *parent = nullptr);

    // Fed with every public IP the check reports.
    void myIpChanged(const QByteArray &myIP);

Q_SIGNALS:
    void alertRaised(const Engine::Alert &alert);

private:
    QString m_programDir;
    Insight::PublicIpWatch m_watch;
};

} // namespace Engine
