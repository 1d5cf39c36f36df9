// The main window with real sockets and files: datagrams becoming lines, the
// daily log file, the list commands and the analysis commands' preamble.
#include "commands/errorbox.h"
#include "lookup/dns.h"
#include "syslog/listening/listener.h"
#include "testsupport.h"
#include "tray/trayicon.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/statusstrip.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using TestSupport::ModalAnswer;

// Every test gets a fresh temporary program directory, a free UDP port and a window built by
// createForm. No window, file or resolver carries over from one slot to the next, and the URL
// handlers send every opened page into m_openedUrls instead of a browser.
class TestForm : public QObject
{
    Q_OBJECT

public:
    // Opens URLs the look-ups hand to the desktop.
    Q_INVOKABLE void openUrl(const QUrl &url) { m_openedUrls.append(url); }

private Q_SLOTS:
    // The order matters here. The directory, port and clock must be set before createForm builds
    // the window on them. The URL list is cleared afterwards, so nothing opened during start-up
    // counts.
    void init();
    // The handlers are removed before the window goes, and the window is destroyed before m_dir,
    // whose reset removes the directory the window was given.
    void cleanup();

    void datagramBecomesLine_data();
    void datagramBecomesLine();
    void dailyLogComesBeforeTheList();
    void announcedAddressGoesToLbl1();
    void clearSelectedKeepsOrder();
    void clearAllKeepsHint();
    void saveWritesListFile();
    void hintFollowsFocusedLine();
    void rightPressSelectsThePointedLine();
    void analysisPreamble_data();
    void analysisPreamble();
    void lookupsOpenPages();
    void lookupSitesFromIni();
    void keepDaysDeletesOldDailyFiles();
    void portScanTickIsStored();
    void statisticsFromBothMenus();
    void windowsComeBackWhereTheyWere();
    void dnsQuery_data();
    void dnsQuery();
    void routerScripts_data();
    void routerScripts();
    void trayTooltipFollowsCountAndAddress();
    void stalledLookupKeepsReceiving_data();
    void stalledLookupKeepsReceiving();
    void outsideTextShownPlain_data();
    void outsideTextShownPlain();
    void longMessageFitsTheScreen();
    void longNoticesNeverWidenTheWindow();
    void linesArriveWhileModalBoxIsOpen();
    void overloadShownOnStripAndTray();

private:
    // The list is looked up by object name on every call, so it always belongs to the window
    // m_form holds now, even after createForm has built a new one. It is null if no child has that
    // name.
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    // Actions are found by the object names the window gives them, exactly as they are spelled
    // there. The result is null when no action has the name.
    QAction *action(const char *name) const { return m_form->findChild<QAction *>(QLatin1String(name)); }
    QString fileIn(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // When the file cannot be opened, this returns the text <missing> instead of an empty array. A
    // missing file then fails a comparison with a readable difference.
    QByteArray readFile(const QString &path) const;
    // expectedLines is the list's total after this datagram, not the number of lines it adds.
    // QTRY_COMPARE spins the event loop so the listener can deliver, and the test fails if the
    // count is not reached within its timeout.
    void sendAndWait(const QByteArray &datagram, int expectedLines);
    // Lines go straight into the list, with no socket, no timestamp prefix and no daily file, so
    // they stand exactly as given. stalledLookupKeepsReceiving relies on this: its added line
    // never appears in the daily file.
    void addLines(const QList<QByteArray> &lines);
    // The click reaches the view's own mouse handling, which sets selection, current row and hint.
    // Setting the model state directly would skip that handling.
    void clickRow(int row);
    // Builds the window from the test's fields. It is called from init and again after
    // m_form.reset() in tests that rewrite corvane.ini or restart the window.
    void createForm();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    // A free port is chosen for each test. The window listens on it, and sendDatagram sends to it.
    quint16 m_port = 0;
    // The window's clock reads this field on every call, so a test moves time by assigning to it.
    // dailyLogComesBeforeTheList adds one day to switch to the next daily file.
    QDateTime m_now;
    QList<QUrl> m_openedUrls;
    // The resolver the window's look-ups use; runs on their worker thread.
    std::function<QByteArray(const QByteArray &)> m_reverseLookup;
};

namespace {

// Holds a look-up until the test releases it.
class Gate
{
public:
    // entered is set before blocking, so the test can tell the worker is really stalled. The
    // predicate form of wait survives spurious wake-ups and returns at once if release came first.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.wait(lock, [this] { return m_released; });
    }
    // The flag is set under the lock and the waiters are woken after the lock is dropped. wait
    // re-checks m_released, so no wake-up is lost either way.
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    bool entered() const
    {
        const std::lock_guard lock(m_mutex);
        return m_entered;
    }

private:
    // The mutex is mutable so that the const entered() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Both flags only ever go from false to true, and only under m_mutex. A second release, from
    // the test and from the 20-second watchdog, has no further effect.
    bool m_entered = false;
    bool m_released = false;
};

// The QLabels of a box, each with its text format.
bool allLabelsPlain(QWidget *box)
{
    // A box with no QLabel counts as plain, because all_of over an empty range is true.
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    return std::all_of(labels.cbegin(), labels.cend(),
                       [](const QLabel *label) { return label->textFormat() == Qt::PlainText; });
}

} // namespace

void TestForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
    // A fixed clock makes every line's timestamp prefix and every daily or saved file name
    // predictable. The expected lines in datagramBecomesLine_data are built from it.
    m_now = QDateTime(QDate(2024, 3, 5), QTime(14, 5, 9));
    createForm();
    m_openedUrls.clear();
    // The handlers are registered by method name, so openUrl must stay Q_INVOKABLE for
    // QDesktopServices to reach it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

