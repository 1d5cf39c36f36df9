// The window with allowed senders and forwarding set in corvane.ini: datagrams
// from other senders dropped and counted in the status strip, "Accept only
// this sender", the error box for malformed settings, and forwarding of what
// is accepted, all over real loopback sockets (127.0.0.1 and 127.0.0.2 are
// two senders).
#include "pinnedform.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::ModalAnswer;

namespace {

// Builds an IPv4 socket address: the port goes into network byte order with htons, and the dotted
// text is parsed by inet_pton.
sockaddr_in ipv4(const char *address, quint16 port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

// One datagram to 127.0.0.1:port from the loopback address `from`.
void sendFrom(const char *from, quint16 port, const QByteArray &bytes)
{
    // Binding to `from` with port 0 lets the kernel pick the port, so the datagram carries `from`
    // as its source address; that address is what the window's sender filter judges.
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in source = ipv4(from, 0);
    const sockaddr_in target = ipv4("127.0.0.1", port);
    ::bind(descriptor, reinterpret_cast<const sockaddr *>(&source), sizeof source);
    ::sendto(descriptor, bytes.constData(), size_t(bytes.size()), 0,
             reinterpret_cast<const sockaddr *>(&target), sizeof target);
    ::close(descriptor);
}

} // namespace

// Each slot runs a fresh window over its own temporary directory and free UDP port, with
// corvane.ini written before start-up and read back after close.
class TestSenders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void otherSendersAreIgnoredAndCounted();
    void malformedSettingsAreNamedAtStart_data();
    void malformedSettingsAreNamedAtStart();
    void acceptOnlyThisSender();
    void noticeClickAcceptsEveryoneAgain();
    void acceptedDatagramsAreForwarded();
    void linesArriveWhileTheSettingsBoxIsOpen();

private:
    QString startForm(const QByteArray &ini);
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    QLabel *notice() const { return m_form->findChild<QLabel *>(QStringLiteral("StatusSenders")); }
    // The notice's tooltip as plain text (the strip hands it over as rich text).
    QString toolTip() const
    {
        // The tooltip is compared after its HTML is flattened and non-breaking spaces (U+00A0)
        // become plain spaces, so the expected strings can use ordinary blanks.
        return QTextDocumentFragment::fromHtml(notice()->toolTip())
            .toPlainText()
            .replace(QChar(0xa0), QLatin1Char(' '));
    }
    QString iniValue(const QString &key) const
    {
        // A new QSettings on each call reads the file as it is at that moment, so values the
        // window wrote on close are seen.
        return QSettings(m_dir->filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat)
            .value(key)
            .toString();
    }

    // Holds corvane.ini, config.cfg and the logfiles directory for one test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    // The UDP port the window listens on, chosen afresh in init().
    quint16 m_port = 0;
};

void TestSenders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
}

void TestSenders::cleanup()
{
    // The window is destroyed while the directory it was pointed at still exists.
    m_form.reset();
    m_dir.reset();
}

// Starts the window with `ini` as corvane.ini; returns the text of an error
// box shown at start-up.
QString TestSenders::startForm(const QByteArray &ini)
{
    QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
    // A null array writes nothing, so the window starts without corvane.ini; an empty but non-null
    // array writes an empty file.
    if (!ini.isNull() && file.open(QIODevice::WriteOnly))
        file.write(ini);
    file.close();
    Engine::Environment environment = TestSupport::pinnedEnvironment(m_dir->path(), m_port);
    m_form = std::make_unique<Window::TForm1>(environment);
    // Armed before FormCreate() so that a box raised during start-up is accepted within 2000 ms;
    // an empty return means no box was seen.
    ModalAnswer answer(TestSupport::acceptModal, 2000);
    m_form->FormCreate();
    m_form->show();
    return answer.seen() ? answer.text() : QString();
}

