#pragma once

#include "forward/peerlink.h"
#include "forward/target.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// One line sent once to a forwarding target, to tell the user whether the
// target takes it, before they set it: over UDP the line is sent; over TCP
// the connection is made and the line written; over TLS the handshake is done
// (trusting the authorities of LinkSettings::caFile) and the line written.
// The work runs on a thread of its own through the forwarding's own link
// (PeerLink), so the answer is the same the forwarder would give, a target
// that leads to Corvane itself included, and the caller never waits for the
// network or a name server.
namespace Forward {

class ForwardProbe : public QObject
{
    Q_OBJECT

public:
    explicit ForwardProbe(QObject *parent = nullptr);
    // Stops a probe still at work without waiting for the network.
    ~ForwardProbe() override;

    // Starts sending `line` (framed as `settings.framing` says on a stream) to
    // `target`, in place of a probe still at work, whose answer is dropped.
    // finished() reports the outcome on this object's thread.
    void start(const ForwardTarget &target, const LinkSettings &settings, const QByteArray &line);
    // Stops a probe still at work; its answer is dropped.
    void stop();
    bool isRunning() const;

Q_SIGNALS:
    // Empty when the line went out; else why not, in a sentence for the user.
    void finished(const QString &failure);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
    quint64 m_generation = 0; // one more at every stop: an answer from before is dropped
};

} // namespace Forward