void TestForm::createForm()
{
    Engine::Environment environment;
    environment.programDir = m_dir->path();
    // The lambda captures this, not the time value, so later assignments to m_now reach the
    // running window.
    environment.clock = [this] {
        return m_now;
    };
    // These are strftime-style formats for the date and time parts of each line's prefix.
    environment.formats = {QByteArrayLiteral("%d.%m.%Y"), QByteArrayLiteral("%H:%M:%S")};
    environment.syslogPort = m_port;
    // Every new window starts with the real resolver, even if the previous test replaced it.
    m_reverseLookup = &Lookup::ReverseLookup;
    // The window calls this lambda, and it forwards to m_reverseLookup on each call. A test can
    // therefore swap the resolver after the window exists, as stalledLookupKeepsReceiving does.
    environment.reverseLookup = [this](const QByteArray &text) {
        return m_reverseLookup(text);
    };
    m_form = std::make_unique<Window::TForm1>(environment);
    // FormCreate is called explicitly after construction and before show, the same order
    // TestFaults::startForm uses.
    m_form->FormCreate();
    m_form->show();
}

void TestForm::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_form.reset();
    m_dir.reset();
}

QByteArray TestForm::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestForm::sendAndWait(const QByteArray &datagram, int expectedLines)
{
    TestSupport::sendDatagram(m_port, datagram);
    QTRY_COMPARE(list()->lineCount(), expectedLines);
}

void TestForm::addLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        list()->appendLine(line);
}

void TestForm::clickRow(int row)
{
    // visualRect is given in viewport coordinates, so the click is sent to viewport() and not to
    // the list widget itself.
    const QRect rect = list()->visualRect(list()->model()->index(row, 0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
}

// Each expected line holds the clock's weekday, date and time, then " : ". Next comes the sender:
// the host from a syslog header when there is one, otherwise the source address. Then
// facility.severity sits between >> and <<, followed by the datagram unchanged. The priority
// splits as facility times 8 plus severity: <4> is 0·8+4, giving Kernel.Warning, and <13> is
// 1·8+5, giving User.Notice. An empty datagram also gets User.Notice, and the IPv6 loopback sender
// is written in full, with no :: shorthand.
void TestForm::datagramBecomesLine_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("ipv4, header host")
        << false << QByteArray("<34>Oct 11 22:14:15 router1 su: failed")
        << QByteArray(
               "Tue 05.03.2024 14:05:09 : router1 >>SECURITY1<<<34>Oct 11 22:14:15 router1 su: failed");
    QTest::newRow("ipv4, no header")
        << false << QByteArray("<4>kernel: DROP IN=ppp0")
        << QByteArray("Tue 05.03.2024 14:05:09 : 127.0.0.1 >>Kernel.Warning<<<4>kernel: "
                      "DROP IN=ppp0");
    QTest::newRow("empty datagram") << false << QByteArray()
                                    << QByteArray("Tue 05.03.2024 14:05:09 : 127.0.0.1 >>User.Notice<<");
    QTest::newRow("ipv6 sender") << true << QByteArray("<13>hello")
                                 << QByteArray(
                                        "Tue 05.03.2024 14:05:09 : 0:0:0:0:0:0:0:1 >>User.Notice<<<13>hello");
}

void TestForm::datagramBecomesLine()
{
    QFETCH(bool, ipv6);
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, line);
    TestSupport::sendDatagram(m_port, datagram, ipv6);
    QTRY_COMPARE(list()->lineCount(), 1);
    QCOMPARE(list()->lineAt(0), line);
    // With nothing ticked in a fresh directory, no daily file is written.
    QVERIFY(!QFile::exists(fileIn(QStringLiteral("logfiles/syslog_5_3_24.txt"))));
}

void TestForm::dailyLogComesBeforeTheList()
{
    auto *saveSyslog = m_form->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
    // CheckBox1 is the "Save syslog" box, which turns the daily file on.
    saveSyslog->setChecked(true);
    sendAndWait("<13>one", 1);
    sendAndWait("<13>two", 2);
    const QString daily = fileIn(QStringLiteral("logfiles/syslog_5_3_24.txt"));
    // The file holds exactly the listed lines, in arrival order, each ended by CR LF.
    QCOMPARE(readFile(daily), list()->lineAt(0) + "\r\n" + list()->lineAt(1) + "\r\n");

    // The daily file name is day_month_two-digit-year without leading zeros. One day later the day
    // number goes up by one, and a new file holds only the third line.
    m_now = m_now.addDays(1);
    sendAndWait("<13>next day", 3);
    QCOMPARE(readFile(fileIn(QStringLiteral("logfiles/syslog_6_3_24.txt"))), list()->lineAt(2) + "\r\n");

    // Without the directory the line still reaches the list; no box, a notice
    // on the status strip, and the directory is not made again.
    QVERIFY(QDir(fileIn(QStringLiteral("logfiles"))).removeRecursively());
    sendAndWait("<13>not saved", 4);
    QVERIFY(list()->lineAt(3).endsWith("not saved"));
    // A null active modal widget shows that the failed write raised no error box.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    auto *strip = m_form->findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"));
    const QString notice = strip->notice(Window::StatusStrip::Topic::DailyLog);
    QVERIFY2(notice.startsWith(QStringLiteral("Not saved to logfiles: ")), qPrintable(notice));
    QVERIFY(!QFileInfo::exists(fileIn(QStringLiteral("logfiles"))));
    // Unticking the box clears the daily-log notice at once, before any further datagram arrives.
    saveSyslog->setChecked(false);
    QCOMPARE(strip->notice(Window::StatusStrip::Topic::DailyLog), QString());
    sendAndWait("<13>shown again", 5);
    QVERIFY(list()->lineAt(4).endsWith("shown again"));
}

