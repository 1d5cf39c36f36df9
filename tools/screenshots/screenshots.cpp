// corvane-screenshots: the README's pictures of the main window (full and
// compact), Preferences, the alert history and Statistics, taken from the real
// form as a router fills it. The form receives on a free UDP port from a
// temporary program directory, with its clock pinned so every run draws the
// same times; a short scan among the lines raises the port-scan alert. Run
// under Xvfb (scripts/screenshots) once per scale factor.
//
//   corvane-screenshots <output folder> <scale label>   e.g. docs/screenshots 1.5
#include "engine/core.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QDateTime Now(QDate(2026, 12, 14), QTime(15, 58, 52));

// What a home router sends in a few minutes: its daemons, and its packet
// filter dropping a scan of one source.
QList<QByteArray> routerLines()
{
    QList<QByteArray> lines = {
        "<30>Dec 14 15:58:01 router dnsmasq-dhcp[812]: DHCPACK(br0) 192.168.1.20 3c:22:fb:11:8a:02 laptop",
        "<30>Dec 14 15:58:03 router dnsmasq[812]: query[A] update.example.org from 192.168.1.20",
        "<29>Dec 14 15:58:07 router hostapd: wlan0: STA 3c:22:fb:11:8a:02 IEEE 802.11: associated",
        "<27>Dec 14 15:58:10 router pppd[1190]: LCP terminated by peer",
        "<29>Dec 14 15:58:12 router pppd[1190]: local  IP address 198.51.100.2",
        "<86>Dec 14 15:58:20 router dropbear[1204]: Bad password attempt for 'root' from 203.0.113.50:40112",
        "<12>Dec 14 15:58:31 router kernel: [DOS] LEN=40 TOS=0x00 PREC=0x00 TTL=241 ID=54321 PROTO=TCP",
    };
    for (const int port : {22, 23, 80, 443, 445, 1433, 3306, 3389, 5900, 8080, 8443})
        lines.append("<12>Dec 14 15:58:40 router kernel: DROP IN=ppp0 OUT= SRC=203.0.113.7 DST=198.51.100.2 "
                     "LEN=44 TTL=239 PROTO=TCP SPT=51234 DPT=" +
                     QByteArray::number(port) + " SYN ");
    return lines;
}

quint16 freeUdpPort()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

void send(quint16 port, const QByteArray &datagram)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(socket, datagram.constData(), size_t(datagram.size()), 0,
             reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(socket);
}

class Camera
{
public:
    Camera(QString folder, QString scale) : m_folder(std::move(folder)), m_scale(std::move(scale)) {}

    bool take(QWidget *widget, const QString &name) const
    {
        QTest::qWait(300); // layouts and late paints settle
        const QString path = QDir(m_folder).filePath(QStringLiteral("%1-%2.png").arg(name, m_scale));
        if (!widget || !widget->grab().save(path)) {
            std::fprintf(stderr, "cannot take %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }

private:
    QString m_folder;
    QString m_scale;
};

QWidget *topLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Preferences is modal: it is taken and closed from inside its own loop.
bool takePreferences(Window::TForm1 &form, const Camera &camera)
{
    bool taken = false;
    QTimer::singleShot(0, &form, [&] {
        QTimer::singleShot(500, &form, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            taken = dialog && dialog->objectName() == QLatin1String("PreferencesDialog") &&
                    camera.take(dialog, QStringLiteral("preferences"));
            if (dialog)
                dialog->close();
        });
        form.findChild<QAction *>(QStringLiteral("Preferences1"))->trigger();
    });
    QTest::qWait(1500);
    return taken;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane-screenshots <output folder> <scale label>\n");
        return 2;
    }
    const Camera camera(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));

    QTemporaryDir programDir;
    Engine::Environment environment;
    environment.programDir = programDir.path();
    environment.clock = [] {
        return Now;
    };
    environment.formats = {QByteArrayLiteral("%m/%d/%y"), QByteArrayLiteral("%H:%M:%S")};
    // The port table of the source tree names the services.
    environment.installedDataDir = QStringLiteral(CORVANE_DATA_DIR);
    environment.syslogPort = freeUdpPort();
    Window::TForm1 form(environment);
    form.FormCreate();
    form.resize(form.size().width() * 2, form.size().height() * 2);
    form.show();

    const QList<QByteArray> lines = routerLines();
    for (const QByteArray &line : lines)
        send(environment.syslogPort, line);
    auto *list = form.findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    if (!QTest::qWaitFor([&] { return list->lineCount() == lines.size(); }, 10'000)) {
        std::fprintf(stderr, "the form received %d of %lld lines\n", list->lineCount(),
                     qlonglong(lines.size()));
        return 1;
    }

    bool ok = camera.take(&form, QStringLiteral("main"));
    QAction *compact = form.findChild<QAction *>(QStringLiteral("CompactView1"));
    compact->trigger();
    ok = camera.take(&form, QStringLiteral("main-compact")) && ok;
    compact->trigger();

    form.findChild<QAction *>(QStringLiteral("Statistics1"))->trigger();
    ok = camera.take(topLevel(QStringLiteral("StatisticsWindow")), QStringLiteral("statistics")) && ok;
    form.findChild<QAction *>(QStringLiteral("AlertHistory1"))->trigger();
    ok = camera.take(topLevel(QStringLiteral("AlertHistory")), QStringLiteral("alert-history")) && ok;
    ok = takePreferences(form, camera) && ok;
    return ok ? 0 : 1;
}
