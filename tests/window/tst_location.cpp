// Where a source comes from, in the window: "Source info…" on the focused
// line with its country, network, counts and danger (and the history it
// opens), the country in a line's tooltip note and in the compact view's
// leading column (kept in corvane.ini), and the About box naming the date of
// the location data. Countries are compared with what the real database
// gives, so the test holds for any edition of it.
#include "geo/locationdatabase.h"
#include "pinnedform.h"
#include "statistics/historywindow.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <memory>

using TestSupport::ModalAnswer;

// init builds a form for every slot. m_port keeps that form's UDP port so that datagrams can be
// sent to it.
class TestLocation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void menuItemsStandBesideTheirKin();
    void sourceInfoOfAPublicSource();
    void sourceInfoOfAPrivateSender();
    void compactCountryIsShownAndKept();
    void aboutBoxNamesTheLocationData();

private:
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    // Looks up by object name and gives null when no action has that name.
    QAction *action(const char *name) const { return m_form->findChild<QAction *>(QLatin1String(name)); }
    // Takes a new free port each time, so a form recreated within one slot listens on a port of
    // its own.
    void createForm();
    // Sends `datagram` and focuses the line it makes.
    void receiveAndFocus(const QByteArray &datagram);
    // Finds the box only by its object name. It gives null when triggering opened nothing, as with
    // an empty list.
    QDialog *openSourceInfo();
    // A missing label yields "(none)", so the comparison fails with a readable value instead of
    // crashing.
    static QString fact(const QDialog *box, const char *name)
    {
        const auto *label = box->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    quint16 m_port = 0;
};

namespace {

QByteArray dropDatagram(const QByteArray &source, int port, const QByteArray &flags = "SYN")
{
    return "<4>Mar  5 14:05:08 192.168.1.1 kernel: DROP IN=ppp0 OUT= SRC=" + source +
           " DST=198.51.100.2 LEN=44 TTL=245 PROTO=TCP SPT=51515 DPT=" + QByteArray::number(port) +
           " WINDOW=1024 RES=0x00 " + flags + " URGP=0";
}

// "United States of America (US)" as the installed database has it, or what
// the box says without one.
QString expectedCountry(const Geo::LocationDatabase &database, const char *address)
{
    // The address must parse, since the result is dereferenced. Without a database, an empty
    // Location takes the "not in the location data" branch.
    const Geo::Location location =
        database.isAvailable() ? Geo::LocationDatabase(database.path()).lookup(*Geo::Address::parse(address))
                               : Geo::Location();
    if (location.countryCode.isEmpty())
        return QStringLiteral("not in the location data");
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(location.countryName),
                                         QString::fromUtf8(location.countryCode));
}

} // namespace

void TestLocation::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    createForm();
}

void TestLocation::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestLocation::createForm()
{
    m_port = TestSupport::freeUdpPort();
    m_form = std::make_unique<Window::TForm1>(TestSupport::pinnedEnvironment(m_dir->path(), m_port));
    m_form->FormCreate();
    m_form->resize(700, 400);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestLocation::receiveAndFocus(const QByteArray &datagram)
{
    const int before = list()->lineCount();
    TestSupport::sendDatagram(m_port, datagram);
    QTRY_COMPARE(list()->lineCount(), before + 1);
    list()->setCurrentIndex(list()->model()->index(list()->model()->rowCount() - 1, 0));
}

QDialog *TestLocation::openSourceInfo()
{
    action("SourceInfo1")->trigger();
    return m_form->findChild<QDialog *>(QStringLiteral("SourceInfo"));
}

// Each item's index must be one more than its kin's, which keeps SourceInfo1 directly after
// AdvancedInfo1 and CompactCountry1 directly after CompactView1. In a fresh folder the country
// column starts unticked.
void TestLocation::menuItemsStandBesideTheirKin()
{
    const QList<QAction *> items = m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1"))->actions();
    const auto at = [&items](const char *name) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == QLatin1String(name))
                return i;
        }
        return qsizetype(-1);
    };
    QCOMPARE(at("SourceInfo1"), at("AdvancedInfo1") + 1);
    QCOMPARE(at("CompactCountry1"), at("CompactView1") + 1);
    QCOMPARE(action("SourceInfo1")->text(), QStringLiteral("Source info…"));
    QVERIFY(action("CompactCountry1")->isCheckable());
    QVERIFY(!action("CompactCountry1")->isChecked());
    // With nothing in the list there is nothing to show.
    QVERIFY(!openSourceInfo());
}

