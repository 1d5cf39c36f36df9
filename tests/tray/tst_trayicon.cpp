// The tray icon's rules, with a recording backend in place of the system's
// notification area: pictures, hint, balloons, clicks and minimise-to-tray.
#include "tray/trayicon.h"

#include <QDialog>
#include <QSignalSpy>
#include <QStyleHints>
#include <QWidget>
#include <QtTest>

using Tray::BalloonKind;
using Tray::CoolTrayIcon;

namespace {

// Remembers what the tray icon handed to the system.
class RecordingBackend : public Tray::TrayBackend
{
public:
    // One recorded showMessage call, with the arguments as the tray icon passed them.
    struct Balloon
    {
        QString title;
        QString text;
        BalloonKind kind;
        int milliseconds;
    };

    // What isSystemTrayAvailable reports. Tests set it to false to act as a desktop without a
    // notification area.
    bool available = true;
    QIcon icon;
    QString toolTip;
    // The menu last handed over. It is only pointed to, not owned.
    QMenu *menu = nullptr;
    // The last value passed to setVisible, which tells whether the system would show the icon.
    bool visible = false;
    // Every balloon in call order. A replaced balloon stays in the list, so its count shows how
    // many calls were made.
    QList<Balloon> balloons;

    bool isSystemTrayAvailable() const override { return available; }
    void setIcon(const QIcon &picture) override { icon = picture; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setContextMenu(QMenu *popup) override { menu = popup; }
    void setVisible(bool shown) override { visible = shown; }
    void showMessage(const QString &title, const QString &text, BalloonKind kind, int milliseconds) override
    {
        balloons.append({title, text, kind, milliseconds});
    }

    // Emits the backend's activated signal as the system would on a click, so the tray icon's
    // handling runs at once, inside the call.
    void activate(QSystemTrayIcon::ActivationReason reason) { Q_EMIT activated(reason); }
};

// A solid 16×16 icon. Each call makes a new icon with its own cacheKey, so a test can tell which
// picture reached the backend.
QIcon coloured(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void iconIndexTakesTheLastPictureAtMost_data();
    void iconIndexTakesTheLastPictureAtMost();
    void hintShowsFirst127Characters();
    void balloonIsRefusedWhileIconIsAbsent();
    void balloonCutsTitleAndText();
    void balloonText_data();
    void balloonText();
    void newBalloonReplacesTheShowingOne();
    void clicks_data();
    void clicks();
    void clickOnFreshIconCounts();
    void separateClicksCount();
    void minimiseMovesWindowToTray();
    void clickBringsWindowBack();
    void minimiseWithModalBoxKeepsWindow();
    void withoutTrayMinimiseOnlyMinimises();

private:
    RecordingBackend *m_backend = nullptr;
    CoolTrayIcon *m_tray = nullptr;
};

void TestTrayIcon::init()
{
    // The tray takes the backend as a unique_ptr. m_backend keeps a plain pointer to it, used only
    // until cleanup deletes the tray.
    auto backend = std::make_unique<RecordingBackend>();
    m_backend = backend.get();
    m_tray = new CoolTrayIcon(std::move(backend));
}

void TestTrayIcon::cleanup()
{
    // The tray owns the backend, so deleting the tray ends the backend's life too, and m_backend
    // is cleared with it.
    delete m_tray;
    m_tray = nullptr;
    m_backend = nullptr;
}

void TestTrayIcon::iconIndexTakesTheLastPictureAtMost_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("taken");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 1 << 1;
    // An index past the end takes the last picture: asking for 5 of two pictures gives index 1.
    QTest::newRow("past the end") << 5 << 1;
}

void TestTrayIcon::iconIndexTakesTheLastPictureAtMost()
{
    QFETCH(int, requested);
    QFETCH(int, taken);
    const QList<QIcon> pictures = {coloured(Qt::green), coloured(Qt::red)};
    m_tray->setIconList(pictures);
    m_tray->setIconIndex(requested);
    QCOMPARE(m_tray->iconIndex(), taken);
    // Equal cache keys show that the backend got exactly the chosen picture.
    QCOMPARE(m_backend->icon.cacheKey(), pictures.at(taken).cacheKey());
}

void TestTrayIcon::hintShowsFirst127Characters()
{
    // 23 characters of text, including the CR LF, then 150 nines, for 173 in all.
    const QString hint = QStringLiteral("Entries: 12 \r\nYour IP: ") + QString(150, u'9');
    m_tray->setHint(hint);
    QCOMPARE(m_tray->hint(), hint);
    // hint() keeps the full text, while the tooltip gets only the first 127 characters, with the
    // CR LF left as it is.
    QCOMPARE(m_backend->toolTip, hint.left(127));
    m_tray->setHint(QString());
    QCOMPARE(m_backend->toolTip, QString());
}

void TestTrayIcon::balloonIsRefusedWhileIconIsAbsent()
{
    // Refused before the icon has been made visible. It is also refused after setIconVisible(true)
    // while the system reports no tray, and neither attempt reaches the backend.
    QVERIFY(!m_tray->ShowBalloon("Corvane hint", "text", BalloonKind::Information, 10));
    m_backend->available = false;
    m_tray->setIconVisible(true);
    QVERIFY(!m_tray->ShowBalloon("Corvane hint", "text", BalloonKind::Information, 10));
    QVERIFY(m_backend->balloons.isEmpty());
}

void TestTrayIcon::balloonCutsTitleAndText()
{
    m_tray->setIconVisible(true);
    const QByteArray line = QByteArray(300, 'L');
    // The title of 80 characters is cut to 63. The text is 29 characters up to and including the
    // CR, then 300 L's. The CR becomes a line feed, and the whole is cut to 255 characters,
    // leaving 226 L's.
    QVERIFY(m_tray->ShowBalloon(QByteArray(80, 'T'), "New message from your router\r" + line,
                                BalloonKind::Warning, 10));
    QCOMPARE(m_backend->balloons.size(), 1);
    const RecordingBackend::Balloon balloon = m_backend->balloons.first();
    QCOMPARE(balloon.title, QString(63, u'T'));
    QCOMPARE(balloon.text, QStringLiteral("New message from your router\n") + QString(255 - 29, u'L'));
    QCOMPARE(balloon.kind, BalloonKind::Warning);
    // The last argument counts seconds: 10 reaches the backend as 10000 milliseconds.
    QCOMPARE(balloon.milliseconds, 10000);
}

void TestTrayIcon::balloonText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    // A byte sequence that is not valid UTF-8 is read as Latin-1.
    QTest::newRow("latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
    // CR LF, a lone LF and a lone CR each become a single line feed.
    QTest::newRow("line breaks") << QByteArray("a\r\nb\nc\rd") << QStringLiteral("a\nb\nc\nd");
    // A tab is shown as its control-picture symbol.
    QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\u2409b");
    // Markup is passed on as it is, with nothing escaped.
    QTest::newRow("markup") << QByteArray("<b>DROP</b> &amp; <!--")
                            << QStringLiteral("<b>DROP</b> &amp; <!--");
    // 254 x's and a two-byte é make 256 bytes. Cutting to 255 would split the é, so the part
    // character is dropped rather than read as Latin-1.
    QTest::newRow("utf-8 cut inside a character") << QByteArray(254, 'x') + "\xc3\xa9" << QString(254, u'x');
}

void TestTrayIcon::balloonText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    m_tray->setIconVisible(true);
    QVERIFY(m_tray->ShowBalloon("title", text, BalloonKind::None, 1));
    QCOMPARE(m_backend->balloons.last().text, shown);
}