void TestForm::announcedAddressGoesToLbl1()
{
    // The label keeps its last address when a line holds no announcement. An announcement with
    // nothing after it empties the address part but keeps the prefix and its trailing space.
    auto *lbl1 = m_form->findChild<QLabel *>(QStringLiteral("lbl1"));
    sendAndWait("<13>Local IP address changed to 80.1.2.3 (ppp0)", 1);
    QCOMPARE(lbl1->text(), QStringLiteral("Your IP received from syslog: 80.1.2.3 (ppp0)"));
    sendAndWait("<13>nothing here", 2);
    QCOMPARE(lbl1->text(), QStringLiteral("Your IP received from syslog: 80.1.2.3 (ppp0)"));
    // Only 20 characters are taken, whatever follows the address.
    sendAndWait("<13>Local IP address changed to 80.1.2.30 (ppp0) and more", 3);
    QCOMPARE(lbl1->text(), QStringLiteral("Your IP received from syslog: 80.1.2.30 (ppp0) an"));
    sendAndWait("<13>Local IP address changed to", 4);
    QCOMPARE(lbl1->text(), QStringLiteral("Your IP received from syslog: "));
}

void TestForm::clearSelectedKeepsOrder()
{
    // Rows 0 and 4 are selected while the current row is set to 2 without selecting it. Clear
    // selected drops a and e, keeps b, c and d in order, and focus stays on c, now at row 1.
    addLines({"a", "b", "c", "d", "e"});
    QItemSelectionModel *selection = list()->selectionModel();
    selection->select(list()->model()->index(0, 0), QItemSelectionModel::Select);
    selection->select(list()->model()->index(4, 0), QItemSelectionModel::Select);
    // NoUpdate moves the current index without touching the selection, so focus and selection
    // differ here.
    selection->setCurrentIndex(list()->model()->index(2, 0), QItemSelectionModel::NoUpdate);
    action("ClearSelectef1")->trigger();
    QCOMPARE(list()->lineCount(), 3);
    QCOMPARE(list()->lineAt(0), QByteArray("b"));
    QCOMPARE(list()->lineAt(2), QByteArray("d"));
    QCOMPARE(list()->lineAt(list()->itemIndex()), QByteArray("c"));

    action("ClearSelectef1")->trigger(); // nothing selected: nothing changes
    QCOMPARE(list()->lineCount(), 3);
}

void TestForm::clearAllKeepsHint()
{
    addLines({"first", "second"});
    // Clicking a row sets the hint to that line's text. Clear all then empties the list but leaves
    // the hint.
    clickRow(1);
    QCOMPARE(list()->hint(), QByteArray("second"));
    action("Clearall1")->trigger();
    QCOMPARE(list()->lineCount(), 0);
    QCOMPARE(list()->hint(), QByteArray("second"));
}

void TestForm::saveWritesListFile()
{
    addLines({"one & two", "tab\there"});
    // Only row 1 is selected, yet the file receives both lines, so the selection does not limit
    // what Save writes.
    list()->selectionModel()->select(list()->model()->index(1, 0), QItemSelectionModel::Select);
    // The saved file is named from the fixed clock's date and time, without leading zeros, and
    // placed in the program directory.
    const QString path = fileIn(QStringLiteral("syslog_5-3-24_14_5_9.txt"));
    // The answer is created before the trigger, because the confirmation box opens and blocks
    // inside trigger() itself.
    ModalAnswer answer(TestSupport::acceptModal);
    action("Save1")->trigger();
    QVERIFY(answer.seen());
    QCOMPARE(answer.text(),
             QStringLiteral("Sylog was save:\n") + path); // the box shows CR LF as a line break
    QCOMPARE(readFile(path), QByteArray("one & two\r\ntab\there\r\n"));

    // The program directory taken away: the error box names the file.
    QVERIFY(m_dir->remove());
    ModalAnswer error(TestSupport::acceptModal);
    // The trigger is queued, so it runs from the event loop that QTRY_VERIFY spins and the test
    // keeps control while the error box is open.
    QMetaObject::invokeMethod(action("Save1"), &QAction::trigger, Qt::QueuedConnection);
    QTRY_VERIFY(error.seen());
    QVERIFY2(error.text().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path)),
             qPrintable(error.text()));
}

void TestForm::hintFollowsFocusedLine()
{
    addLines({"alpha", "", "gamma"});
    // No line has been focused yet, so the hint is empty.
    QCOMPARE(list()->hint(), QByteArray());
    clickRow(2);
    QCOMPARE(list()->hint(), QByteArray("gamma"));
    clickRow(1); // an empty line leaves the hint
    QCOMPARE(list()->hint(), QByteArray("gamma"));
}

void TestForm::rightPressSelectsThePointedLine()
{
    addLines({"a", "b", "c"});
    // Focus starts on row 0, so the right press on row 2 lands outside the current selection.
    list()->setCurrentIndex(list()->model()->index(0, 0));
    auto *menu = m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    // Outside the selection the pointed line becomes the focused, selected line.
    const QRect third = list()->visualRect(list()->model()->index(2, 0));
    // The press alone opens PopupMenu1, and QTRY_VERIFY waits for it to show.
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, third.center());
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    QCOMPARE(list()->itemIndex(), 2);
    // Exactly one row is selected afterwards: the press replaced the selection instead of adding
    // to it.
    QCOMPARE(list()->selectionModel()->selectedRows().size(), 1);
    QVERIFY(list()->selectionModel()->isRowSelected(2, {}));
}

