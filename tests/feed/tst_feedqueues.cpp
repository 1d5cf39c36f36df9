// What the server keeps: the day's recent lines for the back-fill, bounded in
// lines and bytes, and each reader's queue, bounded in bytes, where a reader
// that falls behind skips lines and is told how many.
#include "feed/clientqueue.h"
#include "feed/decoder.h"
#include "feed/encoder.h"
#include "feed/recentlines.h"

#include <QtTest>

using namespace Feed;

namespace {

// Each line's text starts with its number, counted from `from`, and is padded with 'x' to `length`
// bytes; from 7 with length 20 gives "7" and 19 'x'.
QList<QByteArray> numberedLines(qint64 from, qsizetype count, qsizetype length = 20)
{
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < count; ++i)
        lines.append(QByteArray::number(from + i).leftJustified(length, 'x'));
    return lines;
}

// Splits at each newline and decodes every whole line; bytes after the last newline are left out,
// and a line that does not decode stops the test with qFatal.
QList<Message> decodeStream(const QByteArray &stream)
{
    QList<Message> messages;
    for (qsizetype start = 0, end; (end = stream.indexOf('\n', start)) >= 0; start = end + 1) {
        const auto message = decodeMessage(QByteArrayView(stream).sliced(start, end - start));
        if (!message)
            qFatal("not a message: %s", stream.mid(start, end - start).constData());
        messages.append(*message);
    }
    return messages;
}

// Joins the [begin, begin + size) slice of each piece, the bytes a reader would get from them in
// order.
QByteArray concatenated(const QList<Piece> &pieces)
{
    QByteArray bytes;
    for (const Piece &piece : pieces)
        bytes.append(QByteArrayView(piece.bytes).sliced(piece.begin, piece.size()));
    return bytes;
}

// Keeps the seq of each Line in order and ignores every other kind of message.
QList<qint64> lineNumbers(const QList<Message> &messages)
{
    QList<qint64> numbers;
    for (const Message &message : messages) {
        if (const auto *line = std::get_if<Line>(&message))
            numbers.append(line->seq);
    }
    return numbers;
}

// Writes `bytes` of the queue as a socket would take them.
QByteArray take(ClientQueue &queue, qsizetype bytes = std::numeric_limits<qsizetype>::max())
{
    QByteArray taken;
    // Each turn gathers up to 8 vectors, copies what still fits in `bytes` and consumes just that
    // much, so a consume can end inside a vector or a message, as a short socket write does. With
    // the default limit the whole queue is drained.
    while (!queue.isEmpty() && taken.size() < bytes) {
        iovec vectors[8];
        const int count = queue.gather(vectors, 8);
        qsizetype written = 0;
        for (int i = 0; i < count && taken.size() < bytes; ++i) {
            // The last vector may be cut: with 7 bytes wanted and 3 already taken, 4 are copied
            // from it.
            const qsizetype part = std::min<qsizetype>(qsizetype(vectors[i].iov_len), bytes - taken.size());
            taken.append(static_cast<const char *>(vectors[i].iov_base), part);
            written += part;
        }
        // The queue moves on only by the count actually copied.
        queue.consume(written);
    }
    return taken;
}

// A reader's view: each line follows the one before, or the one before plus
// a "skipped" count; returns the lines it saw and the lines it was told it missed.
std::pair<qint64, qint64> checkNumbering(const QList<Message> &messages, qint64 firstSeq)
{
    qint64 expected = firstSeq;
    qint64 seen = 0;
    qint64 skipped = 0;
    for (const Message &message : messages) {
        if (const auto *line = std::get_if<Line>(&message)) {
            // Lines must follow one another with no gap that a Skipped count does not explain.
            if (line->seq != expected)
                qFatal("line %lld where %lld was due", line->seq, expected);
            ++expected;
            ++seen;
        } else if (const auto *skip = std::get_if<Skipped>(&message)) {
            expected += skip->count;
            skipped += skip->count;
        }
    }
    // With nothing lost unannounced, seen + skipped is the last seq minus firstSeq plus one.
    return {seen, skipped};
}

} // namespace

