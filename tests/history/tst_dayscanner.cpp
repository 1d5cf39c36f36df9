// Reading a daily file for a search: every passing line with its number and
// place, whatever the line ends, the lines' lengths or what happens to the file.
#include "history/dayscanner.h"
#include "syslog/dailylogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using History::DayScanner;
using History::FoundLine;
using History::LineMatcher;
using History::MatchOptions;
using History::SourceOutcome;

// All slots share one temporary directory, each with its own file name; the directory is removed
// with the test object.
class TestDayScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsLinesWithNumbersAndPlaces_data();
    void findsLinesWithNumbersAndPlaces();
    void searchesALineOfOneMebibyte();
    void searchesTheStartOfAnOverlongLine();
    void skipsWhatIsNoRegularFile();
    void readsToTheEndAFileDeletedMeanwhile();
    void stopsWhenAsked();

private:
    QTemporaryDir m_dir;
};

namespace {

// line is the zero-based row index, offset the byte where the line starts in the file, and text
// the line without its line end.
struct Hit
{
    qint64 line;
    qint64 offset;
    QByteArray text;
    bool operator==(const Hit &) const = default;
};

// QTest uses this overload to print Hits when a QCOMPARE fails. The text is cut to 60 bytes so the
// mebibyte lines do not flood the output.
char *toString(const Hit &hit)
{
    return QTest::toString(QByteArray::number(hit.line) + " @" + QByteArray::number(hit.offset) + ' ' +
                           hit.text.left(60));
}

LineMatcher matcher(const char *text, bool hideMatching = false)
{
    // std::get throws std::bad_variant_access if create() returns its other alternative, so a
    // pattern it rejects ends the test at once.
    return std::get<LineMatcher>(
        LineMatcher::create(MatchOptions{QString::fromUtf8(text), false, true, hideMatching}));
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // qFatal aborts the whole run, which works in any helper, unlike QVERIFY.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture file");
}

struct Scan
{
    QList<Hit> hits;
    SourceOutcome outcome;
};

// The continue callback always returns true, so this helper never stops a scan early. alsoOnHit
// runs after each hit has been recorded.
Scan scan(const QString &path, const LineMatcher &lineMatcher,
          const std::function<void(const FoundLine &)> &alsoOnHit = {})
{
    Scan result;
    DayScanner scanner(lineMatcher);
    result.outcome = scanner.scan(
        path,
        [&](const FoundLine &found) {
            result.hits.append(Hit{found.line.index(), found.offset, found.text.toByteArray()});
            if (alsoOnHit)
                alsoOnHit(found);
        },
        [] { return true; });
    return result;
}

// What the search must find: the lines the day's window shows, numbered as its rows.
QList<Hit> expectedHits(const QByteArray &content, const LineMatcher &lineMatcher)
{
    QList<Hit> hits;
    qint64 offset = 0;
    const QList<QByteArray> lines = Syslog::splitLogLines(content);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lineMatcher.passes(lines[i]))
            hits.append(Hit{i, offset, lines[i]});
        const qsizetype end = content.indexOf('\n', offset);
        offset = end < 0 ? content.size() : end + 1;
    }
    return hits;
}

} // namespace

void TestDayScanner::findsLinesWithNumbersAndPlaces_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("lastLineEnded");
    QTest::addColumn<bool>("hideMatching");
    QTest::newRow("CR LF") << QByteArray("\r\n") << true << false;
    QTest::newRow("LF") << QByteArray("\n") << true << false;
    QTest::newRow("CR LF, last line open") << QByteArray("\r\n") << false << false;
    QTest::newRow("LF, last line open") << QByteArray("\n") << false << false;
    QTest::newRow("CR LF, hide matching") << QByteArray("\r\n") << true << true;
}

void TestDayScanner::findsLinesWithNumbersAndPlaces()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, lastLineEnded);
    QFETCH(bool, hideMatching);

    // Lines of every length up to a few hundred bytes, so that blocks end
    // everywhere inside them; every seventh line holds the text.
    QByteArray content;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run through 0…310 extra bytes as i grows, so block borders fall at every place
        // within lines.
        QByteArray line = "line " + QByteArray::number(i) + ' ' + QByteArray(i % 311, 'x');
        if (i % 7 == 3)
            line += " DPT=3389";
        content += line + lineEnd;
    }
    // The line appended after the loop makes 20001 lines, with or without its own line end.
    content += "last DPT=3389";
    if (lastLineEnded)
        content += lineEnd;
    const QString path = m_dir.filePath(QStringLiteral("day.txt"));
    writeFile(path, content);

    const LineMatcher lineMatcher = matcher("DPT=3389", hideMatching);
    const Scan result = scan(path, lineMatcher);
    const QList<Hit> expected = expectedHits(content, lineMatcher);
    // More than 2000 expected hits keeps the comparison from passing on an empty result. Without
    // hiding, about one line in seven matches; with hiding, the others do.
    QVERIFY(expected.size() > 2000);
    QCOMPARE(result.hits, expected);
    QVERIFY(result.outcome.complete);
    QCOMPARE(result.outcome.hits, expected.size());
    // Every line is counted as searched, whether or not it passes.
    QCOMPARE(result.outcome.linesSearched, 20001);
    QVERIFY(result.outcome.note.isEmpty());
}

