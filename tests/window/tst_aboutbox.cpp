// The About box: its texts, the expander both ways, the same texts at every
// opening, the OK button and the footer link to the home page.
#include "window/parts/aboutbox.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Window::AboutBox;

// Receives the addresses that QDesktopServices would hand to the browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Each address handed to the recorder, in arrival order. The test compares the whole list, so
    // a second open or a stray one also fails it.
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices::setUrlHandler calls this by its name "open", so it must stay a slot that
    // takes a const QUrl reference.
    void open(const QUrl &url) { opened.append(url); }
};

class TestAboutBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsItsTexts();
    void expanderRelabelsBothWays();
    void sameTextsAtEveryOpening();
    void okClosesTheModalBox();
    void footerLinkOpensHomePage();

private:
    // Children are found by object name, so a renamed child makes these helpers return null.
    static QToolButton *expander(AboutBox &box)
    {
        return box.findChild<QToolButton *>(QStringLiteral("expander"));
    }
    static QLabel *label(AboutBox &box, const char *name)
    {
        return box.findChild<QLabel *>(QLatin1String(name));
    }
};

void TestAboutBox::showsItsTexts()
{
    AboutBox box;
    box.show();
    // Waiting until the window is exposed lets the first showing finish, so the visibility and
    // geometry checks below see the settled box.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(box.isModal());
    QCOMPARE(label(box, "mainInstruction")->text(), QStringLiteral("Corvane version 1.5"));
    QCOMPARE(expander(box)->text(), QStringLiteral("Click to see more"));
    QLabel *information = label(box, "expandedInformation");
    QVERIFY(!information->isVisible());
    QVERIFY(information->text().contains(QStringLiteral("port.csv")));
    QVERIFY(information->text().endsWith(QStringLiteral("https://corvane.example/")));
    QVERIFY(label(box, "footerLink")->text().contains(QStringLiteral("The Corvane developers")));

    const QList<QAbstractButton *> buttons =
        box.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons();
    QCOMPARE(buttons.size(), 1);
    auto *ok = qobject_cast<QPushButton *>(buttons.first());
    // The ampersands are stripped because the button's text may carry a mnemonic marker before a
    // letter.
    QCOMPARE(ok->text().remove(u'&'), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());

    // Centred before the first showing, when the frame's width is not known yet.
    const QPoint offCentre = box.frameGeometry().center() - box.screen()->availableGeometry().center();
    // A tolerance of 4 pixels on each axis allows for rounding between the two centres. On failure
    // the message prints the offset, for example "3, -2".
    QVERIFY2(qAbs(offCentre.x()) <= 4 && qAbs(offCentre.y()) <= 4,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestAboutBox::expanderRelabelsBothWays()
{
    AboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel *information = label(box, "expandedInformation");

    // Each click toggles the expander: its label switches and the information label is shown or
    // hidden with it.
    QTest::mouseClick(expander(box), Qt::LeftButton);
    QCOMPARE(expander(box)->text(), QStringLiteral("Visit my Homepage"));
    QVERIFY(information->isVisible());

    QTest::mouseClick(expander(box), Qt::LeftButton);
    QCOMPARE(expander(box)->text(), QStringLiteral("Click to see more"));
    QVERIFY(!information->isVisible());
}

void TestAboutBox::sameTextsAtEveryOpening()
{
    AboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QString firstInformation = label(box, "expandedInformation")->text();
    QTest::mouseClick(expander(box), Qt::LeftButton);
    // accept() hides the box without destroying it, so the second show reuses the same widgets.
    // The checks that follow prove that the expanded state was reset and that the information text
    // did not change.
    box.accept();
    QVERIFY(!box.isVisible());

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("Corvane"));
    QCOMPARE(label(box, "mainInstruction")->text(), QStringLiteral("Corvane version 1.5"));
    QCOMPARE(expander(box)->text(), QStringLiteral("Click to see more"));
    QVERIFY(!expander(box)->isChecked());
    QVERIFY(!label(box, "expandedInformation")->isVisible());
    QCOMPARE(label(box, "expandedInformation")->text(), firstInformation);
}

void TestAboutBox::okClosesTheModalBox()
{
    AboutBox box;
    // A zero-delay timer fires only once exec() is running its own event loop, so the click
    // reaches the box while it is modal.
    QTimer::singleShot(0, &box, [&box] {
        QDialogButtonBox *buttons = box.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(box.exec(), int(QDialog::Accepted));
}

void TestAboutBox::footerLinkOpensHomePage()
{
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    AboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel *footer = label(box, "footerLink");
    // The click lands three average character widths in and halfway down, at the start of the
    // footer text where the link sits.
    QTest::mouseClick(footer, Qt::LeftButton, {},
                      QPoint(footer->fontMetrics().averageCharWidth() * 3, footer->height() / 2));
    // The handler is removed before comparing because a failing QCOMPARE returns at once, and the
    // recorder it points to would then be destroyed while still registered.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://corvane.example/"))});
    // Following the link leaves the box open.
    QVERIFY(box.isVisible());
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