class TestFeedQueues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recentKeepsTheLastLines_data();
    void recentKeepsTheLastLines();
    void recentBoundInBytes();
    void recentClearKeepsNumbering();
    void queueWithinBound();
    void slowReaderSkips_data();
    void slowReaderSkips();
    void skippedCountsMerge();
    void eventsKeptWhenLinesSkipped();
    void eventsBeyondBoundCannotBeServed();
};

void TestFeedQueues::recentKeepsTheLastLines_data()
{
    // Each row is a line bound, the lines per batch and the number of batches appended.
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<qsizetype>("batch");
    QTest::addColumn<qsizetype>("batches");
    QTest::newRow("fewer than the bound") << qsizetype(10) << qsizetype(3) << qsizetype(2);
    // 21 lines under a bound of 5: batches start at 1, 4, ..., 16, 19, so the oldest kept line,
    // 17, sits inside the batch that starts at 16.
    QTest::newRow("cut inside a batch") << qsizetype(5) << qsizetype(3) << qsizetype(7);
    // 21 lines under a bound of 6 keep 16 to 21, and 16 starts a batch.
    QTest::newRow("cut at a batch's start") << qsizetype(6) << qsizetype(3) << qsizetype(7);
    QTest::newRow("one batch beyond the bound") << qsizetype(4) << qsizetype(10) << qsizetype(1);
    QTest::newRow("lines one by one") << qsizetype(100) << qsizetype(1) << qsizetype(1000);
}

void TestFeedQueues::recentKeepsTheLastLines()
{
    QFETCH(qsizetype, maxLines);
    QFETCH(qsizetype, batch);
    QFETCH(qsizetype, batches);
    const qsizetype total = batch * batches;
    // The byte bound of 1 MiB is far above these lines, so only the line bound applies here.
    RecentLines recent(maxLines, 1 << 20);
    // Each batch is encoded with its first seq and appended under the same seq.
    for (qint64 seq = 1; seq <= total; seq += batch)
        recent.append(encodeLines(numberedLines(seq, batch), seq), seq);

    const qsizetype kept = std::min(maxLines, total);
    QCOMPARE(recent.count(), kept);
    // The oldest kept seq: 21 lines with 5 kept gives 17.
    QCOMPARE(recent.firstSeq(), total - kept + 1);
    const QList<Message> messages = decodeStream(concatenated(recent.pieces()));
    QList<qint64> expected;
    for (qint64 seq = total - kept + 1; seq <= total; ++seq)
        expected.append(seq);
    QCOMPARE(lineNumbers(messages), expected);
    // The newest line's text is the one made for the last seq, so texts survive the cut, not just
    // the numbers.
    QCOMPARE(std::get<Line>(messages.last()).text, numberedLines(total, 1).first());
}

void TestFeedQueues::recentBoundInBytes()
{
    const qsizetype maxBytes = 10'000;
    // 100 batches of 10 lines of 100 bytes are far more than 10,000 bytes, so old lines have to
    // go; the bound is checked after every append.
    RecentLines recent(1'000'000, maxBytes);
    qint64 seq = 1;
    for (int i = 0; i < 100; ++i, seq += 10) {
        recent.append(encodeLines(numberedLines(seq, 10, 100), seq), seq);
        QVERIFY(recent.memoryBytes() <= maxBytes);
    }
    QVERIFY(recent.count() > 0);
    // The kept lines run without a gap up to the last appended; seq is one past it here, 1001.
    QCOMPARE(recent.firstSeq() + recent.count(), seq);
    // The pieces decode to exactly count() lines, so no piece is cut in the middle of a line.
    QCOMPARE(lineNumbers(decodeStream(concatenated(recent.pieces()))).size(), recent.count());
}

void TestFeedQueues::recentClearKeepsNumbering()
{
    RecentLines recent(100, 1 << 20);
    recent.append(encodeLines(numberedLines(1, 5), 1), 1);
    recent.clear();
    QCOMPARE(recent.count(), 0);
    // After clear the first seq is one past the last line seen (5 lines from 1 give 6), so the
    // numbering goes on and does not restart.
    QCOMPARE(recent.firstSeq(), 6);
    QCOMPARE(recent.memoryBytes(), 0);
    QVERIFY(recent.pieces().isEmpty());
    recent.append(encodeLines(numberedLines(6, 2), 6), 6);
    QCOMPARE(lineNumbers(decodeStream(concatenated(recent.pieces()))), QList<qint64>({6, 7}));
}

