// The Preferences dialog in the window, driven by object name as a user
// would: opened through its menu item, a changed AllowedSenders holding for
// the next datagram over real loopback sockets without a restart, corvane.ini
// written in its usual form with the user's own keys kept, bad entries named
// while they are typed, Cancel, "Close to tray", and the forwarding test
// against a real TCP receiver.
#include "pinnedform.h"
#include "receivers.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::ModalAnswer;

namespace {

// One datagram to 127.0.0.1:port from the loopback address `from`.
void sendFrom(const char *from, quint16 port, const QByteArray &bytes)
{
    // Binding the socket to `from` before sending makes that loopback address the datagram's
    // source, so the listener's sender filter judges `from` rather than the default 127.0.0.1.
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system choose the sending port; only the address part is then replaced by
    // the parsed `from`.
    sockaddr_in source = TestReceivers::loopback(0);
    ::inet_pton(AF_INET, from, &source.sin_addr);
    const sockaddr_in target = TestReceivers::loopback(port);
    ::bind(descriptor, reinterpret_cast<const sockaddr *>(&source), sizeof source);
    ::sendto(descriptor, bytes.constData(), size_t(bytes.size()), 0,
             reinterpret_cast<const sockaddr *>(&target), sizeof target);
    ::close(descriptor);
}

// A TCP port on 127.0.0.1 that nothing listens on.
quint16 closedTcpPort()
{
    // Binding to port 0 makes the system assign a free port, which localPort reads back. The
    // socket is closed without ever listening, so a connect to that port is expected to be
    // refused, as forwardTestSendsOneLine checks.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = TestReceivers::loopback(0);
    ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const quint16 port = TestReceivers::localPort(descriptor);
    ::close(descriptor);
    return port;
}

// Finds a descendant of `dialog` by type and object name. When none matches, it logs the missing
// name and returns nullptr, so a renamed widget shows up by name in the test output.
template <typename Widget> Widget *child(QWidget *dialog, const char *name)
{
    auto *widget = dialog->findChild<Widget *>(QLatin1String(name));
    if (!widget)
        qWarning("no %s in the dialog", name);
    return widget;
}

QPushButton *button(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    // Uses the first QDialogButtonBox found under the dialog and asks it for the standard button
    // `which`.
    return dialog->findChild<QDialogButtonBox *>()->button(which);
}

// Types `text` into the field in place of what it holds.
void typeInto(QWidget *dialog, const char *name, const QString &text)
{
    // Clearing with select-all and Backspace, then typing key by key, goes through the edit as a
    // user would. Checks that react to editing therefore run on each keystroke, which
    // badEntriesAreNamedWhileTyped relies on.
    QLineEdit *edit = child<QLineEdit>(dialog, name);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QAction *actionNamed(QMenu *menu, const QString &name)
{
    // Looks only at the menu's own actions, not into submenus, and returns nullptr when no action
    // carries `name`.
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

} // namespace

// Each test function and data row gets a fresh temporary folder and a free UDP port from init.
// startForm builds the window on them, inDialog drives the Preferences dialog, and iniText reads
// back what was saved.
class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openedFromBothMenusAndCtrlComma();
    void allowedSendersHoldForTheNextDatagram();
    void badEntriesAreNamedWhileTyped_data();
    void badEntriesAreNamedWhileTyped();
    void closeToTray_data();
    void closeToTray();
    void forwardTestSendsOneLine();

private:
    void startForm(const QByteArray &ini);
    // Opens the dialog through its menu item and runs `answer` in it.
    bool inDialog(const std::function<void(QWidget *)> &answer);
    QByteArray iniText() const;

    // Holds corvane.ini for the current test; cleanup resets the form first, so this folder
    // outlives the window.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    quint16 m_port = 0;
};

void TestPreferences::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
}