void TestTrayIcon::newBalloonReplacesTheShowingOne()
{
    m_tray->setIconVisible(true);
    QVERIFY(m_tray->ShowBalloon("Corvane hint", "first", BalloonKind::Information, 10));
    // A second balloon is passed on at once as a new call, with its own kind. It does not wait for
    // the first one to close.
    QVERIFY(m_tray->ShowBalloon("Corvane hint", "second", BalloonKind::OwnPicture, 10));
    QCOMPARE(m_backend->balloons.size(), 2);
    QCOMPARE(m_backend->balloons.last().text, QStringLiteral("second"));
    QCOMPARE(m_backend->balloons.last().kind, BalloonKind::OwnPicture);
}

void TestTrayIcon::clicks_data()
{
    QTest::addColumn<QList<QSystemTrayIcon::ActivationReason>>("reasons");
    QTest::addColumn<int>("clicks");
    using Reasons = QList<QSystemTrayIcon::ActivationReason>;
    QTest::newRow("click") << Reasons{QSystemTrayIcon::Trigger} << 1;
    // Systems report a double-click either as a trigger and a double-click, or as two triggers.
    // Both forms count as one click.
    QTest::newRow("double-click as trigger and double")
        << Reasons{QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick} << 1;
    QTest::newRow("double-click as two triggers")
        << Reasons{QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger} << 1;
    // Only the left button counts. The context and middle buttons emit no click.
    QTest::newRow("right button") << Reasons{QSystemTrayIcon::Context} << 0;
    QTest::newRow("middle button") << Reasons{QSystemTrayIcon::MiddleClick} << 0;
}