void TestLocation::sourceInfoOfAPublicSource()
{
    const Geo::LocationDatabase database;
    receiveAndFocus(dropDatagram("8.8.8.8", 23));
    receiveAndFocus(dropDatagram("8.8.8.8", 22, "URG PSH FIN"));
    QDialog *box = openSourceInfo();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Source info"));
    QCOMPARE(fact(box, "SourceAddress"), QStringLiteral("8.8.8.8"));
    QCOMPARE(fact(box, "Country"), expectedCountry(database, "8.8.8.8"));
    // The autonomous system is only checked when a database is installed. The location-data line
    // then shows either its creation date or the unavailable text.
    if (database.isAvailable()) {
        QVERIFY2(fact(box, "AutonomousSystem").startsWith(QStringLiteral("AS")),
                 qPrintable(fact(box, "AutonomousSystem")));
        QCOMPARE(fact(box, "LocationData"), Geo::locationDataText(database.createdAt()));
    } else {
        QCOMPARE(fact(box, "LocationData"), database.unavailableText());
    }
    QCOMPARE(fact(box, "FirstSeen"), QStringLiteral("2024-03-05 14:05:09"));
    QCOMPARE(fact(box, "Lines"), QStringLiteral("2 since 2024-03-05 14:05:09"));
    QCOMPARE(fact(box, "PortsProbed"), QStringLiteral("2"));
    QCOMPARE(fact(box, "ScanKind"), QStringLiteral("SYN, XMAS"));
    // Telnet is risky, XMAS a stealth probe.
    QCOMPARE(fact(box, "Danger"), QStringLiteral("3 elevated: SYN, XMAS; 2 ports; port 23 (Telnet)"));
    // The reverse name arrives without the box waiting for it.
    QTRY_VERIFY_WITH_TIMEOUT(fact(box, "ReverseName") != QStringLiteral("…"), 35000);

    for (const char *button : {"WhoisButton", "IpInfoButton", "HistoryButton"})
        QVERIFY(box->findChild<QPushButton *>(QLatin1String(button))->isEnabled());
    box->findChild<QPushButton *>(QStringLiteral("HistoryButton"))->click();
    auto *history = m_form->findChild<Statistics::HistoryWindow *>(QStringLiteral("HistoryWindow"));
    QVERIFY(history);
    QVERIFY(history->isVisible());
    QCOMPARE(history->windowTitle(), QStringLiteral("History of source 8.8.8.8"));
    // The history window is only closed once it has finished reading.
    QTRY_VERIFY(!history->isReading());
    history->close();
    box->close();
    // Waits until the closed box is no longer a child of the form, because openSourceInfo would
    // otherwise find the old box by name.
    QTRY_VERIFY(!m_form->findChild<QDialog *>(QStringLiteral("SourceInfo")));
}

// A line without SRC= is about its sender; a private address is named as
// such, and there is no page or history of a SRC= to open.
void TestLocation::sourceInfoOfAPrivateSender()
{
    receiveAndFocus("<13>Mar  5 14:05:08 192.168.1.1 dnsmasq: query");
    QDialog *box = openSourceInfo();
    QVERIFY(box);
    QCOMPARE(fact(box, "SourceAddress"), QStringLiteral("192.168.1.1"));
    QCOMPARE(fact(box, "Country"), QStringLiteral("private network"));
    QCOMPARE(fact(box, "Network"), QStringLiteral("192.168.0.0/16"));
    QCOMPARE(fact(box, "AutonomousSystem"), QStringLiteral("-"));
    QVERIFY(fact(box, "Lines").startsWith(QStringLiteral("none with this SRC= since")));
    for (const char *button : {"WhoisButton", "IpInfoButton", "HistoryButton"})
        QVERIFY(!box->findChild<QPushButton *>(QLatin1String(button))->isEnabled());
    box->close();

    // The old box must be gone before the next openSourceInfo, because a surviving box with the
    // same name would be found instead.
    QTRY_VERIFY(!m_form->findChild<QDialog *>(QStringLiteral("SourceInfo")));

    // A host name has no location.
    receiveAndFocus("<13>Mar  5 14:05:08 router dnsmasq: query");
    box = openSourceInfo();
    QCOMPARE(fact(box, "SourceAddress"), QStringLiteral("router"));
    QCOMPARE(fact(box, "Country"), QStringLiteral("not an address"));
}