void TestPreferences::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestPreferences::startForm(const QByteArray &ini)
{
    // A null array writes no file, so startForm({}) starts from no settings at all. A non-null
    // empty array would still create an empty corvane.ini.
    if (!ini.isNull()) {
        QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
        // Inside this helper, a failing QVERIFY returns from startForm only and marks the test
        // failed.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    m_form = std::make_unique<Window::TForm1>(TestSupport::pinnedEnvironment(m_dir->path(), m_port));
    // FormCreate runs before show. The wait for exposure makes later key presses and close events
    // reach a mapped window.
    m_form->FormCreate();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

bool TestPreferences::inDialog(const std::function<void(QWidget *)> &answer)
{
    QMenu *menu = m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    // The answer runs while the dialog is up. If it left the dialog open, the dialog is rejected
    // so the modal loop ends. The ModalAnswer has to exist before the trigger, because the dialog
    // opens inside that call.
    ModalAnswer modal([&answer](QWidget *dialog) {
        answer(dialog);
        if (dialog->isVisible())
            TestSupport::rejectModal(dialog);
    });
    actionNamed(menu, QStringLiteral("Preferences1"))->trigger();
    // True only if a dialog actually appeared, so callers wrap inDialog in QVERIFY to catch a menu
    // item that opened nothing.
    return modal.seen();
}

QByteArray TestPreferences::iniText() const
{
    QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestPreferences::openedFromBothMenusAndCtrlComma()
{
    startForm({});
    // The same object name is expected in both the list's menu and the tray menu; only the list's
    // item is checked for Ctrl+,.
    QAction *inList =
        actionNamed(m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1")), QStringLiteral("Preferences1"));
    QAction *inTray =
        actionNamed(m_form->findChild<QMenu *>(QStringLiteral("PopupMenu2")), QStringLiteral("Preferences1"));
    QVERIFY(inList && inTray);
    QCOMPARE(inList->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    // The shortcut reaches the window only once it is active, hence the wait before the key press.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QString opened;
    ModalAnswer modal([&opened](QWidget *dialog) {
        opened = dialog->objectName();
        TestSupport::rejectModal(dialog);
    });
    QTest::keyClick(m_form.get(), Qt::Key_Comma, Qt::ControlModifier);
    // QTRY_VERIFY waits in case the shortcut opens the dialog through the event loop rather than
    // during keyClick.
    QTRY_VERIFY(modal.seen());
    QCOMPARE(opened, QStringLiteral("PreferencesDialog"));
    QVERIFY(!m_form->findChild<QDialog *>(QStringLiteral("PreferencesDialog"))); // gone once closed
}

// Apply takes effect at once, in the engine and in the window; OK closes. The file keeps the user's comment
// and own key, and holds the list as the program always writes it.
void TestPreferences::allowedSendersHoldForTheNextDatagram()
{
    // The starting file uses bare newlines. The checks below expect CRLF line ends after saving,
    // with the leading comment line and the unknown MyOwnKey still present.
    startForm("; only the router\n[General]\nMyOwnKey=kept\nKeepDays=30\n");
    const auto list = [this] {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    };
    QVERIFY(inDialog([](QWidget *dialog) {
        typeInto(dialog, "AllowedSendersEdit", QStringLiteral("127.0.0.2, 10.0.0.0/8"));
        child<QCheckBox>(dialog, "CompactViewBox")->setChecked(true);
        // Apply must leave the dialog open and OK must close it. The new list and compact view
        // must already be in effect by the time the datagrams below are sent.
        button(dialog, QDialogButtonBox::Apply)->click();
        QVERIFY(dialog->isVisible());
        button(dialog, QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog->isVisible());
    }));

    sendFrom("127.0.0.1", m_port, "<13>from a stranger");
    sendFrom("127.0.0.2", m_port, "<13>from the router");
    QTRY_COMPARE(list()->lineCount(), 1);
    QVERIFY(list()->lineAt(0).endsWith("from the router"));
    QCOMPARE(m_form->findChild<QLabel *>(QStringLiteral("StatusSenders"))->text(),
             QStringLiteral("1 datagram from other senders ignored"));

    QVERIFY(
        actionNamed(m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1")), QStringLiteral("CompactView1"))
            ->isChecked());

    const QByteArray ini = iniText();
    // The value holds a comma and is expected quoted in the file.
    QVERIFY2(ini.contains("AllowedSenders=\"127.0.0.2, 10.0.0.0/8\"\r\n"), ini.constData());
    QVERIFY2(ini.startsWith("; only the router\r\n[General]\r\n"), ini.constData());
    QVERIFY2(ini.contains("MyOwnKey=kept"), ini.constData());
    QVERIFY2(ini.contains("KeepDays=30"), ini.constData());
    QVERIFY2(ini.contains("[List]\r\nCompactView=true\r\n"), ini.constData());
}

void TestPreferences::badEntriesAreNamedWhileTyped_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("typed");
    // `named` is matched with contains, so a row gives just enough of the message. An empty one
    // matches any text, which leaves the hidden-label and button checks to decide.
    QTest::addColumn<QString>("named"); // empty: fine

    QTest::newRow("sender address") << QByteArray("AllowedSendersEdit") << QStringLiteral("192.168.1.300")
                                    << QStringLiteral("\"192.168.1.300\" is not an address");
    QTest::newRow("one of three senders")
        << QByteArray("AllowedSendersEdit") << QStringLiteral("10.0.0.1, router, fd00::/8")
        << QStringLiteral("\"router\" is not");
    QTest::newRow("good senders") << QByteArray("AllowedSendersEdit")
                                  << QStringLiteral("10.0.0.1, 192.168.0.0/16, fd00::/8") << QString();
    QTest::newRow("forwarding scheme") << QByteArray("ForwardToEdit") << QStringLiteral("ftp://logs:514")
                                       << QStringLiteral("\"ftp://logs:514\" is not a forwarding address");
    // "%1" is replaced with the listening port at run time, because init only chooses the port
    // then. The target thus points at the window's own listener.
    QTest::newRow("forwarding to itself")
        << QByteArray("ForwardToEdit") << QStringLiteral("udp://127.0.0.1:%1")
        << QStringLiteral("leads back to Corvane itself");
    QTest::newRow("good target") << QByteArray("ForwardToEdit") << QStringLiteral("tcp://logs.example.org")
                                 << QString();
    QTest::newRow("look-up site") << QByteArray("WhoisSiteEdit") << QStringLiteral("www.whois.com")
                                  << QStringLiteral("\"www.whois.com\" is not a base address");
}

// A bad entry is never applied: OK and Apply wait for it, and Cancel leaves
// the file as it was.
void TestPreferences::badEntriesAreNamedWhileTyped()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, typed);
    QFETCH(QString, named);
    const QByteArray ini = "; the router only\n[General]\nAllowedSenders=192.168.1.1\n";
    startForm(ini);
    if (typed.contains(QLatin1String("%1")))
        typed = typed.arg(m_port);
    QVERIFY(inDialog([&](QWidget *dialog) {
        typeInto(dialog, field.constData(), typed);
        // Each checked field has a label named after it with "Problem" appended, e.g.
        // AllowedSendersEditProblem.
        QLabel *problem = child<QLabel>(dialog, (field + "Problem").constData());
        QCOMPARE(problem->isHidden(), named.isEmpty());
        QVERIFY2(problem->text().contains(named), qPrintable(problem->text()));
        // A bad entry disables both OK and Apply; a good one leaves both enabled.
        QCOMPARE(button(dialog, QDialogButtonBox::Ok)->isEnabled(), named.isEmpty());
        QCOMPARE(button(dialog, QDialogButtonBox::Apply)->isEnabled(), named.isEmpty());
        if (!named.isEmpty()) {
            // Return in the field would normally accept the dialog; with a bad entry the dialog
            // must stay open.
            QTest::keyClick(child<QLineEdit>(dialog, field.constData()), Qt::Key_Return);
            QVERIFY(dialog->isVisible());
        }
        button(dialog, QDialogButtonBox::Cancel)->click();
    }));
    QCOMPARE(iniText(), ini);
    sendFrom("127.0.0.2", m_port, "<13>not from the router");
    sendFrom("127.0.0.1", m_port, "<13>still refused");
    QTRY_COMPARE(m_form->findChild<QLabel *>(QStringLiteral("StatusSenders"))->text(),
                 QStringLiteral("2 datagrams from other senders ignored"));
}

void TestPreferences::closeToTray_data()
{
    QTest::addColumn<bool>("closeToTray");
    QTest::newRow("off: the title bar's close button ends") << false;
    QTest::newRow("on: it hides the window instead") << true;
}

void TestPreferences::closeToTray()
{
    QFETCH(bool, closeToTray);
    startForm({});
    QVERIFY(inDialog([closeToTray](QWidget *dialog) {
        QCOMPARE(child<QCheckBox>(dialog, "CloseToTrayBox")->isChecked(), false);
        child<QCheckBox>(dialog, "CloseToTrayBox")->setChecked(closeToTray);
        button(dialog, QDialogButtonBox::Ok)->click();
    }));
    // Off is expected to leave the CloseToTray key out of the file entirely, which the "absent"
    // default tells apart from a written false.
    QCOMPARE(QSettings(m_dir->filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat)
                 .value(QStringLiteral("CloseToTray"), QStringLiteral("absent"))
                 .toString(),
             closeToTray ? QStringLiteral("true") : QStringLiteral("absent"));

    // The closed signal is counted rather than visibility, since hiding to the tray also makes the
    // window invisible.
    QSignalSpy closed(m_form.get(), &Window::TForm1::closed);
    // As the title bar's × does: from the window system, not from the program.
    QCloseEvent fromTitleBar;
    // The close event goes to the QWindow, as the window system delivers it, instead of through
    // close() on the widget. processEvents then runs anything the handler queued.
    QCoreApplication::sendEvent(m_form->windowHandle(), &fromTitleBar);
    QCoreApplication::processEvents();
    QCOMPARE(closed.size(), closeToTray ? 0 : 1);
    if (!closeToTray)
        return;
    // Out of the way, still receiving; the Close button still ends.
    QTRY_VERIFY(m_form->isMinimized() || !m_form->isVisible());
    sendFrom("127.0.0.1", m_port, "<13>while in the tray");
    QTRY_COMPARE(m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"))->lineCount(), 1);
    // The in-window Close button ends the program even in tray mode, giving exactly one closed
    // signal.
    m_form->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    QCOMPARE(closed.size(), 1);
}

// The line goes to the target typed, before it is applied: "delivered" from
// a real TCP receiver, the reason from a closed port.
void TestPreferences::forwardTestSendsOneLine()
{
    startForm({});
    TestReceivers::StreamReceiver receiver;
    const quint16 closedPort = closedTcpPort();
    QVERIFY(inDialog([&](QWidget *dialog) {
        QLabel *outcome = child<QLabel>(dialog, "ForwardTestOutcome");
        // The target is typed but never applied; the test button must use the text as it stands in
        // the field.
        typeInto(dialog, "ForwardToEdit", QStringLiteral("tcp://127.0.0.1:%1").arg(receiver.port()));
        child<QPushButton>(dialog, "ForwardTestButton")->click();
        QTRY_COMPARE(outcome->text(), QStringLiteral("delivered"));
        QCOMPARE(receiver.frames(), QList<QByteArray>{"<14>Corvane: test line from Preferences"});

        typeInto(dialog, "ForwardToEdit", QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort));
        // Typing a new target clears the previous outcome, so an old "delivered" cannot pass for
        // the new result.
        QCOMPARE(outcome->text(), QString());
        child<QPushButton>(dialog, "ForwardTestButton")->click();
        // QTRY waits because the attempt finishes asynchronously; the reason comes from the
        // refused connect to closedPort.
        QTRY_COMPARE(outcome->text(), QStringLiteral("Not delivered: Connection refused"));
    }));
    // Only tried: ForwardTo is not set.
    QCOMPARE(iniText(), QByteArray());
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
