// The alert history in the window: "N alerts" in the status strip, the
// history window it opens with the scan growing in its row, the keys that
// close it, and the keys of the menus' main commands.
#include "alertview/alerthistorywindow.h"
#include "engine/alerthistory.h"
#include "engine/alerts.h"
#include "engine/core.h"
#include "testsupport.h"
#include "viewer/linetone.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/statusstrip.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

class TestAlertWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test function gets a fresh directory, port, clock and form.
    void init();
    void cleanup();
    void stripOpensTheHistory();
    void closeKeys_data();
    void closeKeys();
    void historyInBothMenus();
    void shortcuts_data();
    void shortcuts();
    void shiftF10OpensTheMenu_data();
    void shiftF10OpensTheMenu();
    void placeRemembered();
    void followsTheDesktopPalette();

private:
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    QAction *action(const char *name) const { return m_form->findChild<QAction *>(QLatin1String(name)); }
    QLabel *alertNotice() const { return m_form->findChild<QLabel *>(QStringLiteral("StatusAlerts")); }
    AlertView::AlertHistoryWindow *historyWindow() const
    {
        return m_form->findChild<AlertView::AlertHistoryWindow *>(QStringLiteral("AlertHistory"));
    }
    void createForm();
    void sendScan(int firstPort, int ports);
    void raiseAddressChange();

    // The form's program directory, which holds the ini file that placeRemembered reads back.
    // Reset after the form in cleanup, so it outlives the form that was given its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    // A UDP port free when init runs. It becomes the form's syslog port, and sendScan sends to it.
    quint16 m_port = 0;
    // The fixed time the engine's clock returns. The history timestamp checked in
    // stripOpensTheHistory comes from it.
    QDateTime m_now;
};

void TestAlertWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
    m_now = QDateTime(QDate(2024, 3, 5), QTime(14, 5, 9));
    createForm();
}

void TestAlertWindow::createForm()
{
    Engine::Environment environment;
    environment.programDir = m_dir->path();
    // The lambda captures this, so every call reads the current m_now. Changing m_now later
    // changes what the engine sees.
    environment.clock = [this] {
        return m_now;
    };
    // Date and time formats, day.month.year and hours:minutes:seconds, handed to the engine.
    environment.formats = {QByteArrayLiteral("%d.%m.%Y"), QByteArrayLiteral("%H:%M:%S")};
    environment.syslogPort = m_port;
    // placeRemembered calls createForm a second time, so the new form starts over the same
    // directory and the ini file the first form wrote.
    m_form = std::make_unique<Window::TForm1>(environment);
    m_form->FormCreate();
    m_form->show();
}

void TestAlertWindow::cleanup()
{
    // The form goes first because it was given the directory's path; the directory must not be
    // removed under it.
    m_form.reset();
    m_dir.reset();
}

// Datagrams of a packet filter, one port each, as a scan reaches them.
void TestAlertWindow::sendScan(int firstPort, int ports)
{
    // Counting from the current line count lets a second call continue a scan. In
    // stripOpensTheHistory the second call expects 10 + 10 = 20 lines.
    const int before = list()->lineCount();
    // Sends ports firstPort to firstPort + ports - 1, so (1, 10) covers ports 1 to 10 and (11, 10)
    // covers 11 to 20: twenty distinct ports from one source.
    for (int port = firstPort; port < firstPort + ports; ++port)
        TestSupport::sendDatagram(m_port, "<12>Mar  5 14:05:09 router kernel: DROP IN=ppp0 SRC=203.0.113.9 "
                                          "DST=192.0.2.1 PROTO=TCP SPT=4000 DPT=" +
                                              QByteArray::number(port) + ' ');
    // Polled because the datagrams arrive asynchronously over UDP. The list must have grown by
    // exactly one line per port.
    QTRY_COMPARE(list()->lineCount(), before + ports);
}

void TestAlertWindow::raiseAddressChange()
{
    Engine::Alert change;
    change.kind = Engine::Alert::Kind::IpChange;
    change.text = "Public IP changed";
    change.newIP = "198.51.100.4";
    // Raised directly on the engine's alerts, so the alert exists at once without waiting for any
    // datagram.
    m_form->engine()->alerts()->raise(change);
}