// A focus of -1 means no current index. The rows cover the checks made before any analysis. No
// lines shows no box. Lines with no focus show an index error quoting -1. A focused empty line
// shows no box. A focused line shows the report; for example "[DOS] LEN=40 " yields the attack
// type DoS and length 40.
void TestForm::analysisPreamble_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("message");
    QTest::newRow("no lines: nothing") << QList<QByteArray>{} << -1 << QString();
    QTest::newRow("no focused line: index error")
        << QList<QByteArray>{"SRC=1.2.3.4 "} << -1 << QStringLiteral("List index out of bounds (-1)");
    QTest::newRow("empty line: nothing") << QList<QByteArray>{"x", ""} << 1 << QString();
    QTest::newRow("report") << QList<QByteArray>{"[DOS] LEN=40 "} << 0
                            << QStringLiteral("Attack-Typ = DoS\nLength of paket: 40 ");
}

void TestForm::analysisPreamble()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, focus);
    QFETCH(QString, message);
    addLines(lines);
    // An invalid index clears the current row, and the index error text then quotes -1.
    list()->setCurrentIndex(focus < 0 ? QModelIndex() : list()->model()->index(focus, 0));
    ModalAnswer answer(TestSupport::acceptModal, 1000);
    // The trigger is queued, so the action runs only once the test spins the event loop, in qWait
    // or in QTRY_VERIFY.
    QMetaObject::invokeMethod(action("AdvancedInfo1"), &QAction::trigger, Qt::QueuedConnection);
    if (message.isEmpty()) {
        // When no box is expected, 300 ms gives the queued trigger time to run and to open a box
        // if it were going to.
        QTest::qWait(300);
        QVERIFY(!answer.seen());
    } else {
        QTRY_VERIFY(answer.seen());
        QCOMPARE(answer.text(), message);
    }
}

void TestForm::lookupsOpenPages()
{
    addLines({"DROP SRC=198.51.100.7 DST=10.0.0.2 PROTO=TCP SPT=4000 DPT=8080 "});
    list()->setCurrentIndex(list()->model()->index(0, 0));
    // Call all opens four pages, each carrying the destination port taken from DPT=. Whois then
    // opens a fifth page ending in /whois/ followed by the SRC= address.
    action("Callall1")->trigger();
    QCOMPARE(m_openedUrls.size(), 4);
    // as_const stops the range loop from detaching m_openedUrls.
    for (const QUrl &url : std::as_const(m_openedUrls))
        QVERIFY2(url.toString().contains(QStringLiteral("8080")), qPrintable(url.toString()));
    action("Whois1")->trigger();
    QCOMPARE(m_openedUrls.size(), 5);
    QVERIFY(m_openedUrls.last().toString().endsWith(QStringLiteral("/whois/198.51.100.7")));
}

