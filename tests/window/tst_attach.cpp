// The window attached to a run without a window that holds the port: it finds
// that run's feed, shows its lines and status, and when the run is restarted
// reconnects and tells how many lines it missed meanwhile.
#include "app/feedplaces.h"
#include "app/windowlessrun.h"
#include "commands/errorbox.h"
#include "common/workerwait.h"
#include "engine/alerthistory.h"
#include "engine/alerts.h"
#include "engine/core.h"
#include "engine/livefeed.h"
#include "feed/client/feedclient.h"
#include "feed/sockets/feedpath.h"
#include "pinnedform.h"
#include "syslog/listening/listener.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/statusstrip.h"

#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;

class TestAttach : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void attachesOnlyWhileTheRunHoldsThePort();
    void showsTheLinesAndReconnectsTellingTheGap();
    void aFeedThatCannotBeServedIsShownAndReceptionGoesOn();
    void theWindowServesItsOwnLines();
    void theServiceAlertsGoIntoTheHistory();

private:
    // A run without a window in its own directory, serving its feed at the
    // user's default place; `backfillLines` keeps the back-fill short.
    std::unique_ptr<App::WindowlessRun> startRun(qsizetype backfillLines = 100'000);
    // Sends each datagram and waits until `run` has received it: one batch each.
    void receive(App::WindowlessRun *run, const QList<QByteArray> &datagrams);
    QString feedPath() const { return m_dir->filePath(u"runtime/corvane/feed"_s); }
    QString notice(Window::StatusStrip::Topic topic) const;
    // The files "Open day" offers (the dialog is cancelled); its box's text when it has none.
    QStringList offeredDays();
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    quint16 m_port = 0;
};

void TestAttach::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkpath(u"service"_s));
    QVERIFY(QDir(m_dir->path()).mkpath(u"window"_s));
    QVERIFY(QDir(m_dir->path()).mkpath(u"runtime"_s));
    m_port = TestSupport::freeUdpPort();
}

void TestAttach::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

std::unique_ptr<App::WindowlessRun> TestAttach::startRun(qsizetype backfillLines)
{
    Engine::Environment environment = TestSupport::pinnedEnvironment(m_dir->filePath(u"service"_s), m_port);
    environment.feed = App::servedFeed(QString(), {QString(), m_dir->filePath(u"runtime"_s)});
    environment.feedOptions.program = u"Corvane 1.5"_s;
    environment.feedOptions.backfillLines = backfillLines;
    auto run = std::make_unique<App::WindowlessRun>(environment);
    if (!run->start())
        return nullptr;
    return run;
}

void TestAttach::receive(App::WindowlessRun *run, const QList<QByteArray> &datagrams)
{
    QSignalSpy received(run->engine(), &Engine::Core::linesReceived);
    for (const QByteArray &datagram : datagrams) {
        const qsizetype before = received.size();
        TestSupport::sendDatagram(m_port, datagram);
        QTRY_COMPARE(received.size(), before + 1);
    }
}

QString TestAttach::notice(Window::StatusStrip::Topic topic) const
{
    return m_form->findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"))->notice(topic);
}

QStringList TestAttach::offeredDays()
{
    QStringList offered;
    TestSupport::ModalAnswer answer([&](QWidget *modal) {
        if (auto *days = modal->findChild<QComboBox *>()) {
            for (int i = 0; i < days->count(); ++i)
                offered.append(days->itemText(i).section(u'(', 1).chopped(1));
        } else {
            offered.append(TestSupport::modalText(modal));
        }
        TestSupport::rejectModal(modal);
    });
    QMetaObject::invokeMethod(m_form->findChild<QAction *>(QStringLiteral("OpenDay1")), &QAction::trigger,
                              Qt::QueuedConnection);
    if (!QTest::qWaitFor([&] { return answer.seen(); }))
        return {u"<no dialog>"_s};
    return offered;
}

