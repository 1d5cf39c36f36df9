// Searching every day on the search thread: the days in order, what reaches
// the UI thread and when, and what happens when the user or the files change
// their mind midway.
#include "history/historysearch.h"
#include "syslog/dailylog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using History::HistorySearch;
using History::LineMatcher;
using History::MatchOptions;
using History::SearchEnd;
using History::SearchHit;
using History::SearchRequest;
using History::SearchSource;
using History::SourceOutcome;

// Checks HistorySearch: which sources it lists and in what order, the signals it sends for each,
// how the text budget limits hit texts, cancelling, files deleted while it runs, and destroying a
// running search.
class TestHistorySearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchesEveryDayNewestFirst();
    void keepsToTheDateRange_data();
    void keepsToTheDateRange();
    void handsOverTextsWithinTheBudget();
    void cancelEndsTheSearchAtOnce();
    void goesOnWhenDaysAreDeletedMeanwhile();
    void endsWithARunningSearch();
};

namespace {

// A fixed day, so day files and date ranges do not depend on the clock.
const QDate Today(2024, 3, 5);

QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The MatchOptions fields are the text, two false flags and hideMatching; std::get throws
// std::bad_variant_access if create returned its other alternative.
LineMatcher matcher(const char *text, bool hideMatching = false)
{
    return std::get<LineMatcher>(
        LineMatcher::create(MatchOptions{QString::fromUtf8(text), false, false, hideMatching}));
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture file");
}

// A program directory with "logfiles".
class ProgramDir
{
public:
    ProgramDir() { QDir(m_dir.path()).mkdir(QStringLiteral("logfiles")); }

    QString path() const { return m_dir.path(); }
    QString day(const QDate &date) const { return Syslog::dailyLogPath(m_dir.path(), date); }
    void writeDay(const QDate &date, const QByteArray &content) const { writeFile(day(date), content); }

private:
    QTemporaryDir m_dir;
};

// Everything one search sent, in the order it came.
struct Record
{
    // Connects lambdas that capture this, so a Record must live as long as the search can still
    // emit; hits are appended per source index, and a source's outcome is overwritten by its
    // latest.
    explicit Record(HistorySearch &search)
    {
        QObject::connect(&search, &HistorySearch::sourcesListed, [this](const QList<SearchSource> &listed) {
            events.append(QStringLiteral("listed"));
            sources = listed;
        });
        QObject::connect(&search, &HistorySearch::hitsFound,
                         [this](int source, const QList<SearchHit> &found) {
                             events.append(QStringLiteral("hits %1").arg(source));
                             hits[source] += found;
                         });
        QObject::connect(&search, &HistorySearch::sourceDone,
                         [this](int source, const SourceOutcome &outcome) {
                             events.append(QStringLiteral("done %1").arg(source));
                             outcomes[source] = outcome;
                         });
        QObject::connect(&search, &HistorySearch::finished, [this](SearchEnd end) {
            events.append(end == SearchEnd::Completed ? QStringLiteral("completed")
                                                      : QStringLiteral("cancelled"));
        });
    }

    // True once the last event is either end of a search.
    bool ended() const
    {
        return events.endsWith(QStringLiteral("completed")) || events.endsWith(QStringLiteral("cancelled"));
    }

    // Hits that carry no text appear as "(none)", so a missing text shows up in comparisons.
    QList<QByteArray> lineTexts(int source) const
    {
        QList<QByteArray> texts;
        for (const SearchHit &hit : hits.value(source))
            texts.append(hit.text.value_or("(none)"));
        return texts;
    }

    QStringList events;
    QList<SearchSource> sources;
    QMap<int, QList<SearchHit>> hits;
    QMap<int, SourceOutcome> outcomes;
};

// `count` lines of about 30 bytes, every one of them holding "line".
QByteArray manyLines(int count)
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += "line " + QByteArray::number(i) + " of a busy day\r\n";
    return content;
}

} // namespace