// The strip counts the alerts not yet seen; a click shows them, the newest
// first, and a scan that goes on grows its row.
void TestAlertWindow::stripOpensTheHistory()
{
    QVERIFY(alertNotice()->isHidden());
    sendScan(1, 10);
    // Ten ports from one source produce a single port-scan alert, hence the singular "1 alert".
    QTRY_COMPARE(alertNotice()->text(), QStringLiteral("1 alert"));
    QVERIFY(alertNotice()->isVisible());

    QTest::mouseClick(alertNotice(), Qt::LeftButton);
    AlertView::AlertHistoryWindow *window = historyWindow();
    QVERIFY(window && window->isVisible());
    // Opening the history counts its alerts as seen, so the notice hides.
    QVERIFY(alertNotice()->isHidden());
    const QAbstractItemModel *model = window->table()->model();
    QCOMPARE(model->rowCount(), 1);
    const auto cell = [model](int row, int column) {
        return model->index(row, column).data().toString();
    };
    QCOMPARE(cell(0, 0), QStringLiteral("2024-03-05 14:05:09"));
    QCOMPARE(cell(0, 1), QStringLiteral("Port scan"));
    QCOMPARE(cell(0, 2), QStringLiteral("203.0.113.9"));
    // Column 4 holds the port count; column 3 is not checked here.
    QCOMPARE(cell(0, 4), QStringLiteral("10"));
    QCOMPARE(cell(0, 5), QStringLiteral("Port scan from 203.0.113.9 (10 ports)"));

    sendScan(11, 10);
    // The same source scanning on updates its existing row (10 ports become 20, and the text
    // follows) instead of adding a row.
    QTRY_COMPARE(cell(0, 4), QStringLiteral("20"));
    QCOMPARE(cell(0, 5), QStringLiteral("Port scan from 203.0.113.9 (20 ports)"));
    QCOMPARE(model->rowCount(), 1);

    // Seen while the history shows.
    raiseAddressChange();
    // The newest entry takes row 0, so the address change now sits above the scan.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(cell(0, 1), QStringLiteral("Public IP"));
    QVERIFY(alertNotice()->isHidden());

    window->close();
    raiseAddressChange();
    raiseAddressChange();
    // With the window closed, both new alerts count as unseen, and the plural "2 alerts" appears.
    QCOMPARE(alertNotice()->text(), QStringLiteral("2 alerts"));
}

void TestAlertWindow::closeKeys_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestAlertWindow::closeKeys()
{
    QFETCH(QKeySequence, key);
    action("AlertHistory1")->trigger();
    AlertView::AlertHistoryWindow *window = historyWindow();
    // The window must be active so that the key sent to its table is handled as a shortcut there.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window->table(), key);
    QVERIFY(!window->isVisible());
}

void TestAlertWindow::historyInBothMenus()
{
    const auto names = [](const QMenu *menu) {
        QStringList found;
        for (const QAction *item : menu->actions())
            found += item->objectName();
        return found;
    };
    const QStringList list = names(m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1")));
    // The history item must sit directly after Statistics, checked in both the list's context menu
    // and the tray menu.
    QCOMPARE(list.indexOf(QStringLiteral("AlertHistory1")), list.indexOf(QStringLiteral("Statistics1")) + 1);
    const QStringList tray = names(m_form->findChild<QMenu *>(QStringLiteral("PopupMenu2")));
    QCOMPARE(tray.indexOf(QStringLiteral("AlertHistory2")), tray.indexOf(QStringLiteral("Statistics2")) + 1);
    QCOMPARE(action("AlertHistory1")->text(), QStringLiteral("Alert history\u2026"));
    // The tray menu's copy opens the same history window.
    action("AlertHistory2")->trigger();
    QVERIFY(historyWindow() && historyWindow()->isVisible());
}

void TestAlertWindow::shortcuts_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Open day") << QByteArray("OpenDay1") << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("Statistics") << QByteArray("Statistics1") << QKeySequence(Qt::CTRL | Qt::Key_T);
    QTest::newRow("Port Info") << QByteArray("PortInfo1") << QKeySequence(Qt::CTRL | Qt::Key_I);
    QTest::newRow("Advanced Info") << QByteArray("AdvancedInfo1")
                                   << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
    QTest::newRow("Alert history") << QByteArray("AlertHistory1")
                                   << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
}

// Each key triggers its item from anywhere in the window and shows in the
// menu; a box the command opens is answered.
void TestAlertWindow::shortcuts()
{
    QFETCH(QByteArray, item);
    QFETCH(QKeySequence, key);
    QAction *command = action(item.constData());
    // The shortcut declared on the action must equal the key in the data row.
    QCOMPARE(command->shortcut(), key);
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // Two targets, the list and the edit field, show that the key triggers the command whichever
    // child has focus; the edit field must not swallow it.
    for (QWidget *target :
         {static_cast<QWidget *>(list()), m_form->findChild<QWidget *>(QStringLiteral("Edit1"))}) {
        target->setFocus();
        QSignalSpy triggered(command, &QAction::triggered);
        // Any modal box the command opens is rejected, so keySequence does not block. The answer
        // lasts for one loop iteration.
        TestSupport::ModalAnswer answer(TestSupport::rejectModal);
        QTest::keySequence(target, key);
        QCOMPARE(triggered.size(), 1);
        // Other top-level windows the command opened are closed, so the next target starts with
        // only the form showing.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != m_form.get() && window->isVisible() && window->isWindow())
                window->close();
        }
        // The form is activated again so the next key goes to it.
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }
}