void TestTrayIcon::clicks()
{
    QFETCH(QList<QSystemTrayIcon::ActivationReason>, reasons);
    QFETCH(int, clicks);
    QSignalSpy clicked(m_tray, &CoolTrayIcon::click);
    for (QSystemTrayIcon::ActivationReason reason : reasons)
        m_backend->activate(reason);
    QCOMPARE(clicked.count(), clicks);
}

void TestTrayIcon::clickOnFreshIconCounts()
{
    QSignalSpy clicked(m_tray, &CoolTrayIcon::click);
    // Hiding and showing the icon resets the double-click tracking. Without that, the second
    // trigger, well within the double-click interval, would be taken as the second half of a
    // double-click.
    m_tray->setIconVisible(true);
    m_backend->activate(QSystemTrayIcon::Trigger);
    m_tray->setIconVisible(false);
    m_tray->setIconVisible(true);
    m_backend->activate(QSystemTrayIcon::Trigger);
    QCOMPARE(clicked.count(), 2);
}

void TestTrayIcon::separateClicksCount()
{
    QStyleHints *hints = QGuiApplication::styleHints();
    const auto restoreInterval = qScopeGuard([hints, interval = hints->mouseDoubleClickInterval()] {
        hints->setMouseDoubleClickInterval(interval);
    });
    // With an interval of 0, two triggers in a row never form a double-click. The scope guard puts
    // back the system's interval for later tests.
    hints->setMouseDoubleClickInterval(0);
    QSignalSpy clicked(m_tray, &CoolTrayIcon::click);
    m_backend->activate(QSystemTrayIcon::Trigger);
    m_backend->activate(QSystemTrayIcon::Trigger);
    QCOMPARE(clicked.count(), 2);
}

void TestTrayIcon::minimiseMovesWindowToTray()
{
    QWidget window;
    // With a main window attached, minimising it hides the window and shows the icon.
    m_tray->attachMainWindow(&window);
    QSignalSpy shown(m_tray, &CoolTrayIcon::iconShown);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.showMinimized();
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(m_tray->iconVisible());
    QVERIFY(m_backend->visible);
    // iconShown fires once for the single minimise.
    QCOMPARE(shown.count(), 1);
    // The icon is now visible, so a balloon is accepted.
    QVERIFY(m_tray->ShowBalloon("Corvane hint", "text", BalloonKind::Information, 10));
}

// A modal box blocks the icon's clicks: the window is not hidden in the tray
// while one is open, and the box stays in front.
void TestTrayIcon::minimiseWithModalBoxKeepsWindow()
{
    QWidget window;
    m_tray->attachMainWindow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QDialog box(&window);
    box.open();
    QTRY_COMPARE(QApplication::activeModalWidget(), &box);

    window.showMinimized();
    // The minimise is undone: the window comes back and stays visible, and the icon stays hidden.
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QVERIFY(box.isVisible());
    QVERIFY(!m_tray->iconVisible());

    // Once the box is closed, minimising goes to the tray again.
    box.accept();
    window.showMinimized();
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(m_tray->iconVisible());
}

// The form's click handler: bring the window back and flip the icon.
void TestTrayIcon::clickBringsWindowBack()
{
    QWidget window;
    m_tray->attachMainWindow(&window);
    // Each click restores the window and flips the icon's visibility. Since the minimise made the
    // icon visible, the click hides it again.
    connect(m_tray, &CoolTrayIcon::click, m_tray, [this] {
        m_tray->ShowMainWindow();
        m_tray->setIconVisible(!m_tray->iconVisible());
    });
    QStyleHints *hints = QGuiApplication::styleHints();
    const auto restoreInterval = qScopeGuard([hints, interval = hints->mouseDoubleClickInterval()] {
        hints->setMouseDoubleClickInterval(interval);
    });
    // An interval of 0 keeps each round's trigger from being taken as the second half of the
    // previous round's double-click.
    hints->setMouseDoubleClickInterval(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Three rounds show that minimise and click keep working in turn, not just the first time.
    for (int round = 0; round < 3; ++round) {
        window.showMinimized();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(m_backend->visible);
        m_backend->activate(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(!m_backend->visible);
    }
}

void TestTrayIcon::withoutTrayMinimiseOnlyMinimises()
{
    m_backend->available = false;
    QWidget window;
    m_tray->attachMainWindow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    // Lets any queued handling of the minimise run before the window's state is checked.
    QCoreApplication::processEvents();
    // Without a tray the window is only minimised: it stays visible, and neither the tray nor the
    // backend shows the icon.
    QVERIFY(window.isVisible());
    QVERIFY(window.isMinimized());
    QVERIFY(!m_tray->iconVisible());
    QVERIFY(!m_backend->visible);
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
