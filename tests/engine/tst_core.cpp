// The engine both faces build: corvane.ini applied and applied again, what is
// wrong with it named, and nothing done on a guess.
#include "engine/core.h"
#include "engine/senderrules.h"
#include "forward/forwarder.h"
#include "settings/inisettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each case writes corvane.ini into a temporary program directory, builds a Core whose clock
// always says noon on m_today, and checks the list of problems returned by loadSettings.
class TestCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keepDays_data();
    void keepDays();
    void forwardToItself_data();
    void forwardToItself();
    void loadingAgainAppliesTheNewFile();

private:
    std::unique_ptr<Engine::Core> makeCore(const QByteArray &ini);
    QString dailyFile(int daysAgo) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // A fixed date makes the daily file names and their ages the same in every run.
    const QDate m_today{2024, 3, 5};
};

void TestCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The daily files named by dailyFile() are placed in this directory.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("logfiles")));
}

// Only constructs the Core; each test calls loadSettings itself. Port 5514 is the one the
// forwardToItself rows aim at.
std::unique_ptr<Engine::Core> TestCore::makeCore(const QByteArray &ini)
{
    QFile file(m_dir->filePath(QStringLiteral("corvane.ini")));
    if (file.open(QIODevice::WriteOnly))
        file.write(ini);
    Engine::Environment environment;
    environment.programDir = m_dir->path();
    environment.clock = [today = m_today] {
        return QDateTime(today, QTime(12, 0));
    };
    environment.syslogPort = 5514;
    return std::make_unique<Engine::Core>(environment);
}

// Day and month are not padded and the year has two digits: 40 days before 2024-03-05 is
// 2024-01-25, giving logfiles/syslog_25_1_24.txt.
QString TestCore::dailyFile(int daysAgo) const
{
    const QDate day = m_today.addDays(-daysAgo);
    return m_dir->filePath(QStringLiteral("logfiles/syslog_%1_%2_%3.txt")
                               .arg(day.day())
                               .arg(day.month())
                               .arg(day.year() % 100, 2, 10, QLatin1Char('0')));
}

// valid means loadSettings reports no problem; oldFileDeleted means the 40-day-old file is
// removed. Only a plain non-negative decimal, blanks allowed around it, that fits in 32 signed
// bits is taken; 0 keeps every file, and an empty value falls back to a default that keeps the
// 40-day file.
void TestCore::keepDays_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("oldFileDeleted");
    QTest::newRow("30 days") << QByteArray("30") << true << true;
    QTest::newRow("blanks around") << QByteArray(" 30 ") << true << true;
    QTest::newRow("0 keeps everything") << QByteArray("0") << true << false;
    QTest::newRow("with a unit") << QByteArray("2days") << false << false;
    QTest::newRow("hexadecimal") << QByteArray("0x2") << false << false;
    QTest::newRow("a fraction") << QByteArray("2.0") << false << false;
    QTest::newRow("negative") << QByteArray("-2") << false << false;
    QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << false << false;
    QTest::newRow("empty: the default") << QByteArray("") << true << false;
}

// A value that is not a whole number of days is named, and no file goes.
void TestCore::keepDays()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(bool, oldFileDeleted);
    // One file 40 days old and one 1 day old; the newer file must stay in every row.
    for (const int daysAgo : {40, 1}) {
        QFile day(dailyFile(daysAgo));
        QVERIFY(day.open(QIODevice::WriteOnly));
    }
    auto core = makeCore("[General]\nKeepDays=" + value + "\n");
    const QStringList problems = core->loadSettings();
    if (valid) {
        QCOMPARE(problems, QStringList());
    } else {
        QCOMPARE(problems.size(), 1);
        // The message names the key and quotes the raw value as written in the file.
        QVERIFY2(
            problems.first().contains(QStringLiteral("KeepDays")) &&
                problems.first().contains(QLatin1Char('"') + QString::fromLatin1(value) + QLatin1Char('"')),
            qPrintable(problems.first()));
        QVERIFY(problems.first().contains(QStringLiteral("No daily file is deleted.")));
    }
    QCOMPARE(QFile::exists(dailyFile(40)), !oldFileDeleted);
    QVERIFY(QFile::exists(dailyFile(1)));
}

// UDP targets that reach this computer on the syslog port 5514 are refused: IPv4 loopback, the
// wildcard address, IPv6 loopback and localhost. Another port, or TCP, on which this Core does not
// listen, are taken.
void TestCore::forwardToItself_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused");
    QTest::newRow("loopback, own port") << QStringLiteral("udp://127.0.0.1:5514") << true;
    QTest::newRow("the wildcard") << QStringLiteral("udp://0.0.0.0:5514") << true;
    QTest::newRow("IPv6 loopback") << QStringLiteral("udp://[::1]:5514") << true;
    QTest::newRow("localhost") << QStringLiteral("udp://localhost:5514") << true;
    QTest::newRow("another port") << QStringLiteral("udp://127.0.0.1:5515") << false;
    QTest::newRow("TCP, which is not listened on") << QStringLiteral("tcp://127.0.0.1:5514") << false;
}

void TestCore::forwardToItself()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    auto core = makeCore("[General]\nForwardTo=" + target.toLatin1() + "\n");
    const QStringList problems = core->loadSettings();
    QCOMPARE(problems.size(), refused ? 1 : 0);
    // A refused target leaves no forwarder, and the problem starts with the key's name.
    QCOMPARE(core->senders()->forwarder() == nullptr, refused);
    if (refused)
        QVERIFY2(problems.first().startsWith(QStringLiteral("ForwardTo in ")), qPrintable(problems.first()));
}

// What SIGHUP does in the run without a window: the file is read afresh, and
// what it no longer says no longer holds.
void TestCore::loadingAgainAppliesTheNewFile()
{
    auto core = makeCore("[General]\nAllowedSenders=192.0.2.1\nForwardTo=udp://192.0.2.9:514\n");
    QCOMPARE(core->loadSettings(), QStringList());
    QVERIFY(core->senders()->forwarder());
    // Kept to check after the reload that the same forwarder object is still in use.
    const Forward::Forwarder *forwarder = core->senders()->forwarder();
    // With AllowedSenders set the notice has details; they must lose the "only from" part once the
    // key is gone.
    QVERIFY(!core->senders()->noticeDetails().isEmpty());

    QFile file(core->settings().path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nForwardTo=udp://192.0.2.9:514\nKeepDays=bad\n");
    file.close();
    // The bad KeepDays is the only problem and does not stop the rest of the new file from being
    // applied.
    const QStringList problems = core->loadSettings();
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.first().contains(QStringLiteral("\"bad\"")));
    QCOMPARE(core->senders()->forwarder(), forwarder); // unchanged: the same connection and queue
    // AllowedSenders is gone from the new file, so the notice no longer mentions a restriction.
    QVERIFY(!core->senders()->noticeDetails().contains(QStringLiteral("only from")));
}

QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