void TestAlertWindow::shiftF10OpensTheMenu_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Shift+F10") << QKeySequence(Qt::SHIFT | Qt::Key_F10);
    QTest::newRow("Menu key") << QKeySequence(Qt::Key_Menu);
}

// The menu opens under the focused line, which it leaves focused.
void TestAlertWindow::shiftF10OpensTheMenu()
{
    QFETCH(QKeySequence, key);
    // Five lines, so that the chosen row 2 has lines above and below it.
    for (int i = 0; i < 5; ++i)
        list()->appendLine("line " + QByteArray::number(i));
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    list()->setFocus();
    list()->setCurrentIndex(list()->model()->index(2, 0));
    auto *menu = m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    // The key is sent to the window handle, so it goes through the window's own key handling as a
    // real press would, not straight to the list.
    QTest::keySequence(m_form->windowHandle(), key);
    QTRY_VERIFY(menu->isVisible());
    const QRect line = list()->visualRect(list()->model()->index(2, 0));
    // The menu's top edge, in global coordinates, must equal the bottom of the current line.
    QCOMPARE(menu->pos().y(), list()->viewport()->mapToGlobal(line.bottomLeft()).y());
    menu->close();
    QCOMPARE(list()->currentIndex().row(), 2);
}

void TestAlertWindow::placeRemembered()
{
    action("AlertHistory1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(historyWindow()));
    // Set directly. Closing the form then writes this geometry to the ini file.
    historyWindow()->setGeometry(120, 140, 600, 300);
    // close() returns true only if the form accepted closing.
    QVERIFY(m_form->close());
    QFile ini(QDir(m_dir->path()).filePath(QStringLiteral("corvane.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Stored under the key Alerts as a quoted "x,y,width,height".
    QVERIFY(ini.readAll().contains("Alerts=\"120,140,600,300\""));

    createForm();
    action("AlertHistory1")->trigger();
    // The second form's window comes back at exactly the saved place and size.
    QCOMPARE(historyWindow()->geometry(), QRect(120, 140, 600, 300));
}

// The desktop turning dark: the window's face and its text turn with it and
// stay readable, and the line colours read on the dark list.
void TestAlertWindow::followsTheDesktopPalette()
{
    // The light palette is kept so the scope guard restores it even when a check below returns
    // early, leaving later tests on the light palette.
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2a2a2a));
    dark.setColor(QPalette::Button, QColor(0x353535));
    dark.setColor(QPalette::Base, QColor(0x1e1e1e));
    dark.setColor(QPalette::WindowText, QColor(0xeeeeee));
    dark.setColor(QPalette::ButtonText, QColor(0xeeeeee));
    dark.setColor(QPalette::Text, QColor(0xeeeeee));
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&light] { QApplication::setPalette(light); });

    // Polled because the palette change reaches widgets through events. The form's face takes the
    // Button colour 0x353535, not the Window colour 0x2a2a2a.
    QTRY_COMPARE(m_form->palette().color(m_form->backgroundRole()), QColor(0x353535));
    const QColor face = m_form->palette().color(m_form->backgroundRole());
    for (const char *name : {"Label1", "Label3", "CheckBox1"}) {
        auto *control = m_form->findChild<QWidget *>(QLatin1String(name));
        const QColor text = control->palette().color(control->foregroundRole());
        // Each control's text must reach the readable contrast ratio against that face. The
        // control's name is the failure message.
        QVERIFY2(Viewer::contrastRatio(text, face) >= Viewer::readableContrast, name);
    }
    const QPalette listPalette = list()->palette();
    QCOMPARE(listPalette.color(QPalette::Base), QColor(0x1e1e1e));
    // The warning colour is derived from the list's own palette, so it must stay readable on the
    // dark base 0x1e1e1e.
    const QColor warning = Viewer::toneColour(Viewer::LineTone::Warning, listPalette);
    QVERIFY(Viewer::contrastRatio(warning, listPalette.color(QPalette::Base)) >= Viewer::readableContrast);
}

QTEST_MAIN(TestAlertWindow)
#include "tst_alertwindow.moc"