void TestHistorySearch::searchesEveryDayNewestFirst()
{
    ProgramDir dir;
    dir.writeDay(Today, "today 1 DPT=22\r\ntoday 2\r\n");
    dir.writeDay(Today.addDays(-1), "yesterday 1\nyesterday 2 dpt=22\nyesterday 3 DPT=22\n"); // LF only
    dir.writeDay(Today.addDays(-3), "older DPT=22\r\n");
    // A FIFO in place of the day file two days back, so that day is listed but cannot be read as a
    // regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.day(Today.addDays(-2))).constData(), 0600), 0);
    // A file that is not named for a day; the 5 sources checked below leave it out.
    writeFile(dir.path() + QStringLiteral("/logfiles/notes.txt"), "not a day DPT=22\r\n");

    HistorySearch search;
    Record record(search);
    // No from or to date means an open range; the given lines are today's list, which becomes
    // source 0, ahead of the day files.
    SearchRequest request{dir.path(), Today, {}, {}, QList<QByteArray>{"list 1", "list 2 DPT=22", "list 3"}};
    search.start(request, matcher("DPT=22"));
    QVERIFY(search.isRunning());
    QTRY_VERIFY(record.ended());
    QVERIFY(!search.isRunning());

    QCOMPARE(record.sources.size(), 5);
    QCOMPARE(record.sources[0].kind, SearchSource::Kind::TodaysList);
    QCOMPARE(record.sources[0].date, Today);
    const QList<QDate> fileDays = {Today, Today.addDays(-1), Today.addDays(-2), Today.addDays(-3)};
    for (int i = 0; i < fileDays.size(); ++i) {
        QCOMPARE(record.sources[i + 1].kind, SearchSource::Kind::DayFile);
        QCOMPARE(record.sources[i + 1].date, fileDays[i]);
        QCOMPARE(record.sources[i + 1].path, dir.day(fileDays[i]));
    }

    // The list's lines come back by their row; they carry no text, the list has it.
    QCOMPARE(record.hits[0].size(), 1);
    // Row 1 is "list 2 DPT=22".
    QCOMPARE(record.hits[0][0].line.index(), 1);
    QVERIFY(!record.hits[0][0].text);
    QCOMPARE(record.lineTexts(1), QList<QByteArray>({"today 1 DPT=22"}));
    // The lower-case "dpt=22" also counts as a hit for "DPT=22".
    QCOMPARE(record.lineTexts(2), QList<QByteArray>({"yesterday 2 dpt=22", "yesterday 3 DPT=22"}));
    QCOMPARE(record.hits[2][1].line.index(), 2);
    // The offset is a byte offset in the file: "yesterday 1\n" (12 bytes) plus "yesterday 2
    // dpt=22\n" (19 bytes) gives 31, on line index 2.
    QCOMPARE(record.hits[2][1].offset, 31);
    QCOMPARE(record.lineTexts(4), QList<QByteArray>({"older DPT=22"}));

    // LF-only line ends still count as 3 lines.
    QCOMPARE(record.outcomes[2].hits, 2);
    QCOMPARE(record.outcomes[2].linesSearched, 3);
    QVERIFY(record.outcomes[2].complete);
    // The FIFO is named, not waited for.
    QVERIFY(!record.hits.contains(3));
    QVERIFY(!record.outcomes[3].complete);
    QCOMPARE(
        record.outcomes[3].note,
        QStringLiteral("Cannot open file \"%1\". It is not a regular file.").arg(dir.day(Today.addDays(-2))));

    // Each day's lines before its count, the days in order, the end last.
    QCOMPARE(record.events, texts({"listed", "hits 0", "done 0", "hits 1", "done 1", "hits 2", "done 2",
                                   "done 3", "hits 4", "done 4", "completed"}));
}

void TestHistorySearch::keepsToTheDateRange_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("searched");
    // Today's list belongs to Today, so it is searched only when the range includes 5 March; a
    // range with no file in it lists nothing and still completes.
    QTest::newRow("open") << QDate() << QDate() << texts({"list", "5.3", "4.3", "1.3", "29.2"});
    QTest::newRow("from 1 March") << QDate(2024, 3, 1) << QDate() << texts({"list", "5.3", "4.3", "1.3"});
    QTest::newRow("up to 4 March") << QDate() << QDate(2024, 3, 4) << texts({"4.3", "1.3", "29.2"});
    QTest::newRow("one day") << QDate(2024, 3, 1) << QDate(2024, 3, 1) << texts({"1.3"});
    QTest::newRow("no day") << QDate(2024, 2, 1) << QDate(2024, 2, 28) << QStringList();
}

void TestHistorySearch::keepsToTheDateRange()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, searched);

    ProgramDir dir;
    for (const QDate &date : {QDate(2024, 3, 5), QDate(2024, 3, 4), QDate(2024, 3, 1), QDate(2024, 2, 29)})
        dir.writeDay(date, "x\r\n");

    HistorySearch search;
    Record record(search);
    search.start(SearchRequest{dir.path(), Today, from, to, QList<QByteArray>{"x"}}, matcher("x"));
    QTRY_VERIFY(record.ended());
    QStringList days;
    for (const SearchSource &source : record.sources)
        days.append(source.kind == SearchSource::Kind::TodaysList ? QStringLiteral("list")
                                                                  : source.date.toString(u"d.M"));
    QCOMPARE(days, searched);
    // Each listed source gets exactly one outcome.
    QCOMPARE(record.outcomes.size(), searched.size());
    QCOMPARE(record.events.last(), QStringLiteral("completed"));
}

