// The list's settings in corvane.ini: written at close, read at start-up.
#include "settings/inisettings.h"
#include "settings/viewsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Settings::IniSettings;
using Settings::ViewSettings;

Q_DECLARE_METATYPE(ViewSettings)

class TestViewSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void unreadableValuesTakeTheDefaults();
};

void TestViewSettings::roundTrip_data()
{
    QTest::addColumn<ViewSettings>("settings");
    QTest::newRow("defaults") << ViewSettings{};
    QTest::newRow("all changed") << ViewSettings{false, true, true, true, QStringLiteral("DPT=443"), true};
    QTest::newRow("mixed") << ViewSettings{true, false, true, false, {}, true};
    // QSettings reads a bare comma list back as a list of texts, not as one text.
    QTest::newRow("filter text with INI's special characters")
        << ViewSettings{true, true, false, false, QStringLiteral("a,b;c \"d\" = [e]\\b \u00e9 %20"), false};
    QTest::newRow("filter text that is only a comma")
        << ViewSettings{true, false, false, false, QStringLiteral(","), false};
    QTest::newRow("filter text with blanks around")
        << ViewSettings{true, false, false, false, QStringLiteral(" DROP "), false};
}

void TestViewSettings::roundTrip()
{
    QFETCH(ViewSettings, settings);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("corvane.ini"));
    {
        IniSettings written(path);
        written.setValue(Settings::Keys::KeepDays, 7); // another setting stays beside them
        settings.write(written);
        written.save();
    }
    IniSettings read(path);
    read.load();
    QCOMPARE(ViewSettings::read(read), settings);
    QCOMPARE(read.value(Settings::Keys::KeepDays).toInt(), 7);
}

void TestViewSettings::unreadableValuesTakeTheDefaults()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("corvane.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[List]\r\nColours=perhaps\r\n[Find]\r\nMatchCase=true\r\n");
    file.close();
    IniSettings settings(path);
    settings.load();
    ViewSettings expected;
    expected.findMatchCase = true;
    QCOMPARE(ViewSettings::read(settings), expected);
}

QTEST_MAIN(TestViewSettings)
#include "tst_viewsettings.moc"
