// Datagrams of a group of sockets put back in the order the system took them in.
#include "syslog/arrivalmerge.h"

#include <QtTest>

namespace {

QList<QByteArray> texts(const Syslog::ReceivedBlock &block)
{
    QList<QByteArray> result;
    for (size_t i = 0; i < block.size(); ++i)
        result.append(block.bytes(i).toByteArray());
    return result;
}

} // namespace

class TestArrivalMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergesByStamp();
    void waitsForEverySocket();
    void socketFoundEmptyLetsGo();
    void stampGoingBackKeepsSocketOrder();
};

// Each socket's datagrams in its own order, the sockets interleaved by stamp.
void TestArrivalMerge::mergesByStamp()
{
    Syslog::ArrivalMerge merge(3);
    merge.add(0, 10, "a", "s");
    merge.add(1, 20, "b", "s");
    merge.add(0, 30, "c", "s");
    merge.add(2, 40, "d", "s");
    merge.add(1, 50, "e", "s");
    Syslog::ReceivedBlock out;
    merge.releaseAll(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "b", "c", "d", "e"}));
    QVERIFY(merge.empty());
    QCOMPARE(out.senderAddress(0), QByteArray("s"));
}

// A datagram waits while some socket may still bring an earlier one: until
// every socket has given one stamped no earlier.
void TestArrivalMerge::waitsForEverySocket()
{
    Syslog::ArrivalMerge merge(3);
    Syslog::ReceivedBlock out;
    merge.add(0, 10, "a", "s");
    merge.add(1, 30, "c", "s");
    merge.releaseSettled(out);
    QVERIFY(texts(out).isEmpty());

    merge.add(2, 20, "b", "s");
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a"})); // the first socket may still bring one before "b"

    merge.add(0, 40, "d", "s");
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "b"})); // the third may still bring one before "c"
}

// A socket found empty after a time cannot bring anything stamped before it.
void TestArrivalMerge::socketFoundEmptyLetsGo()
{
    Syslog::ArrivalMerge merge(2);
    Syslog::ReceivedBlock out;
    merge.add(0, 10, "a", "s");
    merge.add(0, 30, "b", "s");
    merge.noteEmpty(1, 20);
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a"}));
    merge.noteEmpty(1, 30);
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "b"}));
    QVERIFY(merge.empty());
}

// A clock set back while datagrams come must not put one before those its
// socket gave earlier.
void TestArrivalMerge::stampGoingBackKeepsSocketOrder()
{
    Syslog::ArrivalMerge merge(2);
    merge.add(0, 100, "a", "s");
    merge.add(1, 150, "b", "s");
    merge.add(0, 50, "c", "s");
    Syslog::ReceivedBlock out;
    merge.releaseAll(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "c", "b"}));
}

QTEST_GUILESS_MAIN(TestArrivalMerge)
#include "tst_arrivalmerge.moc"