void TestSenders::otherSendersAreIgnoredAndCounted()
{
    // "Save syslog" ticked: what is ignored must not reach the daily file either.
    QFile config(m_dir->filePath(QStringLiteral("config.cfg")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The second line is true, which ticks saving as the comment above says; the daily file is
    // checked at the end of the test.
    config.write("514\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n");
    config.close();
    QCOMPARE(startForm("[General]\nAllowedSenders=\"127.0.0.2, 10.0.0.0/8\"\n"), QString());
    QVERIFY(notice()->isHidden());

    sendFrom("127.0.0.1", m_port, "<13>from a stranger");
    QTRY_COMPARE(notice()->text(), QStringLiteral("1 datagram from other senders ignored"));
    QVERIFY(notice()->isVisible());
    for (int i = 0; i < 11; ++i)
        sendFrom("127.0.0.3", m_port, "<13>from another stranger");
    // 1 + 11 = 12 ignored datagrams, and the wording switches from singular to plural.
    QTRY_COMPARE(notice()->text(), QStringLiteral("12 datagrams from other senders ignored"));
    // The tooltip breaks the count down by source address, one line each, with singular or plural
    // per line.
    QVERIFY2(toolTip().contains(QStringLiteral("127.0.0.3: 11 datagrams\n")), qPrintable(toolTip()));
    QVERIFY(toolTip().contains(QStringLiteral("127.0.0.1: 1 datagram\n")));
    QCOMPARE(list()->lineCount(), 0);

    // The allowed sender still gets in, and nothing of the others reached the list.
    sendFrom("127.0.0.2", m_port, "<13>from the router");
    QTRY_COMPARE(list()->lineCount(), 1);
    QVERIFY(list()->lineAt(0).endsWith("<13>from the router"));
    QFile daily(m_dir->filePath(QStringLiteral("logfiles/syslog_5_3_24.txt")));
    QVERIFY(daily.open(QIODevice::ReadOnly));
    // The daily file holds exactly the one accepted line plus CRLF, so none of the 12 ignored
    // datagrams was written to it.
    QCOMPARE(daily.readAll(), list()->lineAt(0) + "\r\n");
    // An accepted datagram leaves the ignored count unchanged.
    QCOMPARE(notice()->text(), QStringLiteral("12 datagrams from other senders ignored"));
}

void TestSenders::malformedSettingsAreNamedAtStart_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("strangerIgnored");
    QTest::newRow("one bad entry") << QByteArray("[General]\nAllowedSenders=\"127.0.0.2, 10.0.0.300\"\n")
                                   << QStringLiteral("\"10.0.0.300\"") << true;
    QTest::newRow("only bad entries")
        << QByteArray("[General]\nAllowedSenders=router.lan\n") << QStringLiteral("\"router.lan\"") << true;
    QTest::newRow("bad forwarding address") << QByteArray("[General]\nForwardTo=http://central:514\n")
                                            << QStringLiteral("\"http://central:514\"") << false;
    // {port} is replaced at run time with the listener's port, so this address would send
    // datagrams back to the window's own socket.
    QTest::newRow("forwarding to itself") << QByteArray("[General]\nForwardTo=udp://127.0.0.1:{port}\n")
                                          << QStringLiteral("leads back to Corvane itself") << false;
    QTest::newRow("retention in days and hours")
        << QByteArray("[General]\nKeepDays=2days\n") << QStringLiteral("\"2days\"") << false;
}

void TestSenders::malformedSettingsAreNamedAtStart()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, named);
    QFETCH(bool, strangerIgnored);
    // QByteArray(ini) makes a copy first because replace() changes the array it is called on, and
    // `ini` is needed unchanged later to choose the key.
    const QString error = startForm(QByteArray(ini).replace("{port}", QByteArray::number(m_port)));
    QVERIFY2(error.contains(named), qPrintable(error));

    // The rest of start-up ran: the listener receives.
    sendFrom("127.0.0.1", m_port, "<13>probe");
    if (strangerIgnored)
        QTRY_COMPARE(notice()->text(), QStringLiteral("1 datagram from other senders ignored"));
    else
        QTRY_COMPARE(list()->lineCount(), 1);

    // The file keeps what the user wrote.
    const QString key = ini.contains("ForwardTo")  ? QStringLiteral("ForwardTo")
                        : ini.contains("KeepDays") ? QStringLiteral("KeepDays")
                                                   : QStringLiteral("AllowedSenders");
    const QVariant written =
        QSettings(m_dir->filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat).value(key);
    // The close must succeed without rewriting the malformed value: the value read before the
    // close is compared with the one read after it.
    QVERIFY(m_form->close());
    QCOMPARE(QSettings(m_dir->filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat).value(key),
             written);
}