void TestFeedQueues::queueWithinBound()
{
    ClientQueue queue(1 << 20);
    const QByteArray hello = encodeHello(Hello{});
    queue.pushEvent(hello);
    const EncodedLines backfill = encodeLines(numberedLines(1, 3), 1);
    queue.pushBackfill(Piece{backfill.bytes, backfill.starts[1], backfill.bytes.size(), 2});
    QCOMPARE(queue.countedBytes(), hello.size() + ClientQueue::EntryOverhead); // the back-fill is not counted
    const EncodedLines live = encodeLines(numberedLines(4, 2), 4);
    // Well within the 1 MiB bound, the push succeeds.
    QVERIFY(queue.pushLines(Piece::whole(live.bytes, 2), {}));
    queue.pushStatus(encodeStatus(Status{}));

    // Written in pieces of any size, the stream is the messages in order.
    QByteArray stream;
    while (!queue.isEmpty())
        stream += take(queue, 7);
    // Once everything is written, nothing is left charged to the queue.
    QCOMPARE(queue.countedBytes(), 0);
    const QList<Message> messages = decodeStream(stream);
    QCOMPARE(messages.size(), 6);
    QVERIFY(std::holds_alternative<Hello>(messages.first()));
    QCOMPARE(lineNumbers(messages), QList<qint64>({2, 3, 4, 5}));
    QVERIFY(std::holds_alternative<Status>(messages.last()));
}

void TestFeedQueues::slowReaderSkips_data()
{
    QTest::addColumn<qsizetype>("takenBeforeFlood"); // bytes the reader takes after the first batch
    QTest::addColumn<bool>("statusWaits");           // the status is not yet written when the flood comes
    QTest::newRow("nothing taken") << qsizetype(0) << true;
    // Rows where part of the status is already written expect it not to follow the skip: the
    // status is written once and is not repeated.
    QTest::newRow("inside the status") << qsizetype(17) << false;
    // -1 and -2 are markers, turned into byte counts below once the first line's end is known.
    QTest::newRow("inside a line") << qsizetype(-1) << false;
    QTest::newRow("at a line's end") << qsizetype(-2) << false;
}

// Whatever the reader has taken, what it gets stays valid messages, the
// numbering adds up with the skipped counts, and the queue stays in its bound.
void TestFeedQueues::slowReaderSkips()
{
    QFETCH(qsizetype, takenBeforeFlood);
    QFETCH(bool, statusWaits);
    const qsizetype limit = 4096;
    ClientQueue queue(limit);
    // Pushed before any line, so the reader's stream opens with this status.
    const QByteArray status = encodeStatus(Status{true, {}, 5, 0, 0, {}, 0, {}});
    queue.pushStatus(status);
    QByteArray stream;
    qint64 seq = 1;
    const auto publish = [&](qsizetype count) {
        const EncodedLines encoded = encodeLines(numberedLines(seq, count), seq);
        seq += count;
        // Each push hands over the same status; in the "nothing taken" row it is expected again
        // right after the first skip, since the earlier copy was dropped unwritten.
        return queue.pushLines(Piece::whole(encoded.bytes, count), status);
    };
    QVERIFY(publish(5));
    // The first line ends after the status and one encoded line, queued in that order.
    const qsizetype firstLineEnd = status.size() + encodeLines(numberedLines(1, 1), 1).bytes.size();
    if (takenBeforeFlood == -1)
        takenBeforeFlood = firstLineEnd - 5;
    if (takenBeforeFlood == -2)
        takenBeforeFlood = firstLineEnd;
    stream += take(queue, takenBeforeFlood);

    // 200 batches of 1 to 7 lines of about 20 bytes each exceed 4096 bytes with almost nothing
    // taken, so the reader must skip; the bound is checked after each push.
    for (int batch = 0; batch < 200; ++batch) {
        QVERIFY(publish(batch % 7 + 1));
        QVERIFY(queue.countedBytes() <= limit);
    }
    QVERIFY(queue.skippedLines() > 0);
    stream += take(queue);

    const QList<Message> messages = decodeStream(stream);
    const auto [seen, skipped] = checkNumbering(messages, 1);
    // Every published line was either read or counted as skipped.
    QCOMPARE(seen + skipped, seq - 1);
    QCOMPARE(skipped, queue.skippedLines());
    // It goes on with the newest lines; a status dropped with the lines comes again after the skip.
    QCOMPARE(lineNumbers(messages).last(), seq - 1);
    const auto firstSkip = std::find_if(messages.begin(), messages.end(),
                                        [](const Message &m) { return std::holds_alternative<Skipped>(m); });
    // Something must follow the first skip, since the newest lines come after it.
    QVERIFY(firstSkip + 1 < messages.end());
    QCOMPARE(std::holds_alternative<Status>(*(firstSkip + 1)), statusWaits);
    const qsizetype statuses = std::count_if(
        messages.begin(), messages.end(), [](const Message &m) { return std::holds_alternative<Status>(m); });
    // Kept or sent again, the status reaches the reader exactly once.
    QCOMPARE(statuses, 1);
}