// The compact view leads each line with its source's country, once asked
// for; the tick is kept in corvane.ini. The tooltip note names the source.
void TestLocation::compactCountryIsShownAndKept()
{
    const Geo::LocationDatabase database;
    receiveAndFocus(dropDatagram("192.168.1.20", 80));
    receiveAndFocus(dropDatagram("8.8.8.8", 80));
    const auto shown = [this](int row) {
        return list()->model()->index(row, 0).data().toString();
    };
    action("CompactView1")->setChecked(true);
    QVERIFY2(shown(0).startsWith(QStringLiteral("14:05:09 192.168.1.1")), qPrintable(shown(0)));
    action("CompactCountry1")->setChecked(true);
    QVERIFY2(shown(0).startsWith(QStringLiteral("private 14:05:09 192.168.1.1")), qPrintable(shown(0)));
    // From "Name (CC)", section after '(' gives "CC)", and chopped(1) removes the ')'. Without a
    // database, the column shows "?".
    const QString code = database.isAvailable()
                             ? expectedCountry(database, "8.8.8.8").section(u'(', 1).chopped(1)
                             : QStringLiteral("?");
    QVERIFY2(shown(1).startsWith(code.leftJustified(7) + QStringLiteral(" 14:05:09")), qPrintable(shown(1)));

    // A ToolTip help event at the centre of row 1 asks the viewport for that line's note, which
    // names source 8.8.8.8. When a database is present, the note also holds the first word of its
    // country name.
    const QRect row = list()->visualRect(list()->model()->index(1, 0));
    QHelpEvent help(QEvent::ToolTip, row.center(), list()->viewport()->mapToGlobal(row.center()));
    QCoreApplication::sendEvent(list()->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("Source 8.8.8.8: ")), qPrintable(QToolTip::text()));
    if (database.isAvailable())
        QVERIFY2(QToolTip::text().contains(expectedCountry(database, "8.8.8.8").section(u' ', 0, 0)),
                 qPrintable(QToolTip::text()));

    // The tick is written to corvane.ini when the form closes. Each createForm then reads it back:
    // ticked after the first close, unticked after the second.
    QVERIFY(m_form->close());
    QSettings ini(QDir(m_dir->path()).filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("List/CompactCountry")).toString(), QStringLiteral("true"));
    createForm();
    QVERIFY(action("CompactCountry1")->isChecked());
    action("CompactCountry1")->setChecked(false);
    QVERIFY(m_form->close());
    createForm();
    QVERIFY(!action("CompactCountry1")->isChecked());
}

// The shared string lets the copied callback hand the label text back to the test. The click is
// queued so that the about box's modal loop runs inside QTRY_VERIFY's event processing instead of
// blocking this call.
void TestLocation::aboutBoxNamesTheLocationData()
{
    const Geo::LocationDatabase database;
    auto seen = std::make_shared<QString>();
    ModalAnswer answer([seen](QWidget *box) {
        if (const auto *label = box->findChild<QLabel *>(QStringLiteral("locationData")))
            *seen = label->text();
        TestSupport::acceptModal(box);
    });
    QMetaObject::invokeMethod(m_form->findChild<QPushButton *>(QStringLiteral("Button2")),
                              &QPushButton::click, Qt::QueuedConnection);
    QTRY_VERIFY(answer.seen());
    QCOMPARE(*seen, database.isAvailable() ? QStringLiteral("Countries and networks from the ") +
                                                 Geo::locationDataText(database.createdAt()) + u'.'
                                           : database.unavailableText());
}

// QTEST_MAIN supplies main with Qt's own application object, unlike the history test.
QTEST_MAIN(TestLocation)
#include "tst_location.moc"
