// Window places kept in corvane.ini: the text read back, and a place on a
// screen that is gone brought back where it can be reached.
#include "window/parts/placement.h"

#include <QtTest>

using Window::Placement;

// Data-driven checks of Window::Placement::fromText and Window::ontoScreens; each *_data slot
// fills the rows that its matching slot then runs once each.
class TestPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromText_data();
    void fromText();
    void ontoScreens_data();
    void ontoScreens();
};

void TestPlacement::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRect>("normal");
    QTest::addColumn<bool>("maximized");
    // Four comma-separated numbers give x, y, width and height; a fifth field "maximized" sets the
    // flag.
    QTest::newRow("plain") << "120,80,900,600" << true << QRect(120, 80, 900, 600) << false;
    QTest::newRow("maximized") << "120,80,900,600,maximized" << true << QRect(120, 80, 900, 600) << true;
    // Blanks around fields are accepted, and a negative x is kept as it is, as for a screen lying
    // left of the first.
    QTest::newRow("blanks and negative place")
        << " -1920 , 10, 800,500 " << true << QRect(-1920, 10, 800, 500) << false;
    QTest::newRow("empty") << "" << false << QRect() << false;
    QTest::newRow("three numbers") << "1,2,3" << false << QRect() << false;
    QTest::newRow("not a number") << "1,2,3,x" << false << QRect() << false;
    QTest::newRow("other word") << "1,2,300,200,minimized" << false << QRect() << false;
    // A width of 0 makes the text invalid even though all four fields are numbers.
    QTest::newRow("no size") << "10,10,0,200" << false << QRect() << false;
}

void TestPlacement::fromText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto placement = Placement::fromText(text);
    QCOMPARE(placement.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QRect, normal);
    QFETCH(bool, maximized);
    QCOMPARE(placement->normal, normal);
    QCOMPARE(placement->maximized, maximized);
    // Round trip: the text() of a parsed placement parses back to the same normal rectangle; only
    // the rectangle is compared here.
    QCOMPARE(Placement::fromText(placement->text())->normal, normal);
}

void TestPlacement::ontoScreens_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    QTest::newRow("on the screen") << QRect(100, 100, 800, 600) << QList<QRect>{left}
                                   << QRect(100, 100, 800, 600);
    QTest::newRow("on the second screen")
        << QRect(2000, 50, 800, 600) << QList<QRect>{left, right} << QRect(2000, 50, 800, 600);
    // The rectangle touches no remaining screen, so it is centred on the first: x = (1920 - 800) /
    // 2 = 560, y = (1080 - 600) / 2 = 240.
    QTest::newRow("second screen gone: centred on the first")
        << QRect(2000, 50, 800, 600) << QList<QRect>{left} << QRect(560, 240, 800, 600);
    // The top edge at -400 is above the screen, so the window is centred as in the row above,
    // although most of it would be visible.
    QTest::newRow("title bar above the screen")
        << QRect(100, -400, 800, 600) << QList<QRect>{left} << QRect(560, 240, 800, 600);
    // 2500 x 1400 is larger than 1920 x 1080, so the size is cut to the screen's and the result
    // fills it from 0,0.
    QTest::newRow("larger than the screen left: shrunk")
        << QRect(3000, 0, 2500, 1400) << QList<QRect>{left} << QRect(0, 0, 1920, 1080);
    // The window runs past x = 1920, but its top edge lies on the screen, so it is left unchanged.
    QTest::newRow("partly off the right edge, title bar reachable")
        << QRect(1800, 100, 800, 600) << QList<QRect>{left} << QRect(1800, 100, 800, 600);
}

void TestPlacement::ontoScreens()
{
    QFETCH(QRect, rect);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(Window::ontoScreens(rect, screens), expected);
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
