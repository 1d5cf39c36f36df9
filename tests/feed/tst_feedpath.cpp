// Where the feed's socket lies, for the service, a user's run and a window.
#include "feed/feedpath.h"

#include <QtTest>

using namespace Feed;

class TestFeedPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultLocation_data();
    void defaultLocation();
    void attachOrder();
};

void TestFeedPath::defaultLocation_data()
{
    // Each row gives the two directory strings handed to defaultFeedLocation and the socket path
    // and sharing it should yield.
    QTest::addColumn<QString>("runtimeDirectory");
    QTest::addColumn<QString>("userRuntimeDirectory");
    QTest::addColumn<QString>("path"); // empty: no feed
    QTest::addColumn<bool>("shared");
    const QString user = QStringLiteral("/run/user/1000");
    // When the service's runtime directory is set, it wins, even with a user directory beside it
    // (next row), and the socket there is shared with the group.
    QTest::newRow("the service") << QStringLiteral("/run/corvane") << QString()
                                 << QStringLiteral("/run/corvane/feed") << true;
    QTest::newRow("the service, user directory set as well")
        << QStringLiteral("/run/corvane") << user << QStringLiteral("/run/corvane/feed") << true;
    // From a colon-separated list only the first entry is used: "/run/corvane:/run/other" yields
    // "/run/corvane/feed".
    QTest::newRow("several runtime directories") << QStringLiteral("/run/corvane:/run/other") << QString()
                                                 << QStringLiteral("/run/corvane/feed") << true;
    QTest::newRow("a user's run") << QString() << user << QStringLiteral("/run/user/1000/corvane/feed")
                                  << false;
    // The trailing slash is not doubled: "/run/user/1000/" gives "/run/user/1000/corvane/feed".
    QTest::newRow("trailing slash") << QString() << QStringLiteral("/run/user/1000/")
                                    << QStringLiteral("/run/user/1000/corvane/feed") << false;
    // Relative values count as unset, so with both relative there is no location at all.
    QTest::newRow("relative directories are ignored")
        << QStringLiteral("run/corvane") << QStringLiteral("tmp") << QString() << false;
    QTest::newRow("neither") << QString() << QString() << QString() << false;
}

void TestFeedPath::defaultLocation()
{
    QFETCH(QString, runtimeDirectory);
    QFETCH(QString, userRuntimeDirectory);
    QFETCH(QString, path);
    QFETCH(bool, shared);
    const auto location = defaultFeedLocation(runtimeDirectory, userRuntimeDirectory);
    // A location exists exactly when the row expects a non-empty path; its fields are compared
    // only then.
    QCOMPARE(location.has_value(), !path.isEmpty());
    if (location) {
        QCOMPARE(location->path, path);
        QCOMPARE(location->sharedWithGroup, shared);
    }
}

void TestFeedPath::attachOrder()
{
    // The service's socket is tried first, then the one in the user's run; without a user
    // directory only the service's is left.
    QCOMPARE(
        attachCandidates(QStringLiteral("/run/user/1000")),
        QStringList({QStringLiteral("/run/corvane/feed"), QStringLiteral("/run/user/1000/corvane/feed")}));
    QCOMPARE(attachCandidates(QString()), QStringList{QStringLiteral("/run/corvane/feed")});
}

QTEST_APPLESS_MAIN(TestFeedPath)
#include "tst_feedpath.moc"
