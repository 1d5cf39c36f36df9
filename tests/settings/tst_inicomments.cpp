// corvane.ini as the program reads and writes it: comments written by hand
// survive the program writing it (each before the header or key it stood
// before, the rest at the end), and every read sees the file as it is now.
#include "settings/inicomments.h"
#include "settings/inisettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestIniComments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commentsKeepTheirPlaces_data();
    void commentsKeepTheirPlaces();
    void savedSettingsKeepCommentsAndUnknownKeys();
    void aRewriteOfTheSameSizeIsReadAgain();
};

void TestIniComments::commentsKeepTheirPlaces_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("composed");
    QTest::addColumn<QByteArray>("merged");

    const QByteArray composed = "[General]\nAllowedSenders=10.0.0.1\nKeepDays=30\n\n[List]\nColours=false\n";
    QTest::newRow("none") << QByteArray("[General]\nKeepDays=7\n") << composed << composed;
    QTest::newRow("before the first header")
        << QByteArray("; written by hand\n[General]\nKeepDays=7\n") << composed
        << QByteArray("; written by "
                      "hand\n[General]\nAllowedSenders=10.0.0.1\nKeepDays=30\n\n[List]\nColours=false\n");
    QTest::newRow("before keys, either sign, indented, blank line between")
        << QByteArray("[General]\n# a month\n\n  ; at most\nKeepDays=7\n[List]\n; grey\nColours=false\n")
        << composed
        << QByteArray(
               "[General]\nAllowedSenders=10.0.0.1\n# a month\n  ; at most\nKeepDays=30\n\n[List]\n; grey\n"
               "Colours=false\n");
    QTest::newRow("key before any header lies in [General]")
        << QByteArray("; the router\nAllowedSenders=10.0.0.1\n") << composed
        << QByteArray(
               "[General]\n; the router\nAllowedSenders=10.0.0.1\nKeepDays=30\n\n[List]\nColours=false\n");
    QTest::newRow("at the end, and before a key not written again")
        << QByteArray("[General]\n; gone\nOld=1\n; the end\n") << composed
        << composed + "; gone\n; the end\n";
    QTest::newRow("CR LF read, the composed line ends kept")
        << QByteArray("[General]\r\n; a month\r\nKeepDays=7\r\n") << composed
        << QByteArray(
               "[General]\nAllowedSenders=10.0.0.1\n; a month\nKeepDays=30\n\n[List]\nColours=false\n");
}

void TestIniComments::commentsKeepTheirPlaces()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, composed);
    QFETCH(QByteArray, merged);
    QCOMPARE(Settings::keepComments(previous, composed), merged);
}

void TestIniComments::savedSettingsKeepCommentsAndUnknownKeys()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("corvane.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("; only the router\n[General]\nAllowedSenders=192.168.1.1\nMyOwnKey=kept\n");
    file.close();

    Settings::IniSettings settings(path);
    settings.load();
    settings.setValue(Settings::Keys::AllowedSenders, QStringLiteral("192.168.1.1, 10.0.0.0/8"));
    settings.save();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Written with CR LF line ends, as Corvane writes its files, whatever the file had.
    QCOMPARE(file.readAll(), QByteArray("; only the router\r\n[General]\r\nAllowedSenders=\"192.168.1.1, "
                                        "10.0.0.0/8\"\r\nMyOwnKey=kept\r\n"));
}

// A file rewritten with the same size right after it was read (a script's
// edit and a reload within one tick of the file system's clock) gives its new
// values, every time.
void TestIniComments::aRewriteOfTheSameSizeIsReadAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.ini"));
    Settings::IniSettings settings(path);
    const Settings::Key port{QStringLiteral("ListenTcp"), QString()};
    for (int value = 10000; value < 10200; ++value) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\r\nListenTcp=" + QByteArray::number(value) + "\r\n");
        file.close();
        settings.load();
        QCOMPARE(settings.text(port), QString::number(value));
    }
}

QTEST_APPLESS_MAIN(TestIniComments)
#include "tst_inicomments.moc"