// The probe waits for a hello on a worker thread, as a window started apart
// from the run would; the run here serves from this test's event loop.
void TestAttach::attachesOnlyWhileTheRunHoldsThePort()
{
    if (QFileInfo::exists(Feed::serviceFeedPath()))
        QSKIP("A service's feed is here: the usual places are not this test's alone.");
    const auto portHeld = [this] {
        return App::udpPortHeld(m_port);
    };
    const auto choice = [&](const App::CommandLine &commandLine, const QString &userRuntimeDirectory) {
        const App::RuntimeDirectories directories{QString(), userRuntimeDirectory};
        return *Util::runOnWorker<std::optional<QString>>(
            [=] { return App::feedToAttach(commandLine, directories, portHeld); });
    };
    const QString runtime = m_dir->filePath(u"runtime"_s);
    QCOMPARE(choice(App::CommandLine{}, runtime), std::nullopt);

    auto run = startRun();
    QVERIFY(run);
    QVERIFY(portHeld());
    QCOMPARE(choice(App::CommandLine{}, runtime), std::optional(feedPath()));
    // Holding the port without a feed is no reason to attach.
    QCOMPARE(choice(App::CommandLine{}, m_dir->filePath(u"window"_s)), std::nullopt);

    // --attach names the feed whatever holds the port.
    App::CommandLine attach;
    attach.attach = true;
    attach.attachPath = u"/elsewhere/feed"_s;
    QCOMPARE(choice(attach, runtime), std::optional(u"/elsewhere/feed"_s));
}

void TestAttach::showsTheLinesAndReconnectsTellingTheGap()
{
    using Topic = Window::StatusStrip::Topic;
    auto run = startRun(3);
    QVERIFY(run);
    receive(run.get(), {"<13>one", "<13>two"});

    m_form = std::make_unique<Window::TForm1>(
        TestSupport::pinnedEnvironment(m_dir->filePath(u"window"_s), TestSupport::freeUdpPort()));
    m_form->attachTo(feedPath(), std::chrono::seconds(2));
    QVERIFY(m_form->windowTitle().contains(feedPath()));
    QTRY_COMPARE(list()->lineCount(), 2);
    QVERIFY(list()->lineAt(1).endsWith("<13>two"));
    QTRY_VERIFY2(notice(Topic::Feed).startsWith(u"Attached to Corvane 1.5"_s),
                 qPrintable(notice(Topic::Feed)));
    QTRY_VERIFY2(notice(Topic::Receiving).startsWith(u"The service receives"_s),
                 qPrintable(notice(Topic::Receiving)));

    receive(run.get(), {"<13>three"});
    QTRY_COMPARE(list()->lineCount(), 3);
    QVERIFY(list()->lineAt(2).endsWith("<13>three"));
    // The window binds nothing of its own.
    QVERIFY(!m_form->engine()->listener()->isActive());
    // "Open day" offers the run's daily files, not the window's (it has none).
    QCOMPARE(offeredDays(), QStringList{u"syslog_5_3_24.txt"_s});

    run.reset();
    QTRY_VERIFY2(notice(Topic::Feed).startsWith(u"The service has gone"_s), qPrintable(notice(Topic::Feed)));

    // The new run reads the three lines from the daily file; of the six after
    // them its back-fill keeps the newest three, so the window misses some.
    run = startRun(3);
    QVERIFY(run);
    receive(run.get(), {"<13>four", "<13>five", "<13>six", "<13>seven", "<13>eight", "<13>nine"});
    QTRY_VERIFY2(notice(Topic::Feed).startsWith(u"Attached again"_s), qPrintable(notice(Topic::Feed)));
    const auto gap =
        QRegularExpression(u"; (\\d+) lines? missed while it was away"_s).match(notice(Topic::Feed));
    QVERIFY2(gap.hasMatch(), qPrintable(notice(Topic::Feed)));
    const int missed = gap.captured(1).toInt();
    QVERIFY(missed >= 1);
    QTRY_COMPARE(list()->lineCount(), 9 - missed);
    QVERIFY(list()->lineAt(list()->lineCount() - 1).endsWith("<13>nine"));
    QVERIFY(list()->lineAt(2).endsWith("<13>three"));

    // Live lines follow again.
    receive(run.get(), {"<13>ten"});
    QTRY_COMPARE(list()->lineCount(), 10 - missed);
}