void TestSenders::acceptOnlyThisSender()
{
    QCOMPARE(startForm(QByteArray()), QString());
    // The router names itself in the header: the line shows "router1", but the
    // datagram came from 127.0.0.2.
    sendFrom("127.0.0.2", m_port, "<34>Oct 11 22:14:15 router1 su: failed");
    QTRY_COMPARE(list()->lineCount(), 1);
    sendFrom("127.0.0.1", m_port, "<13>from elsewhere");
    QTRY_COMPARE(list()->lineCount(), 2);
    QVERIFY(list()->lineAt(0).contains(" router1 >>"));

    // Row 0 is made current because the action takes the sender of the selected line.
    list()->setCurrentIndex(list()->model()->index(0, 0));
    m_form->findChild<QAction *>(QStringLiteral("AcceptOnlySender1"))->trigger();

    sendFrom("127.0.0.1", m_port, "<13>now ignored");
    QTRY_COMPARE(notice()->text(), QStringLiteral("1 datagram from other senders ignored"));
    sendFrom("127.0.0.2", m_port, "<13>still taken");
    QTRY_COMPARE(list()->lineCount(), 3);
    QVERIFY(m_form->close());
    // The stored value is the source address, not "router1".
    QCOMPARE(iniValue(QStringLiteral("AllowedSenders")), QStringLiteral("127.0.0.2"));
}

void TestSenders::noticeClickAcceptsEveryoneAgain()
{
    QCOMPARE(startForm("[General]\nAllowedSenders=127.0.0.2\n"), QString());
    sendFrom("127.0.0.1", m_port, "<13>ignored");
    QTRY_VERIFY(notice()->isVisible());

    // The click raises a confirmation box whose text names the current list; accepting it clears
    // the list and hides the notice.
    ModalAnswer yes(TestSupport::acceptModal);
    QTest::mouseClick(notice(), Qt::LeftButton);
    QVERIFY(yes.seen());
    QVERIFY(yes.text().contains(QStringLiteral("127.0.0.2")));
    QVERIFY(notice()->isHidden());

    sendFrom("127.0.0.1", m_port, "<13>taken now");
    QTRY_COMPARE(list()->lineCount(), 1);
    QVERIFY(m_form->close());
    // After close the key holds an empty value, so every sender is accepted on the next start as
    // well.
    QCOMPARE(iniValue(QStringLiteral("AllowedSenders")), QString());
}

void TestSenders::acceptedDatagramsAreForwarded()
{
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = ipv4("127.0.0.1", 0);
    // Port 0 lets the kernel pick a free port, which is read back with getsockname for ForwardTo.
    QCOMPARE(::bind(receiver, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // A 5 s receive timeout keeps recv() from blocking for ever if nothing is forwarded.
    const timeval patience{5, 0};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(receiver, reinterpret_cast<sockaddr *>(&bound), &length);
    const QByteArray ini = "[General]\nAllowedSenders=127.0.0.2\nForwardTo=udp://127.0.0.1:" +
                           QByteArray::number(ntohs(bound.sin_port)) + "\n";
    QCOMPARE(startForm(ini), QString());

    sendFrom("127.0.0.1", m_port, "<13>not forwarded");
    sendFrom("127.0.0.2", m_port, "<13>forwarded as received");
    QTRY_COMPARE(list()->lineCount(), 1);
    char buffer[9000];
    const ssize_t count = ::recv(receiver, buffer, sizeof buffer, 0);
    // The forwarded payload equals the sent bytes exactly, with nothing added by the window.
    QCOMPARE(QByteArray(buffer, int(count)), QByteArray("<13>forwarded as received"));
    QCOMPARE(::recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT), -1);
    ::close(receiver);
}

// A box about corvane.ini waits until the listener runs: a line from an
// allowed sender sent while it is open is received, not lost.
void TestSenders::linesArriveWhileTheSettingsBoxIsOpen()
{
    QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nAllowedSenders=\"127.0.0.2, router.lan\"\n");
    file.close();
    // startForm() is not used here because the callback must do its work while the box is still
    // open, before it is accepted.
    m_form = std::make_unique<Window::TForm1>(TestSupport::pinnedEnvironment(m_dir->path(), m_port));
    bool receivedWhileOpen = false;
    ModalAnswer answer(
        [this, &receivedWhileOpen](QWidget *box) {
            sendFrom("127.0.0.2", m_port, "<13>while the box is open");
            QDeadlineTimer deadline(5000);
            // The box is modal, so events are processed here in 50 ms slices for up to 5 s to let
            // the listener deliver the datagram.
            while (list()->lineCount() == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            receivedWhileOpen = list()->lineCount() == 1;
            TestSupport::acceptModal(box);
        },
        5000);
    m_form->FormCreate();
    // The box comes from the invalid "router.lan" entry during FormCreate(); show() is never
    // called in this test.
    QVERIFY(answer.seen());
    QVERIFY(answer.text().contains(QStringLiteral("\"router.lan\"")));
    // A line received while the box was open shows that the listener was bound before the box
    // appeared.
    QVERIFY(receivedWhileOpen);
    QVERIFY(list()->lineAt(0).endsWith("<13>while the box is open"));
}

QTEST_MAIN(TestSenders)
#include "tst_senders.moc"
