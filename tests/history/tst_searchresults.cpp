// Keeping what a search found: every line's day, number and text, whether
// the text came with it, comes from the list or must be read back.
#include "history/historysearch.h"
#include "history/searchresults.h"
#include "syslog/dailylog.h"
#include "syslog/dailylogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using History::HistorySearch;
using History::LineMatcher;
using History::MatchOptions;
using History::SearchRequest;
using History::SearchResults;
using History::SearchSource;

class TestSearchResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keepsEveryFoundLine();
    void readsBackWhatTheDayStillHolds();

private:
    void search(qint64 textBudget);

    // Recreated in init, so each test writes its days into a fresh directory. m_results is emptied
    // instead by reset when the search lists its sources.
    std::unique_ptr<QTemporaryDir> m_dir;
    SearchResults m_results;
    QList<QByteArray> m_list;
    QMap<QDate, QByteArray> m_days;
};

namespace {

const QDate Today(2024, 3, 5);

// Lines of varied length, every third one holding "DPT=22".
QByteArray dayContent(const char *name, const char *lineEnd)
{
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content +=
            name + QByteArray::number(i) + ' ' + QByteArray(i % 37, 'x') + (i % 3 ? "" : " DPT=22") + lineEnd;
    return content;
}

} // namespace

void TestSearchResults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkdir(QStringLiteral("logfiles"));
    // Today's file ends lines with CRLF and yesterday's with LF, so reading back is checked for
    // both.
    m_days = {{Today, dayContent("today ", "\r\n")}, {Today.addDays(-1), dayContent("yesterday ", "\n")}};
    for (auto day = m_days.cbegin(); day != m_days.cend(); ++day) {
        QFile file(Syslog::dailyLogPath(m_dir->path(), day.key()));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(day.value()) == day.value().size());
    }
    // Two of the four list lines hold DPT=22.
    m_list = {"list 0", "list 1 DPT=22", "list 2", "list 3 DPT=22"};
}

void TestSearchResults::search(qint64 textBudget)
{
    HistorySearch search;
    bool ended = false;
    // Results are built only from the signals: sourcesListed resets them with the list, hitsFound
    // appends, and sourceDone sets each source's outcome.
    connect(&search, &HistorySearch::sourcesListed, this,
            [this](const QList<SearchSource> &sources) { m_results.reset(sources, m_list); });
    connect(&search, &HistorySearch::hitsFound, this,
            [this](int source, const QList<History::SearchHit> &hits) { m_results.append(source, hits); });
    connect(
        &search, &HistorySearch::sourceDone, this,
        [this](int source, const History::SourceOutcome &outcome) { m_results.setOutcome(source, outcome); });
    connect(&search, &HistorySearch::finished, this, [&ended] { ended = true; });
    // Two of the request's fields are left empty here. textBudget is the one value the tests set.
    SearchRequest request{m_dir->path(), Today, {}, {}, m_list};
    request.textBudget = textBudget;
    search.start(request, std::get<LineMatcher>(LineMatcher::create(
                              MatchOptions{QStringLiteral("DPT=22"), false, true, false})));
    // QTRY_VERIFY spins the event loop until finished has set ended, or until its timeout.
    QTRY_VERIFY(ended);
}

void TestSearchResults::keepsEveryFoundLine()
{
    search(2000);
    // Three sources: today's list and the two days' files.
    QCOMPARE(m_results.sources().size(), 3);
    QCOMPARE(m_results.size(), 2 + 100 + 100);

    // Each day's lines are one run of rows, newest day first.
    QCOMPARE(m_results.firstRow(0), 0);
    // The list's two hits take rows 0 and 1, today's 100 file hits rows 2 to 101, and yesterday's
    // start at 102.
    QCOMPARE(m_results.firstRow(1), 2);
    QCOMPARE(m_results.firstRow(2), 102);
    for (int source = 0; source < 3; ++source) {
        QVERIFY(m_results.outcome(source));
        QCOMPARE(m_results.hitCount(source), m_results.outcome(source)->hits);
    }

    for (qint64 row = 0; row < m_results.size(); ++row) {
        const SearchSource &source = m_results.sources()[m_results.sourceOf(row)];
        // Rows from today's list are checked against m_list; file rows against that day's content
        // split into lines, indexed by lineOf.
        const QList<QByteArray> lines = source.kind == SearchSource::Kind::TodaysList
                                            ? m_list
                                            : Syslog::splitLogLines(m_days[source.date]);
        QCOMPARE(m_results.text(row), std::optional(lines[m_results.lineOf(row).index()]));
        QVERIFY(m_results.text(row)->contains("DPT=22"));
    }
}

void TestSearchResults::readsBackWhatTheDayStillHolds()
{
    search(2000);
    const qint64 yesterday = m_results.firstRow(2);
    const qint64 lastToday = yesterday - 1;
    // Today's file is removed and yesterday's cut to half its size, so only texts kept with the
    // search or still in the first half can be found.
    QFile::remove(m_results.sources()[1].path);
    QFile::resize(m_results.sources()[2].path, m_days[Today.addDays(-1)].size() / 2);

    // Texts that came with the search stay; the others are read back while their day holds them.
    QCOMPARE(m_results.text(2), std::optional<QByteArray>("today 0  DPT=22"));
    QCOMPARE(m_results.text(lastToday), std::nullopt);
    // Yesterday's first hit lies in the half that is still there.
    QCOMPARE(m_results.text(yesterday), std::optional<QByteArray>("yesterday 0  DPT=22"));
    // The last hit of yesterday lies in the part that was cut off.
    QCOMPARE(m_results.text(m_results.size() - 1), std::nullopt);
    // List texts are kept, so row 1 still gives the second matching list line.
    QCOMPARE(m_results.text(1), std::optional<QByteArray>("list 3 DPT=22"));
}

QTEST_GUILESS_MAIN(TestSearchResults)
#include "tst_searchresults.moc"
