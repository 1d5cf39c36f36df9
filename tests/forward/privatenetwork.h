#pragma once

#include <QString>

// A network of the calling thread's own (and of the threads and processes it
// starts meanwhile), with only its loopback interface, up and holding the
// link-local address fe80::1, so a test's receivers and senders touch nothing
// of the machine's network (its port 514 least of all). The thread goes back
// to the machine's network when the object ends. Needs root.
class PrivateNetwork
{
public:
    PrivateNetwork();
    ~PrivateNetwork();

    PrivateNetwork(const PrivateNetwork &) = delete;
    PrivateNetwork &operator=(const PrivateNetwork &) = delete;

    // Empty when the network is there.
    QString problem() const { return m_problem; }

private:
    int m_previous = -1;
    QString m_problem;
};
