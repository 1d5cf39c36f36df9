// Reading back the moment a line was stamped with, in the regional formats
// it was written in.
#include "history/export/logfields.h"
#include "history/export/stampreader.h"
#include "syslog/logline.h"

#include <QtTest>

using History::StampReader;

class TestStampReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsBackTheProgramsOwnStamps_data();
    void readsBackTheProgramsOwnStamps();
    void refusesWhatDoesNotRead_data();
    void refusesWhatDoesNotRead();
};

void TestStampReader::readsBackTheProgramsOwnStamps_data()
{
    QTest::addColumn<QByteArray>("shortDate");
    QTest::addColumn<QByteArray>("longTime");
    const struct
    {
        const char *name;
        const char *shortDate;
        const char *longTime;
    } formats[] = {
        {"German", "%d.%m.%Y", "%H:%M:%S"},   {"US, 12-hour", "%m/%d/%Y", "%r"},
        {"two-digit year", "%d.%m.%y", "%T"}, {"ISO", "%Y-%m-%d", "%T"},
        {"month name", "%e %b %Y", "%T"},
    };
    for (const auto &format : formats)
        QTest::newRow(format.name) << QByteArray(format.shortDate) << QByteArray(format.longTime);
}

void TestStampReader::readsBackTheProgramsOwnStamps()
{
    QFETCH(QByteArray, shortDate);
    QFETCH(QByteArray, longTime);
    const Util::RegionalFormats formats{shortDate, longTime};
    StampReader reader(formats);
    // The moments cover midnight, the last second of the year, one second past midnight and a half
    // hour after noon, the edges of the 12-hour and date-only forms.
    const QList<QDateTime> moments = {
        QDateTime(QDate(2024, 3, 5), QTime(14, 5, 9)),     QDateTime(QDate(2023, 10, 15), QTime(0, 0, 0)),
        QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1)),
        QDateTime(QDate(2024, 1, 1), QTime(12, 30, 0)),
    };
    for (const QDateTime &moment : moments) {
        // The stamp as the program writes it, inside a whole line.
        Syslog::SyslogMessage message;
        message.Hostname = "router";
        message.RawText = "<13>hello";
        // The line is written by the program's own line writer and its stamp cut out by
        // LogFieldReader, so the round trip is tested as lines are stored.
        const QByteArray line = Syslog::composeLogLine(Syslog::LogTimeStamp(moment, formats), message);
        const auto stamp = History::LogFieldReader().read(line).stamp;
        QVERIFY2(stamp, line.constData());
        // isoMoment gives the moment as ISO text, compared with Qt's ISODate form of the same
        // moment.
        QCOMPARE(reader.isoMoment(*stamp), moment.toString(Qt::ISODate).toLatin1());
    }
}

void TestStampReader::refusesWhatDoesNotRead_data()
{
    QTest::addColumn<QByteArray>("dateTime");
    QTest::newRow("no such day") << QByteArray("31.02.2024 10:00:00");
    QTest::newRow("time cut short") << QByteArray("05.03.2024 14:05");
    QTest::newRow("more after the time") << QByteArray("05.03.2024 14:05:09 x");
    QTest::newRow("other format") << QByteArray("2024-03-05 14:05:09");
    QTest::newRow("empty") << QByteArray("");
}

void TestStampReader::refusesWhatDoesNotRead()
{
    QFETCH(QByteArray, dateTime);
    StampReader reader(Util::RegionalFormats{"%d.%m.%Y", "%H:%M:%S"});
    // A stamp that does not read gives an empty QByteArray.
    QCOMPARE(reader.isoMoment(dateTime), QByteArray());
    // What read once is still read after a failure.
    QCOMPARE(reader.isoMoment("05.03.2024 14:05:09"), QByteArray("2024-03-05T14:05:09"));
    QCOMPARE(reader.isoMoment(dateTime), QByteArray());
}

QTEST_APPLESS_MAIN(TestStampReader)
#include "tst_stampreader.moc"
