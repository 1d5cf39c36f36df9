// The window with ListenTcp in corvane.ini: a line sent over TCP is listed as
// its datagram would be, trouble with the connections shows on the status
// strip, and a port that cannot be listened on is named in the start-up box
// while UDP reception goes on.
#include "pinnedform.h"
#include "receptionfixture.h"
#include "streamclients.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using StreamClients::TcpClient;
using TestSupport::ModalAnswer;

class TestStreams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void tcpLinesAreListedAndTroubleNoticed();
    void portInUseIsNamedAtStart();

private:
    QString startForm(const QByteArray &ini);
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    QLabel *notice() const { return m_form->findChild<QLabel *>(QStringLiteral("StatusStreams")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    quint16 m_port = 0;
};

void TestStreams::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
}

void TestStreams::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

// Starts the window with `ini` as corvane.ini; returns the text of an error
// box shown at start-up.
QString TestStreams::startForm(const QByteArray &ini)
{
    QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
    if (file.open(QIODevice::WriteOnly))
        file.write(ini);
    file.close();
    m_form = std::make_unique<Window::TForm1>(TestSupport::pinnedEnvironment(m_dir->path(), m_port));
    ModalAnswer answer(TestSupport::acceptModal, 2000);
    m_form->FormCreate();
    m_form->show();
    return answer.seen() ? answer.text() : QString();
}

void TestStreams::tcpLinesAreListedAndTroubleNoticed()
{
    const quint16 tcpPort = freeTcpPort();
    QCOMPARE(startForm("[General]\nListenTcp=" + QByteArray::number(tcpPort) + "\n"), QString());
    QVERIFY(notice()->isHidden());

    TcpClient client(tcpPort);
    QVERIFY(client.send("14 <13>over TCP 1123456789012 <13>a bad length\n"));
    QTRY_COMPARE(list()->lineCount(), 2);
    QVERIFY(list()->lineAt(0).endsWith("<13>over TCP 1"));
    QVERIFY(list()->lineAt(1).endsWith("123456789012 <13>a bad length"));
    QTRY_COMPARE(notice()->text(), QStringLiteral("1 TCP frame with a bad length read as a line"));
    QVERIFY(notice()->isVisible());
}

void TestStreams::portInUseIsNamedAtStart()
{
    const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    QVERIFY(::bind(squatter, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(squatter, 1) == 0);
    socklen_t length = sizeof address;
    ::getsockname(squatter, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 tcpPort = ntohs(address.sin_port);

    const QString error = startForm("[General]\nListenTcp=" + QByteArray::number(tcpPort) + "\n");
    ::close(squatter);
    QVERIFY2(error.contains(QStringLiteral("ListenTcp in ")) &&
                 error.contains(QStringLiteral("Could not listen on TCP port %1. Address and port are "
                                               "already in use. Syslog over TCP is not received.")
                                    .arg(tcpPort)),
             qPrintable(error));

    QVERIFY(sendDatagramTo(m_port, "<13>over UDP all the same"));
    QTRY_COMPARE(list()->lineCount(), 1);
}

QTEST_MAIN(TestStreams)
#include "tst_streams.moc"
