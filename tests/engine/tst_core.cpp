// The engine both faces build: corvane.ini applied and applied again, what is
// wrong with it named, and nothing done on a guess.
#include "engine/core.h"
#include "engine/senderrules.h"
#include "forward/forwarder.h"
#include "receivers.h"
#include "settings/inisettings.h"
#include "testpki.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

class TestCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keepDays_data();
    void keepDays();
    void forwardToItself_data();
    void forwardToItself();
    void loadingAgainAppliesTheNewFile();
    void forwardingKeys_data();
    void forwardingKeys();
    void changedForwardingSendsWhatWaitedFirst();
    void renewedCaFileIsReadAgain();
    void forwardingLossesAreReported();

private:
    std::unique_ptr<Engine::Core> makeCore(const QByteArray &ini);
    QString dailyFile(int daysAgo) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    const QDate m_today{2024, 3, 5};
};

void TestCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("logfiles")));
}

std::unique_ptr<Engine::Core> TestCore::makeCore(const QByteArray &ini)
{
    QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
    if (file.open(QIODevice::WriteOnly))
        file.write(ini);
    Engine::Environment environment;
    environment.programDir = m_dir->path();
    environment.clock = [today = m_today] {
        return QDateTime(today, QTime(12, 0));
    };
    environment.syslogPort = 5514;
    return std::make_unique<Engine::Core>(environment);
}

QString TestCore::dailyFile(int daysAgo) const
{
    const QDate day = m_today.addDays(-daysAgo);
    return m_dir->filePath(QStringLiteral("logfiles/syslog_%1_%2_%3.txt")
                               .arg(day.day())
                               .arg(day.month())
                               .arg(day.year() % 100, 2, 10, QLatin1Char('0')));
}

void TestCore::keepDays_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("oldFileDeleted");
    QTest::newRow("30 days") << QByteArray("30") << true << true;
    QTest::newRow("blanks around") << QByteArray(" 30 ") << true << true;
    QTest::newRow("0 keeps everything") << QByteArray("0") << true << false;
    QTest::newRow("with a unit") << QByteArray("2days") << false << false;
    QTest::newRow("hexadecimal") << QByteArray("0x2") << false << false;
    QTest::newRow("a fraction") << QByteArray("2.0") << false << false;
    QTest::newRow("negative") << QByteArray("-2") << false << false;
    QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << false << false;
    QTest::newRow("empty: the default") << QByteArray("") << true << false;
}

// A value that is not a whole number of days is named, and no file goes.
void TestCore::keepDays()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(bool, oldFileDeleted);
    for (const int daysAgo : {40, 1}) {
        QFile day(dailyFile(daysAgo));
        QVERIFY(day.open(QIODevice::WriteOnly));
    }
    auto core = makeCore("[General]\nKeepDays=" + value + "\n");
    const QStringList problems = core->loadSettings();
    if (valid) {
        QCOMPARE(problems, QStringList());
    } else {
        QCOMPARE(problems.size(), 1);
        QVERIFY2(
            problems.first().contains(QStringLiteral("KeepDays")) &&
                problems.first().contains(QLatin1Char('"') + QString::fromLatin1(value) + QLatin1Char('"')),
            qPrintable(problems.first()));
        QVERIFY(problems.first().contains(QStringLiteral("No daily file is deleted.")));
    }
    QCOMPARE(QFile::exists(dailyFile(40)), !oldFileDeleted);
    QVERIFY(QFile::exists(dailyFile(1)));
}

void TestCore::forwardToItself_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused");
    QTest::newRow("loopback, own port") << QStringLiteral("udp://127.0.0.1:5514") << true;
    QTest::newRow("the wildcard") << QStringLiteral("udp://0.0.0.0:5514") << true;
    QTest::newRow("IPv6 loopback") << QStringLiteral("udp://[::1]:5514") << true;
    QTest::newRow("localhost") << QStringLiteral("udp://localhost:5514") << true;
    QTest::newRow("another port") << QStringLiteral("udp://127.0.0.1:5515") << false;
    QTest::newRow("TCP, which is not listened on") << QStringLiteral("tcp://127.0.0.1:5514") << false;
}