// corvane.ini replaces base addresses; a value that is no base address keeps
// the service's default.
void TestForm::lookupSitesFromIni()
{
    // The window is destroyed first, so the corvane.ini written next is read by the window
    // createForm builds.
    m_form.reset();
    QFile ini(fileIn(QStringLiteral("corvane.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // WhoisSite and ProtoPortSite are http or https base addresses and replace the defaults.
    // PortGuideSite has an ftp scheme, so it is no base address and its default stays.
    ini.write(
        "[General]\r\nWhoisSite=https://whois.example.lan/\r\nProtoPortSite=http://ports.example.lan\r\n"
        "PortGuideSite=ftp://guide.example.lan\r\n");
    ini.close();
    createForm();

    // Each menu text shows the host of the site in use. ProtoPortSite shows the host from the ini;
    // PortQuerySite, absent from the ini, and PortGuideSite, rejected, show their defaults.
    QCOMPARE(action("ProtoPortSite1")->text(), QStringLiteral("ports.example.lan"));
    QCOMPARE(action("PortQuerySite1")->text(), QStringLiteral("duckduckgo.com"));
    QCOMPARE(action("PortGuideSite1")->text(), QStringLiteral("www.speedguide.net"));
    addLines({"DROP SRC=198.51.100.7 DST=10.0.0.2 PROTO=TCP SPT=4000 DPT=8080 "});
    list()->setCurrentIndex(list()->model()->index(0, 0));
    action("Whois1")->trigger();
    action("ProtoPortSite1")->trigger();
    action("PortGuideSite1")->trigger();
    // A base ending in a slash is not doubled when the path is joined, as in the Whois URL. A base
    // without one gets a single slash before the path, as in the ProtoPortSite URL.
    QCOMPARE(
        m_openedUrls,
        (QList<QUrl>{QUrl(QStringLiteral("https://whois.example.lan/whois/198.51.100.7")),
                     QUrl(QStringLiteral("http://ports.example.lan/assignments/service-names-port-numbers/"
                                         "service-names-port-numbers.xhtml?search=8080")),
                     QUrl(QStringLiteral("https://www.speedguide.net/port.php?port=8080"))}));
}

void TestForm::keepDaysDeletesOldDailyFiles()
{
    m_form.reset();
    QFile ini(fileIn(QStringLiteral("corvane.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\r\nKeepDays=1\r\n");
    ini.close();
    // With KeepDays=1 and the clock on day 5, start-up deletes the day-3 daily file and keeps the
    // day-4 one. A name with an extra suffix is left alone even though its day is old.
    const QStringList names{QStringLiteral("logfiles/syslog_3_3_24.txt"),
                            QStringLiteral("logfiles/syslog_4_3_24.txt"),
                            QStringLiteral("logfiles/syslog_3_3_24.txt.old")};
    // Opening for write creates each file empty, but QFile makes no directories. These opens
    // succeed only if logfiles already exists in the program directory at this point.
    for (const QString &name : names) {
        QFile file(fileIn(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    createForm();

    QVERIFY(!QFile::exists(fileIn(names[0])));
    QVERIFY(QFile::exists(fileIn(names[1])));
    QVERIFY(QFile::exists(fileIn(names[2])));
}

void TestForm::portScanTickIsStored()
{
    // The tick sits in PopupMenu1 and starts checked. Its state is written to corvane.ini when the
    // window closes and is read back by the next window.
    QAction *tick = action("AlertOnPortScans1");
    QVERIFY(tick);
    QCOMPARE(tick->parent()->objectName(), QStringLiteral("PopupMenu1"));
    QVERIFY(tick->isCheckable());
    QVERIFY(tick->isChecked());
    tick->setChecked(false);
    // close() returns true when the window accepted the close, which is the path that writes
    // corvane.ini.
    QVERIFY(m_form->close());
    // The second argument prints the ini's content when the check fails.
    QVERIFY2(readFile(fileIn(QStringLiteral("corvane.ini"))).contains("AlertOnPortScans=false"),
             readFile(fileIn(QStringLiteral("corvane.ini"))).constData());

    createForm();
    QVERIFY(!action("AlertOnPortScans1")->isChecked());
}

// The main window starts at its design size, and from then on where it was
// closed; so does the statistics window, open at the end.
void TestForm::windowsComeBackWhereTheyWere()
{
    QCOMPARE(m_form->size(), QSize(483, 245));
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // The ini stores these four numbers as x,y,width,height in one quoted string, here
    // "40,60,700,420".
    m_form->setGeometry(40, 60, 700, 420);
    action("Statistics1")->trigger();
    auto *statistics = m_form->findChild<QWidget *>(QStringLiteral("StatisticsWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(statistics));
    statistics->setGeometry(300, 200, 640, 480);
    QVERIFY(m_form->close());
    QVERIFY2(readFile(fileIn(QStringLiteral("corvane.ini"))).contains("Main=\"40,60,700,420\""),
             readFile(fileIn(QStringLiteral("corvane.ini"))).constData());

    createForm();
    QCOMPARE(m_form->geometry(), QRect(40, 60, 700, 420));
    // The statistics window's geometry only shows once the window is opened again, since it is
    // made on first request.
    action("Statistics1")->trigger();
    QCOMPARE(m_form->findChild<QWidget *>(QStringLiteral("StatisticsWindow"))->geometry(),
             QRect(300, 200, 640, 480));
}

void TestForm::statisticsFromBothMenus()
{
    // Made when first asked for.
    const auto statisticsWindow = [this] {
        return m_form->findChild<QWidget *>(QStringLiteral("StatisticsWindow"));
    };
    // Before any request the statistics window either does not exist yet or is hidden.
    QVERIFY(!statisticsWindow() || !statisticsWindow()->isVisible());
    QCOMPARE(action("Statistics1")->parent()->objectName(), QStringLiteral("PopupMenu1"));
    QCOMPARE(action("Statistics2")->parent()->objectName(), QStringLiteral("PopupMenu2"));
    QCOMPARE(action("Statistics1")->text(), QStringLiteral("Statistics…"));
    sendAndWait("<12>Mar  5 14:05:09 router kernel: DROP SRC=203.0.113.7 DPT=23 ", 1);
    // The first trigger makes the window. The trigger from the other menu shows the same object
    // again, since the pointer from the first trigger is checked.
    action("Statistics2")->trigger();
    QWidget *window = statisticsWindow();
    QVERIFY(window && window->isVisible());
    window->hide();
    action("Statistics1")->trigger();
    QVERIFY(window->isVisible());
    // The count includes the datagram sent before the window was first opened.
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("TotalLabel"))->text(),
             QStringLiteral("Lines since start: 1"));
}

void TestForm::dnsQuery_data()
{
    QTest::addColumn<QString>("typed"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("shown");
    // A cancelled dialog and the broadcast row both end in the same "Invalid IP address" box.
    // Loopback goes through the real resolver.
    QTest::newRow("cancelled") << QString() << QStringLiteral("Invalid IP address");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("localhost");
    QTest::newRow("broadcast") << QStringLiteral("255.255.255.255") << QStringLiteral("Invalid IP address");
}

// From either menu, with an empty list: the dialog, then the name in a box.
void TestForm::dnsQuery()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // Both menus' DNS items are run on one window. The second pass therefore also shows that the
    // dialog starts empty again.
    for (const char *item : {"DNSQuery1", "DNSQuery2"}) {
        // This answer checks the dialog's title, label and empty starting text, then either
        // cancels or types the address and accepts.
        ModalAnswer dialog([typed](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("DNS information"));
            QCOMPARE(input->labelText(), QStringLiteral("Write here the IP"));
            QCOMPARE(input->textValue(), QString());
            if (typed.isEmpty()) {
                input->reject();
                return;
            }
            input->setTextValue(typed);
            input->accept();
        });
        // A second answer catches the result box that follows the dialog. Both answers exist
        // before trigger() opens the first modal.
        ModalAnswer result(TestSupport::acceptModal, 10000);
        action(item)->trigger();
        QVERIFY(dialog.seen());
        QTRY_VERIFY(result.seen());
        QCOMPARE(result.text(), shown);
    }
}

void TestForm::routerScripts_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("setup"); // "none", "directory", "executable", "plain"
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("message"); // shown instead of the question
    QTest::addColumn<bool>("runs");
    const QString connect = QStringLiteral("connect.cmd");
    const QString disconnect = QStringLiteral("disconnect.cmd");
    // A directory with the script's name counts as not found, just as no file does. A plain,
    // non-executable file still runs, through the shell, after a yes. A no runs nothing.
    QTest::newRow("missing") << "ConnectRouter1" << connect << "none" << true << "connect.cmd not found"
                             << false;
    QTest::newRow("directory of that name")
        << "DisconnectRouter1" << disconnect << "directory" << true << "disconnect.cmd not found" << false;
    QTest::newRow("yes, executable") << "ConnectRouter1" << connect << "executable" << true << QString()
                                     << true;
    QTest::newRow("yes, run by the shell")
        << "DisconnectRouter1" << disconnect << "plain" << true << QString() << true;
    QTest::newRow("no") << "DisconnectRouter1" << disconnect << "plain" << false << QString() << false;
}

void TestForm::routerScripts()
{
    QFETCH(QString, item);
    QFETCH(QString, script);
    QFETCH(QString, setup);
    QFETCH(bool, answerYes);
    QFETCH(QString, message);
    QFETCH(bool, runs);

    const QString scriptPath = fileIn(script);
    const QString marker = fileIn(QStringLiteral("ran"));
    if (setup == QStringLiteral("directory")) {
        QVERIFY(QDir(m_dir->path()).mkdir(script));
    } else if (setup != QStringLiteral("none")) {
        QFile file(scriptPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // When the script runs it writes the marker file, which is how the test sees that it ran.
        file.write("#!/bin/sh\necho ran > \"" + marker.toLocal8Bit() + "\"\n");
        file.close();
        // Only the executable setup gets the owner's execute bit; the plain setup leaves it off.
        if (setup == QStringLiteral("executable"))
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    QString title;
    // One answer handles whichever box appears, the not-found message or the yes/no question. It
    // keeps the title for the check below.
    ModalAnswer answer([&title, answerYes](QWidget *modal) {
        title = modal->windowTitle();
        answerYes ? TestSupport::acceptModal(modal) : TestSupport::rejectModal(modal);
    });
    m_form->findChild<QAction *>(item)->trigger();
    QVERIFY(answer.seen());
    if (!message.isEmpty()) {
        QCOMPARE(answer.text(), message);
    } else {
        QCOMPARE(title, QStringLiteral("Description"));
        QCOMPARE(answer.text(), item == QStringLiteral("ConnectRouter1")
                                    ? QStringLiteral("Connect? Are you sure?")
                                    : QStringLiteral("Disconnect? Are you sure?"));
    }
    // A run is awaited with QTRY_VERIFY. For no run, the test waits 300 ms for the marker and
    // expects it never to appear.
    if (runs)
        QTRY_VERIFY(QFile::exists(marker));
    else
        QVERIFY(!QTest::qWaitFor([&] { return QFile::exists(marker); }, 300));
}

void TestForm::trayTooltipFollowsCountAndAddress()
{
    auto *tray = m_form->findChild<Tray::CoolTrayIcon *>(QStringLiteral("CoolTrayIcon1"));
    // The hint holds "Entries: ", the count and a space, then CR LF before the address part.
    QCOMPARE(tray->hint(), QStringLiteral("Entries: 0 \r\nYour IP: 0.0.0.0"));
    sendAndWait("<13>one", 1);
    QTRY_COMPARE(tray->hint(), QStringLiteral("Entries: 1 \r\nYour IP: 0.0.0.0"));
    // Clear all resets the count synchronously, so the next check needs no QTRY.
    action("Clearall1")->trigger();
    QCOMPARE(tray->hint(), QStringLiteral("Entries: 0 \r\nYour IP: 0.0.0.0"));
}

void TestForm::stalledLookupKeepsReceiving_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("shown");
    // Advanced Info shows the attack type, the source and the resolved name. DNS query shows only
    // the name.
    QTest::newRow("Advanced Info") << QByteArray("AdvancedInfo1")
                                   << QStringLiteral(
                                          "Attack-Typ =  Unknown\nSource IP: 192.0.2.9 \nslow.example");
    QTest::newRow("DNS query") << QByteArray("DNSQuery2") << QStringLiteral("slow.example");
}

// A reverse look-up that stalls: datagrams sent meanwhile reach the daily file
// and the list, in order, while it stalls; then the answer's box appears, and
// a second look-up of the same address answers from the cache.
void TestForm::stalledLookupKeepsReceiving()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, shown);
    // Shared pointers keep the gate and the counter alive inside the resolver stored in
    // m_reverseLookup, which runs on the look-ups' worker thread. The counter is atomic because it
    // is read on the test's thread.
    auto gate = std::make_shared<Gate>();
    auto lookups = std::make_shared<std::atomic<int>>(0);
    // This replaces the resolver of the running window. Each call counts itself, then blocks in
    // the gate until released.
    m_reverseLookup = [gate, lookups](const QByteArray &) {
        ++*lookups;
        gate->wait();
        return QByteArray("slow.example");
    };
    // The daily file is turned on so the test can see datagrams reach it during the stall.
    m_form->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
    // Added directly, this line is row 0 of the list but never goes into the daily file.
    addLines({"DROP SRC=192.0.2.9 "});
    list()->setCurrentIndex(list()->model()->index(0, 0));
    const QString daily = fileIn(QStringLiteral("logfiles/syslog_5_3_24.txt"));

    // Runs in the window's local loop while the look-up stalls.
    QList<QByteArray> seenDuringStall;
    QByteArray fileDuringStall;
    bool sent = false;
    bool busyCursor = false;
    QTimer during;
    // The timer polls every 10 ms from the window's local event loop. It waits until the look-up
    // has entered the gate and then sends three datagrams once. When the list holds four lines, it
    // records the lines and the file, and releases the gate.
    connect(&during, &QTimer::timeout, this, [&] {
        // Until the worker is blocked in wait(), nothing has stalled yet, so nothing is sent.
        if (!gate->entered())
            return;
        if (!sent) {
            sent = true;
            for (const QByteArray datagram : {"<13>one", "<13>two", "<13>three"})
                TestSupport::sendDatagram(m_port, datagram);
            // Input is held off: the cursor shows busy, and a click on About is dropped.
            busyCursor = QGuiApplication::overrideCursor() &&
                         QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
            // The result check below confirms that this click on About opened no box.
            QTest::mouseClick(m_form->findChild<QPushButton *>(QStringLiteral("Button2")), Qt::LeftButton);
        }
        // Four lines are the directly added one plus the three datagrams.
        if (list()->lineCount() == 4) {
            for (int row = 0; row < 4; ++row)
                seenDuringStall.append(list()->lineAt(row));
            fileDuringStall = readFile(daily);
            // The timer is stopped before the release so it does not record again once the look-up
            // returns.
            during.stop();
            gate->release();
        }
    });
    during.start(10);
    // Never hang: the stall ends after 20 s whatever happens.
    std::thread([gate] {
        // This detached thread holds only a shared pointer to the gate, so it may outlive the test
        // without touching its locals.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        gate->release();
    }).detach();

    const auto typeAddress = [](QWidget *modal) {
        auto *input = qobject_cast<QInputDialog *>(modal);
        QVERIFY(input);
        input->setTextValue(QStringLiteral("192.0.2.9 "));
        input->accept();
    };
    std::unique_ptr<ModalAnswer> dialog;
    // Only DNS query asks for an address; Advanced Info takes it from the focused line.
    if (item.startsWith("DNSQuery"))
        dialog = std::make_unique<ModalAnswer>(typeAddress);
    ModalAnswer result(TestSupport::acceptModal, 30000);
    action(item.constData())->trigger();
    QTRY_VERIFY(result.seen());

    QCOMPARE(seenDuringStall.size(), 4);
    QVERIFY(seenDuringStall[1].endsWith("one"));
    QVERIFY(seenDuringStall[2].endsWith("two"));
    QVERIFY(seenDuringStall[3].endsWith("three"));
    // During the stall the daily file held just the three datagram lines, in order, each with CR
    // LF.
    QCOMPARE(fileDuringStall,
             seenDuringStall[1] + "\r\n" + seenDuringStall[2] + "\r\n" + seenDuringStall[3] + "\r\n");
    QCOMPARE(result.text(), shown); // the answer's box, not the About box
    // One call to the resolver so far.
    QCOMPARE(lookups->load(), 1);
    QVERIFY(busyCursor);
    // The busy cursor was on during the stall and is gone once the answer has been shown.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Again: from the cache, at once.
    if (item.startsWith("DNSQuery"))
        dialog = std::make_unique<ModalAnswer>(typeAddress);
    ModalAnswer again(TestSupport::acceptModal, 5000);
    action(item.constData())->trigger();
    QTRY_VERIFY(again.seen());
    QCOMPARE(again.text(), shown);
    // The count is still one: the second answer came from the cache without calling the resolver.
    QCOMPARE(lookups->load(), 1);
}

void TestForm::outsideTextShownPlain_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("item"); // empty: only lbl1 is looked at
    QTest::addColumn<QString>("shown");
    // Each datagram carries text that looks like markup, and the expected text keeps it literally.
    // Port Info upper-cases the protocol field, so <b> shows as <B>. Advanced Info ends with the
    // type taken from the <13> priority.
    QTest::newRow("lbl1") << QByteArray("<13>Local IP address changed to <b>80.1.2.3</b>") << QByteArray()
                          << QStringLiteral("Your IP received from syslog: <b>80.1.2.3</b>");
    QTest::newRow("Port Info") << QByteArray("<13>PROTO=<b> x DPT=<!-- ") << QByteArray("PortInfo1")
                               << QStringLiteral("Port Info: <B> <!--\n\n");
    QTest::newRow("Advanced Info") << QByteArray("<13>IN=<i>x</i> LEN=<!-- ") << QByteArray("AdvancedInfo1")
                                   << QStringLiteral("Attack-Typ =  Unknown\nWhere-IN: <i>x</i> \n"
                                                     "Length of paket: <!-- \nTyp: User.Notice");
}

// Text from a datagram that looks like markup is shown as it stands.
void TestForm::outsideTextShownPlain()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, item);
    QFETCH(QString, shown);
    sendAndWait(datagram, 1);
    if (item.isEmpty()) {
        auto *lbl1 = m_form->findChild<QLabel *>(QStringLiteral("lbl1"));
        QCOMPARE(lbl1->text(), shown);
        // The PlainText format is what keeps the label from rendering the tags.
        QCOMPARE(lbl1->textFormat(), Qt::PlainText);
        return;
    }
    list()->setCurrentIndex(list()->model()->index(0, 0));
    bool plain = false;
    ModalAnswer answer([&plain](QWidget *modal) {
        // The labels are checked inside the answer, while the box still exists; it is gone once
        // accepted.
        plain = allLabelsPlain(modal);
        TestSupport::acceptModal(modal);
    });
    action(item.constData())->trigger();
    QVERIFY(answer.seen());
    QCOMPARE(answer.text(), shown);
    QVERIFY(plain);
}

// Port Info of a port that matches hundreds of table lines: the box fits the
// screen and its text scrolls.
void TestForm::longMessageFitsTheScreen()
{
    QFile table(fileIn(QStringLiteral("port.csv")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // 600 table lines, all for port 1 over tcp, make the Port Info text more than 600 lines long.
    for (int line = 0; line < 600; ++line)
        table.write("1,1,\"tcp\",\"service\",\"A description of the service\",\"\"\r\n");
    table.close();
    addLines({"PROTO=TCP DPT=1 "});
    list()->setCurrentIndex(list()->model()->index(0, 0));
    QRect boxGeometry;
    bool scrolls = false;
    ModalAnswer answer([&](QWidget *modal) {
        // frameGeometry includes the title bar, so the height bound covers the whole window.
        boxGeometry = modal->frameGeometry();
        // With no scroll area, scrolls stays false and the test fails.
        if (auto *area = modal->findChild<QScrollArea *>())
            scrolls = area->verticalScrollBar()->maximum() > 0;
        TestSupport::acceptModal(modal);
    });
    action("PortInfo1")->trigger();
    QVERIFY(answer.seen());
    QVERIFY(answer.text().count(u'\n') > 600);
    const QRect screen = m_form->screen()->availableGeometry();
    QVERIFY2(boxGeometry.height() <= screen.height(), qPrintable(QString::number(boxGeometry.height())));
    QVERIFY(scrolls);
}

// Several notices at once, one quoting a long error: the window keeps its
// width, each notice's whole text is in its tooltip, lines part the notices.
void TestForm::longNoticesNeverWidenTheWindow()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // The width is taken only after the window is exposed, so the layout has settled.
    const int width = m_form->width();
    auto *strip = m_form->findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"));
    const QString longError = QStringLiteral("Not saved to logfiles: ") + QString(400, u'x');
    strip->setNotice(Window::StatusStrip::Topic::DailyLog, longError);
    // The Overload notice also gets a detail text, which its tooltip shows after a line break.
    strip->setNotice(Window::StatusStrip::Topic::Overload, QStringLiteral("12,345 lines lost to overload"),
                     QStringLiteral("The system dropped them."));
    QApplication::processEvents();
    QCOMPARE(m_form->width(), width);
    QVERIFY(m_form->minimumSizeHint().width() <= width);

    auto *daily = strip->findChild<QLabel *>(QStringLiteral("StatusDailyLog"));
    QCOMPARE(strip->notice(Window::StatusStrip::Topic::DailyLog), longError);
    // The tooltip is HTML. Turning it back into plain text lets the whole error, 23 prefix
    // characters plus 400, be compared.
    QCOMPARE(QTextDocumentFragment::fromHtml(daily->toolTip()).toPlainText(), longError);
    auto *overload = strip->findChild<QLabel *>(QStringLiteral("StatusOverload"));
    const QString overloadTip = QTextDocumentFragment::fromHtml(overload->toolTip()).toPlainText();
    QVERIFY2(overloadTip.startsWith(QStringLiteral("12,345 lines lost to overload\n")),
             qPrintable(overloadTip));
    QVERIFY(overloadTip.endsWith(QStringLiteral("\nThe system dropped them.")));
    QVERIFY(strip->findChild<QFrame *>(QStringLiteral("StatusOverloadSeparator"))->isVisibleTo(strip));
    // This counts frames visible within the strip whose names end with the suffix. An empty suffix
    // counts every visible frame, labels included, since QLabel is a QFrame.
    const auto shown = [strip](const QString &suffix) {
        const QList<QFrame *> frames = strip->findChildren<QFrame *>();
        return std::count_if(frames.begin(), frames.end(), [&](QFrame *frame) {
            return frame->objectName().endsWith(suffix) && frame->isVisibleTo(strip);
        });
    };
    // With n visible separators there must be n + 1 other visible frames, one notice more than
    // separators. Here 1 separator and 2 notices give 1 + 1 = 2.
    QCOMPARE(shown(QStringLiteral("Separator")) + 1, shown(QString()) - shown(QStringLiteral("Separator")));
}

void TestForm::linesArriveWhileModalBoxIsOpen()
{
    int linesWhileOpen = -1;
    // The datagram is sent and awaited from inside the About box's modal loop. The line count is
    // read before the box is accepted.
    ModalAnswer answer([this, &linesWhileOpen](QWidget *modal) {
        TestSupport::sendDatagram(m_port, "<13>while the box is open");
        // qWaitFor's result is not checked; linesWhileOpen carries the outcome.
        [[maybe_unused]] const bool arrived =
            QTest::qWaitFor([this] { return list()->lineCount() == 1; }, 10000);
        linesWhileOpen = list()->lineCount();
        TestSupport::acceptModal(modal);
    });
    // The answer accepts the box before click() returns, so seen() can be checked straight after.
    m_form->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
    QVERIFY(answer.seen());
    QCOMPARE(linesWhileOpen, 1);
    QVERIFY(list()->lineAt(0).endsWith("while the box is open"));
}

// With no room to read ahead every datagram is lost; the count shows on the
// status strip and in the tray tooltip.
void TestForm::overloadShownOnStripAndTray()
{
    auto *strip = m_form->findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"));
    auto *tray = m_form->findChild<Tray::CoolTrayIcon *>(QStringLiteral("CoolTrayIcon1"));
    QCOMPARE(strip->notice(Window::StatusStrip::Topic::Overload), QString());
    // A read-ahead limit of 0 leaves no room, so every datagram counts as lost instead of becoming
    // a line.
    m_form->findChild<Syslog::SyslogListener *>(QStringLiteral("IdSyslogServer1"))->setReadAheadLimit(0);

    TestSupport::sendDatagram(m_port, "<13>lost");
    // The notice says "line" for one and "lines" for more.
    QTRY_COMPARE(strip->notice(Window::StatusStrip::Topic::Overload),
                 QStringLiteral("1 line lost to overload"));
    TestSupport::sendDatagram(m_port, "<13>lost too");
    TestSupport::sendDatagram(m_port, "<13>and this");
    QTRY_COMPARE(strip->notice(Window::StatusStrip::Topic::Overload),
                 QStringLiteral("3 lines lost to overload"));
    // The tray hint adds the overload notice as a third part after CR LF, while the entry count
    // stays 0.
    QCOMPARE(tray->hint(), QStringLiteral("Entries: 0 \r\nYour IP: 0.0.0.0\r\n3 lines lost to overload"));
    QCOMPARE(list()->lineCount(), 0);
}

int main(int argc, char **argv)
{
    // The application object is built before the test object and qExec, since every window the
    // tests make needs it.
    Commands::CorvaneApplication application(argc, argv);
    TestForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form.moc"