void TestDayScanner::searchesALineOfOneMebibyte()
{
    const QByteArray longLine = QByteArray(1 << 20, 'a') + " DPT=3389 " + QByteArray(1000, 'b');
    const QByteArray content = "first DPT=3389\r\n" + longLine + "\r\nthird\r\nfourth DPT=3389\r\n";
    const QString path = m_dir.filePath(QStringLiteral("long.txt"));
    writeFile(path, content);

    const Scan result = scan(path, matcher("DPT=3389"));
    const QList<Hit> expected = {
        {0, 0, "first DPT=3389"}, {1, 16, longLine}, {3, 16 + longLine.size() + 2 + 7, "fourth DPT=3389"}};
    QCOMPARE(result.hits, expected);
    QCOMPARE(result.outcome.linesSearched, 4);
    QVERIFY(result.outcome.note.isEmpty());
}

void TestDayScanner::searchesTheStartOfAnOverlongLine()
{
    // DPT=22 lies within the first MaxLineLength bytes and DPT=3389 beyond them, so one scan finds
    // the line and the other misses it.
    const QByteArray overlong =
        "DPT=22 " + QByteArray(History::MaxLineLength, 'a') + " DPT=3389 " + QByteArray(300000, 'b');
    const QByteArray content = "first\r\n" + overlong + "\r\nafter DPT=3389\r\n";
    const QString path = m_dir.filePath(QStringLiteral("overlong.txt"));
    writeFile(path, content);

    // Text beyond the searched part is not found; the lines after keep their numbers and places.
    const Scan late = scan(path, matcher("DPT=3389"));
    QCOMPARE(late.hits, QList<Hit>({{2, 7 + overlong.size() + 2, "after DPT=3389"}}));
    QCOMPARE(late.outcome.note,
             QStringLiteral("Line 2 is longer than 16 MiB; only its first 16 MiB were searched."));
    // Searching only the first part still counts as a complete scan; the cut is reported in the
    // note alone.
    QVERIFY(late.outcome.complete);
    QCOMPARE(late.outcome.linesSearched, 3);

    const Scan early = scan(path, matcher("DPT=22"));
    QCOMPARE(early.hits.size(), 1);
    QCOMPARE(early.hits[0].line, 1);
    QCOMPARE(early.hits[0].offset, 7);
    // The hit's text is cut to MaxLineLength bytes, not the whole line.
    QCOMPARE(early.hits[0].text.size(), History::MaxLineLength);
}

void TestDayScanner::skipsWhatIsNoRegularFile()
{
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No writer ever opens it: reading it would wait for good.
    const Scan fromFifo = scan(fifo, matcher("x"));
    QVERIFY(!fromFifo.outcome.complete);
    QCOMPARE(fromFifo.outcome.note,
             QStringLiteral("Cannot open file \"%1\". It is not a regular file.").arg(fifo));

    const QString gone = m_dir.filePath(QStringLiteral("gone.txt"));
    const Scan fromGone = scan(gone, matcher("x"));
    QVERIFY(!fromGone.outcome.complete);
    // For a missing file the note ends with the system's error text, with no closing period.
    QCOMPARE(fromGone.outcome.note,
             QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(gone));
    QCOMPARE(fromGone.outcome.linesSearched, 0);
}

void TestDayScanner::readsToTheEndAFileDeletedMeanwhile()
{
    QByteArray content;
    for (int i = 0; i < 50000; ++i)
        content += "line " + QByteArray::number(i) + (i % 1000 == 0 ? " DPT=3389" : "") + "\r\n";
    const QString path = m_dir.filePath(QStringLiteral("deleted.txt"));
    writeFile(path, content);

    // What is open stays readable: the day is searched to its end.
    const Scan result = scan(path, matcher("DPT=3389"), [&](const FoundLine &) { QFile::remove(path); });
    QVERIFY(!QFile::exists(path));
    QCOMPARE(result.hits.size(), 50);
    QCOMPARE(result.hits.last().line, 49000);
    QVERIFY(result.outcome.complete);
}

void TestDayScanner::stopsWhenAsked()
{
    QByteArray content;
    for (int i = 0; i < 100000; ++i)
        content += "line " + QByteArray::number(i) + " DPT=3389\r\n";
    const QString path = m_dir.filePath(QStringLiteral("stopped.txt"));
    writeFile(path, content);

    int asked = 0;
    qint64 found = 0;
    DayScanner scanner(matcher("DPT=3389"));
    const SourceOutcome outcome = scanner.scan(
        path, [&](const FoundLine &) { ++found; }, [&] { return ++asked < 2; });
    QCOMPARE(asked, 2);
    QVERIFY(found > 0);
    QVERIFY(found < 100000);
    // The outcome's hit count equals the hits actually delivered before stopping.
    QCOMPARE(outcome.hits, found);
}

QTEST_APPLESS_MAIN(TestDayScanner)
#include "tst_dayscanner.moc"