void TestAttach::aFeedThatCannotBeServedIsShownAndReceptionGoesOn()
{
    auto run = startRun();
    QVERIFY(run);
    Engine::Environment environment =
        TestSupport::pinnedEnvironment(m_dir->filePath(u"window"_s), TestSupport::freeUdpPort());
    environment.feed = Feed::FeedLocation{feedPath(), false};
    m_form = std::make_unique<Window::TForm1>(environment);
    m_form->FormCreate();
    QVERIFY(m_form->engine()->listener()->isActive());
    const QString notice = this->notice(Window::StatusStrip::Topic::Feed);
    QVERIFY2(notice.startsWith(u"Cannot serve the live feed at \"%1\"."_s.arg(feedPath())),
             qPrintable(notice));
    // The other run's feed still serves.
    QCOMPARE(run->engine()->liveFeed()->server()->path(), feedPath());
}

// The window that receives serves its feed like the run without a window.
void TestAttach::theWindowServesItsOwnLines()
{
    const quint16 port = TestSupport::freeUdpPort();
    Engine::Environment environment = TestSupport::pinnedEnvironment(m_dir->filePath(u"window"_s), port);
    environment.feed = Feed::FeedLocation{feedPath(), false};
    m_form = std::make_unique<Window::TForm1>(environment);
    m_form->FormCreate();
    Feed::FeedClient reader(feedPath());
    QSignalSpy attached(&reader, &Feed::FeedClient::attached);
    QSignalSpy lines(&reader, &Feed::FeedClient::linesReceived);
    QSignalSpy status(&reader, &Feed::FeedClient::statusReceived);
    reader.start();
    QTRY_COMPARE(attached.size(), 1);
    QTRY_VERIFY(!status.isEmpty());
    QVERIFY(status.constLast().at(0).value<Feed::Status>().receiving);

    TestSupport::sendDatagram(port, "<13>from the window's own port");
    QTRY_COMPARE(lines.size(), 1);
    QCOMPARE(lines.constFirst().at(0).value<QList<QByteArray>>(), QList<QByteArray>{list()->lineAt(0)});
    QCOMPARE(lines.constFirst().at(1).toLongLong(), 1);
}

// The service's alerts reach the attached window's history, a scan that
// goes on growing its one entry there as in the service's own.
void TestAttach::theServiceAlertsGoIntoTheHistory()
{
    auto run = startRun();
    QVERIFY(run);
    m_form = std::make_unique<Window::TForm1>(
        TestSupport::pinnedEnvironment(m_dir->filePath(u"window"_s), TestSupport::freeUdpPort()));
    m_form->attachTo(feedPath(), std::chrono::seconds(2));
    QTRY_VERIFY2(notice(Window::StatusStrip::Topic::Feed).startsWith(u"Attached to Corvane 1.5"_s),
                 qPrintable(notice(Window::StatusStrip::Topic::Feed)));

    const auto scanLines = [](int firstPort) {
        QList<QByteArray> lines;
        for (int port = firstPort; port < firstPort + 10; ++port)
            lines +=
                "DROP IN=ppp0 SRC=203.0.113.9 DST=192.0.2.1 PROTO=TCP DPT=" + QByteArray::number(port) + ' ';
        return lines;
    };
    run->engine()->alerts()->linesReceived(scanLines(1));
    run->engine()->alerts()->linesReceived(scanLines(11));

    const Engine::AlertHistory *shown = m_form->engine()->alertHistory();
    QTRY_COMPARE(shown->size(), 1);
    QTRY_COMPARE(shown->at(0).alert.ports, 20);
    QCOMPARE(shown->at(0).alert.text, QByteArray("Port scan from 203.0.113.9 (20 ports)"));
    QCOMPARE(shown->size(), 1);
    QCOMPARE(run->engine()->alertHistory()->at(0).alert.ports, 20);
    QCOMPARE(notice(Window::StatusStrip::Topic::Alerts), u"1 alert"_s);
}

int main(int argc, char **argv)
{
    Commands::CorvaneApplication application(argc, argv);
    TestAttach test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_attach.moc"