void TestCore::forwardToItself()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    auto core = makeCore("[General]\nForwardTo=" + target.toLatin1() + "\n");
    const QStringList problems = core->loadSettings();
    QCOMPARE(problems.size(), refused ? 1 : 0);
    QCOMPARE(core->senders()->forwarder() == nullptr, refused);
    if (refused)
        QVERIFY2(problems.first().startsWith(QStringLiteral("ForwardTo in ")), qPrintable(problems.first()));
}

// What SIGHUP does in the run without a window: the file is read afresh, and
// what it no longer says no longer holds.
void TestCore::loadingAgainAppliesTheNewFile()
{
    auto core = makeCore("[General]\nAllowedSenders=192.0.2.1\nForwardTo=udp://192.0.2.9:514\n");
    QCOMPARE(core->loadSettings(), QStringList());
    QVERIFY(core->senders()->forwarder());
    const Forward::Forwarder *forwarder = core->senders()->forwarder();
    QVERIFY(!core->senders()->noticeDetails().isEmpty());

    QFile file(core->settings().path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nForwardTo=udp://192.0.2.9:514\nKeepDays=bad\n");
    file.close();
    const QStringList problems = core->loadSettings();
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("\"bad\"")));
    QCOMPARE(core->senders()->forwarder(), forwarder); // unchanged: the same connection and queue
    QVERIFY(!core->senders()->noticeDetails().contains(QStringLiteral("only from")));
}

void TestCore::forwardingKeys_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("named"); // the key of the one problem; empty: none
    QTest::addColumn<bool>("forwarding");
    const QByteArray tls = "ForwardTo=tls://127.0.0.1:9\n";
    QTest::newRow("line feeds, RFC 5424") << tls + "ForwardFraming=lf\nForwardFormat=rfc5424\n"
                                          << QString() << true;
    QTest::newRow("any case, blanks around") << tls + "ForwardFraming= LF \nForwardFormat=RFC5424\n"
                                             << QString() << true;
    QTest::newRow("empty values: the defaults")
        << tls + "ForwardFraming=\nForwardFormat=\nForwardCa=\nForwardQueueMiB=\n"
        << QString() << true;
    QTest::newRow("a framing of its own") << tls + "ForwardFraming=newline\n"
                                          << QStringLiteral("ForwardFraming") << false;
    QTest::newRow("a format of its own") << tls + "ForwardFormat=json\n"
                                         << QStringLiteral("ForwardFormat") << false;
    QTest::newRow("a bad framing while nothing is forwarded")
        << QByteArray("ForwardFraming=newline\n") << QStringLiteral("ForwardFraming") << false;
    QTest::newRow("a CA file beside corvane.ini") << tls + "ForwardCa=ca.pem\n" << QString() << true;
    QTest::newRow("a CA file that is not there") << tls + "ForwardCa=missing.pem\n"
                                                 << QStringLiteral("ForwardCa") << false;
    QTest::newRow("a CA file without a certificate") << tls + "ForwardCa=corvane.ini\n"
                                                     << QStringLiteral("ForwardCa") << false;
    QTest::newRow("no queue on disk") << tls + "ForwardQueueMiB=0\n" << QString() << true;
    QTest::newRow("a queue size with a unit keeps the default") << tls + "ForwardQueueMiB=1G\n"
                                                                << QStringLiteral("ForwardQueueMiB") << true;
    QTest::newRow("a negative queue size") << tls + "ForwardQueueMiB=-1\n"
                                           << QStringLiteral("ForwardQueueMiB") << true;
}

// A bad value is named with its key; one that could garble or misdirect the
// forwarded log stops forwarding, a bad queue size only falls back.
void TestCore::forwardingKeys()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, named);
    QFETCH(bool, forwarding);
    const TestPki::Files pki = TestPki::create(m_dir->path(), {}, {QStringLiteral("127.0.0.1")});
    QVERIFY2(pki.problem.isEmpty(), qPrintable(pki.problem));
    auto core = makeCore("[General]\n" + keys);
    const QStringList problems = core->loadSettings();
    QCOMPARE(core->senders()->forwarder() != nullptr, forwarding);
    if (named.isEmpty()) {
        QCOMPARE(problems, QStringList());
        return;
    }
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().startsWith(named + QStringLiteral(" in ") + core->settings().path() +
                                         QStringLiteral(": ")),
             qPrintable(problems.first()));
    QVERIFY2(problems.first().endsWith(forwarding ? QStringLiteral("The queue on disk takes up to 256 MiB.")
                                                  : QStringLiteral("Nothing is forwarded.")),
             qPrintable(problems.first()));
}