void TestHistorySearch::handsOverTextsWithinTheBudget()
{
    ProgramDir dir;
    const QByteArray content = manyLines(1000);
    dir.writeDay(Today, content);
    dir.writeDay(Today.addDays(-1), content);

    HistorySearch search;
    Record record(search);
    SearchRequest request{dir.path(), Today, {}, {}, std::nullopt};
    // About 10000 bytes of hit text; each hit is about 20 bytes, far less than 2000 hits need.
    request.textBudget = 10000;
    search.start(request, matcher("line"));
    QTRY_VERIFY(record.ended());

    // Without a list, source 0 is today's file and source 1 yesterday's; both hold the same
    // content, so hit i is line i % 1000.
    const QList<SearchHit> hits = record.hits[0] + record.hits[1];
    QCOMPARE(hits.size(), 2000);
    qint64 texts = 0;
    qint64 firstWithout = -1;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const SearchHit &hit = hits[i];
        // Where a line lies is always there; its text only within the budget,
        // and from the first line without it, no line has it.
        QCOMPARE(content.mid(hit.offset, hit.length),
                 QByteArray("line " + QByteArray::number(i % 1000) + " of a busy day"));
        if (!hit.text) {
            if (firstWithout < 0)
                firstWithout = i;
            continue;
        }
        QVERIFY(firstWithout < 0);
        QCOMPARE(*hit.text, content.mid(hit.offset, hit.length));
        texts += hit.text->size();
    }
    QVERIFY(texts <= request.textBudget);
    // Texts stop within 40 bytes of the budget, so they fill it up to the first hit that does not
    // fit.
    QVERIFY(texts > request.textBudget - 40);
}

void TestHistorySearch::cancelEndsTheSearchAtOnce()
{
    ProgramDir dir;
    dir.writeDay(Today, manyLines(100000));
    dir.writeDay(Today.addDays(-1), "x\r\n");

    // Every line is a result: the search cannot get far ahead of the batches
    // the UI thread has taken, so it is still busy when the first one comes.
    HistorySearch search;
    Record record(search);
    QElapsedTimer cancelling;
    qint64 cancelTook = -1;
    // Cancels inside the first hitsFound handler, with the search as context, then requires
    // isRunning to be false as soon as cancel returns.
    QObject::connect(&search, &HistorySearch::hitsFound, &search, [&] {
        if (cancelTook >= 0)
            return;
        cancelling.start();
        search.cancel();
        cancelTook = cancelling.elapsed();
        QVERIFY(!search.isRunning());
    });
    search.start(SearchRequest{dir.path(), Today, {}, {}, std::nullopt}, matcher("line"));
    QTRY_VERIFY(record.ended());
    QVERIFY(cancelTook >= 0 && cancelTook < 50);
    // The cancelled day sends no "done" and no later source is reported.
    QCOMPARE(record.events, texts({"listed", "hits 0", "cancelled"}));

    // Nothing of the cancelled search comes after; a new one runs as usual.
    Record next(search);
    search.start(SearchRequest{dir.path(), Today, Today.addDays(-1), Today.addDays(-1), std::nullopt},
                 matcher("x"));
    QTRY_VERIFY(next.ended());
    QCOMPARE(next.events, texts({"listed", "hits 0", "done 0", "completed"}));
    // The first Record is still connected and receives the new search's events too; 3 plus those
    // means nothing from the cancelled search arrived late.
    QCOMPARE(record.events.size(), 3 + next.events.size());
}

void TestHistorySearch::goesOnWhenDaysAreDeletedMeanwhile()
{
    ProgramDir dir;
    const QList<QDate> days = {Today, Today.addDays(-1), Today.addDays(-2)};
    for (const QDate &date : days)
        dir.writeDay(date, manyLines(50000));

    // When the first lines arrive, the search is still in the newest day
    // (see cancelEndsTheSearchAtOnce): all three files go.
    HistorySearch search;
    Record record(search);
    // Deletes all three day files as soon as the first hits arrive.
    QObject::connect(&search, &HistorySearch::hitsFound, &search, [&] {
        for (const QDate &date : days)
            QFile::remove(dir.day(date));
    });
    search.start(SearchRequest{dir.path(), Today, {}, {}, std::nullopt}, matcher("line"));
    QTRY_VERIFY(record.ended());

    QCOMPARE(record.events.last(), QStringLiteral("completed"));
    // The open day is read to its end; the others are gone, and say so.
    QVERIFY(record.outcomes[0].complete);
    QCOMPARE(record.outcomes[0].hits, 50000);
    QCOMPARE(record.hits[0].size(), 50000);
    for (int source : {1, 2}) {
        QVERIFY(!record.outcomes[source].complete);
        QCOMPARE(
            record.outcomes[source].note,
            QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(dir.day(days[source])));
    }
}

// Destroys a search while its thread is still reading.
void TestHistorySearch::endsWithARunningSearch()
{
    ProgramDir dir;
    dir.writeDay(Today, manyLines(100000));
    auto search = std::make_unique<HistorySearch>();
    QSignalSpy found(search.get(), &HistorySearch::hitsFound);
    search->start(SearchRequest{dir.path(), Today, {}, {}, std::nullopt}, matcher("line"));
    // Waits for the first hits, so the search is known to be in the middle of the file.
    QVERIFY(found.wait());
    QVERIFY(search->isRunning());
    // Its thread stops after the block it is reading.
    QElapsedTimer ending;
    ending.start();
    search.reset();
    // The destructor must return within a second, not after the remaining lines are read.
    QVERIFY(ending.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(TestHistorySearch)
#include "tst_historysearch.moc"