// A skip not yet written is folded into the next one.
void TestFeedQueues::skippedCountsMerge()
{
    // 100 batches of 4 lines overflow 1024 bytes many times with nothing taken; no skip is written
    // in between, so all counts land in one Skipped message.
    ClientQueue queue(1024);
    qint64 seq = 1;
    for (int batch = 0; batch < 100; ++batch, seq += 4) {
        const EncodedLines encoded = encodeLines(numberedLines(seq, 4), seq);
        QVERIFY(queue.pushLines(Piece::whole(encoded.bytes, 4), {}));
    }
    const QList<Message> messages = decodeStream(take(queue));
    qsizetype skippedMessages = 0;
    for (const Message &message : messages)
        skippedMessages += std::holds_alternative<Skipped>(message) ? 1 : 0;
    QCOMPARE(skippedMessages, 1);
    const auto [seen, skipped] = checkNumbering(messages, 1);
    QCOMPARE(seen + skipped, seq - 1);
}

void TestFeedQueues::eventsKeptWhenLinesSkipped()
{
    ClientQueue queue(2048);
    qint64 seq = 1;
    for (int batch = 0; batch < 50; ++batch, seq += 3) {
        // An alert at batch 10 and a day change at batch 20 are pushed among lines that end up
        // skipped.
        if (batch == 10)
            queue.pushEvent(
                encodeAlert(Alert{AlertKind::PortScan, QStringLiteral("Port scan"), {}, 0, {}, {}}));
        if (batch == 20)
            queue.pushEvent(encodeDayChange(QDate(2024, 3, 6)));
        const EncodedLines encoded = encodeLines(numberedLines(seq, 3), seq);
        QVERIFY(queue.pushLines(Piece::whole(encoded.bytes, 3), {}));
    }
    const QList<Message> messages = decodeStream(take(queue));
    QVERIFY(queue.skippedLines() > 0);
    const auto alert = std::find_if(messages.begin(), messages.end(),
                                    [](const Message &m) { return std::holds_alternative<Alert>(m); });
    const auto day = std::find_if(messages.begin(), messages.end(),
                                  [](const Message &m) { return std::holds_alternative<DayChange>(m); });
    QVERIFY(alert != messages.end() && day != messages.end());
    // Both events arrive, in the order they were pushed.
    QVERIFY(alert < day);
}

// Alerts are never dropped; a reader that lets them pile up beyond its bound
// cannot be served and is let go.
void TestFeedQueues::eventsBeyondBoundCannotBeServed()
{
    ClientQueue queue(1024);
    for (int i = 0; i < 20; ++i)
        queue.pushEvent(encodeAlert(Alert{AlertKind::PortScan, QStringLiteral("Port scan"), {}, 0, {}, {}}));
    const EncodedLines encoded = encodeLines(numberedLines(1, 3), 1);
    // 20 alerts alone go past 1024 bytes and cannot be dropped to make room, so pushLines refuses
    // and returns false.
    QVERIFY(!queue.pushLines(Piece::whole(encoded.bytes, 3), {}));
}

QTEST_APPLESS_MAIN(TestFeedQueues)
#include "tst_feedqueues.moc"