// A reload that changes how lines are forwarded starts a new connection;
// what the old one could not send waited on disk and goes first.
void TestCore::changedForwardingSendsWhatWaitedFirst()
{
    quint16 port = 0;
    {
        TestReceivers::StreamReceiver probe;
        port = probe.port();
    }
    auto core = makeCore("[General]\nForwardTo=tcp://127.0.0.1:" + QByteArray::number(port) + "\n");
    QCOMPARE(core->loadSettings(), QStringList());
    QPointer<Forward::Forwarder> first = core->senders()->forwarder();
    QVERIFY(first);
    QTRY_COMPARE(first->status().state, Forward::Forwarder::Status::State::Interrupted);
    QVERIFY2(core->senders()->forwardingState().contains(QStringLiteral("not connected")),
             qPrintable(core->senders()->forwardingState()));
    first->forward({{"<13>waited", "192.0.2.1", 0}});

    QFile file(core->settings().path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nForwardTo=tcp://127.0.0.1:" + QByteArray::number(port) + "\nForwardFraming=lf\n");
    file.close();
    QCOMPARE(core->loadSettings(), QStringList());
    QVERIFY(first.isNull());
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("forward-queue"))).exists());

    TestReceivers::StreamReceiver receiver(port, TestReceivers::StreamReceiver::Framing::LineFeed);
    core->senders()->forwarder()->forward({{"<13>new", "192.0.2.1", 0}});
    QTRY_COMPARE(receiver.frames(), (QList<QByteArray>{"<13>waited", "<13>new"}));
    QTRY_VERIFY(core->senders()->forwardingState().endsWith(QStringLiteral(": connected")));
}

// Reloading after the certificate authorities' file was renewed under the
// same name trusts the new file; an untouched file keeps the connection.
void TestCore::renewedCaFileIsReadAgain()
{
    const TestPki::Files pki = TestPki::create(m_dir->path(), {}, {QStringLiteral("127.0.0.1")});
    QVERIFY2(pki.problem.isEmpty(), qPrintable(pki.problem));
    auto core = makeCore("[General]\nForwardTo=tls://127.0.0.1:9\nForwardCa=ca.pem\n");
    QCOMPARE(core->loadSettings(), QStringList());
    QPointer<Forward::Forwarder> forwarder = core->senders()->forwarder();
    QCOMPARE(core->loadSettings(), QStringList());
    QVERIFY(forwarder);

    QFile ca(pki.caCertificate);
    QVERIFY(ca.open(QIODevice::ReadWrite));
    QVERIFY(ca.setFileTime(QFileInfo(ca).lastModified().addSecs(60), QFileDevice::FileModificationTime));
    ca.close();
    QCOMPARE(core->loadSettings(), QStringList());
    QVERIFY(forwarder.isNull());
    QVERIFY(core->senders()->forwarder());
}

// Without a queue on disk, lines beyond what memory holds while the receiver
// is away are lost; both faces show the count from here.
void TestCore::forwardingLossesAreReported()
{
    quint16 port = 0;
    {
        TestReceivers::StreamReceiver probe;
        port = probe.port();
    }
    auto core = makeCore("[General]\nForwardTo=tcp://127.0.0.1:" + QByteArray::number(port) +
                         "\nForwardQueueMiB=0\n");
    QCOMPARE(core->loadSettings(), QStringList());
    QTRY_COMPARE(core->senders()->noticeText(), QStringLiteral("forwarding interrupted"));

    QSignalSpy changed(core->senders(), &Engine::SenderRules::changed);
    // 81 datagrams of 100 KiB fit into the 8 MiB in memory, the next 9 do not.
    const QList<Forward::ReceivedDatagram> datagrams(90, {QByteArray(100 * 1024, 'x'), "192.0.2.1", 0});
    core->senders()->forwarder()->forward(datagrams);
    QTRY_COMPARE(core->senders()->noticeText(), QStringLiteral("9 lines not forwarded"));
    QTRY_VERIFY(!changed.isEmpty());
    QVERIFY2(core->senders()->noticeDetails().endsWith(QStringLiteral(
                 "\n9 lines were not forwarded: the forwarding queue was full, or its file damaged.")),
             qPrintable(core->senders()->noticeDetails()));
}

QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
