// The frame reader on streams laid out as senders write them, and as broken
// or hostile ones do: every stream is read whole, in pieces of seven bytes and
// byte by byte, and must give the same frames each way.
#include "streams/framereader.h"

#include <QtTest>

using Streams::FrameReader;

namespace {

// What one reading gave: the frames in order and the reader's three counts, compared across piece
// sizes.
struct Outcome
{
    QList<QByteArray> frames;
    quint64 cutFrames = 0;
    quint64 badLengths = 0;
    quint64 cutShort = 0;
};

// Feeds stream in slices of pieceBytes with the last one shorter (20 bytes in sevens go 7, 7, 6),
// copying each frame out of its view. finish runs only when the row asks, so rows without it check
// what stays held back.
Outcome readInPieces(const QByteArray &stream, qsizetype pieceBytes, bool finish)
{
    FrameReader reader;
    Outcome outcome;
    const FrameReader::FrameSink sink = [&](QByteArrayView frame) {
        outcome.frames.append(frame.toByteArray());
    };
    for (qsizetype at = 0; at < stream.size(); at += pieceBytes)
        reader.read(QByteArrayView(stream).sliced(at, std::min(pieceBytes, stream.size() - at)), sink);
    if (finish)
        reader.finish(sink);
    outcome.cutFrames = reader.cutFrames();
    outcome.badLengths = reader.badLengths();
    outcome.cutShort = reader.cutShort();
    return outcome;
}

const qsizetype Max = FrameReader::MaxFrameBytes;

} // namespace

class TestFrameReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frames_data();
    void frames();
    void octetCountedBytesAreKeptAsSent();
};

void TestFrameReader::frames_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("finish");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("cutFrames");
    QTest::addColumn<int>("badLengths");
    QTest::addColumn<int>("cutShort");

    const QByteArray longLine(Max + 100, 'y');
    const QByteArray fullLine(Max, 'z');
    const QByteArray head(Max, 'x');

    QTest::newRow("line feeds") << QByteArray("<34>a b\n<13>c\n") << false
                                << QList<QByteArray>{"<34>a b", "<13>c"} << 0 << 0 << 0;
    QTest::newRow("CR LF: the CR goes with the LF")
        << QByteArray("<34>a\r\n<13>b\r\n") << false << QList<QByteArray>{"<34>a", "<13>b"} << 0 << 0 << 0;
    QTest::newRow("a CR elsewhere stays")
        << QByteArray("a\rb\r\r\n") << false << QList<QByteArray>{"a\rb\r"} << 0 << 0 << 0;
    QTest::newRow("empty lines carry nothing")
        << QByteArray("\n\r\n\n<13>a\n\n") << false << QList<QByteArray>{"<13>a"} << 0 << 0 << 0;
    // Each length counts the bytes after its blank: "<34>b c d e" is 4 + 7 = 11 bytes, and the
    // next frame starts right after them.
    QTest::newRow("octet counting") << QByteArray("5 <13>a11 <34>b c d e") << false
                                    << QList<QByteArray>{"<13>a", "<34>b c d e"} << 0 << 0 << 0;
    QTest::newRow("octet counting keeps line feeds inside")
        << QByteArray("6 <1>a\nb3 c\nd") << false << QList<QByteArray>{"<1>a\nb", "c\nd"} << 0 << 0 << 0;
    // After each frame the next byte chooses: digits open a count and anything else opens a line.
    // So "3 <2>" and "4 <3>b" are counted, while "<1>a" and "<4>c" are lines.
    QTest::newRow("both framings on one connection")
        << QByteArray("<1>a\n3 <2>4 <3>b<4>c\n") << false << QList<QByteArray>{"<1>a", "<2>", "<3>b", "<4>c"}
        << 0 << 0 << 0;
    // Digits not closed by a blank add one to badLengths, and they stay in the line, which is read
    // up to its line feed.
    QTest::newRow("a length ended by no blank is read as a line")
        << QByteArray("12a <1>x\n3 abc") << false << QList<QByteArray>{"12a <1>x", "abc"} << 0 << 1 << 0;
    QTest::newRow("length zero is read as a line")
        << QByteArray("0 <1>x\n") << false << QList<QByteArray>{"0 <1>x"} << 0 << 1 << 0;
    QTest::newRow("a length of 10^12 is read as a line")
        << QByteArray("1000000000000 <34>x\n3 abc") << false
        << QList<QByteArray>{"1000000000000 <34>x", "abc"} << 0 << 1 << 0;
    // So many zeros make an overlong line. Its first Max zeros come out as a cut frame, and the "7
    // <1>x" behind them is passed over with the rest up to the line feed, counted as a bad length
    // and as a cut frame.
    QTest::newRow("endless leading zeros are read as a line")
        << (QByteArray(100000, '0') + "7 <1>x\n") << false << QList<QByteArray>{QByteArray(Max, '0')} << 1
        << 1 << 0;
    // The first Max of the Max + 100 counted bytes come out, the 100 r bytes are skipped by count,
    // and "3 abc" is read next.
    QTest::newRow("a counted frame beyond 64 KiB is cut, the rest passed over")
        << (QByteArray::number(Max + 100) + ' ' + head + QByteArray(100, 'r') + "3 abc") << false
        << QList<QByteArray>{head, "abc"} << 1 << 0 << 0;
    QTest::newRow("a counted frame of 64 KiB is whole")
        << (QByteArray::number(Max) + ' ' + head + "3 abc") << false << QList<QByteArray>{head, "abc"} << 0
        << 0 << 0;
    QTest::newRow("a line beyond 64 KiB is cut, the rest passed over")
        << (longLine + "\n<1>ok\n") << false << QList<QByteArray>{longLine.first(Max), "<1>ok"} << 1 << 0
        << 0;
    QTest::newRow("a line of 64 KiB is whole")
        << (fullLine + "\n<1>ok\n") << false << QList<QByteArray>{fullLine, "<1>ok"} << 0 << 0 << 0;
    QTest::newRow("a line without line feed waits")
        << QByteArray("<1>a\n<1>b") << false << QList<QByteArray>{"<1>a"} << 0 << 0 << 0;
    // At the end the held line is handed on, and its trailing CR is dropped just as it would be
    // before a line feed.
    QTest::newRow("the end hands on the last line")
        << QByteArray("<1>a\n<1>b\r") << true << QList<QByteArray>{"<1>a", "<1>b"} << 0 << 0 << 0;
    // The frame announced as 10 bytes got only the 4 of "<1>x"; finish hands those on and counts
    // one frame cut short.
    QTest::newRow("the end hands on a counted frame cut short")
        << QByteArray("3 abc10 <1>x") << true << QList<QByteArray>{"abc", "<1>x"} << 0 << 0 << 1;
    QTest::newRow("the end right after a length")
        << QByteArray("10 ") << true << QList<QByteArray>{} << 0 << 0 << 1;
    // Digits never closed by a blank are a plain line at the end, with no bad length counted.
    QTest::newRow("the end inside a length: the digits are a line")
        << QByteArray("12") << true << QList<QByteArray>{"12"} << 0 << 0 << 0;
    // The head was handed on when it reached Max, so the unread rest at the end is not a cut-short
    // frame.
    QTest::newRow("the end inside a cut frame's rest") << (QByteArray::number(Max + 100) + ' ' + head + "rr")
                                                       << true << QList<QByteArray>{head} << 1 << 0 << 0;
}

void TestFrameReader::frames()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, finish);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, cutFrames);
    QFETCH(int, badLengths);
    QFETCH(int, cutShort);

    // stream.size() + 1 hands the whole stream over in one piece, while 7 and 1 split lengths, CR
    // LF pairs and frames across reads.
    for (const qsizetype piece : {stream.size() + 1, qsizetype(7), qsizetype(1)}) {
        const Outcome outcome = readInPieces(stream, std::max<qsizetype>(piece, 1), finish);
        QCOMPARE(outcome.frames.size(), frames.size());
        QCOMPARE(outcome.frames, frames);
        QCOMPARE(outcome.cutFrames, quint64(cutFrames));
        QCOMPARE(outcome.badLengths, quint64(badLengths));
        QCOMPARE(outcome.cutShort, quint64(cutShort));
    }
}

// Every byte value inside a counted frame, a CR at its end included, is the
// sender's: nothing is decoded, trimmed or replaced.
void TestFrameReader::octetCountedBytesAreKeptAsSent()
{
    QByteArray message;
    for (int byte = 0; byte < 256; ++byte)
        message.append(char(byte));
    message.append('\r');
    // 257 bytes of content, the CR included, then a second frame of 2 counted bytes that are a CR
    // LF. Read in threes, the length 257 arrives apart from its blank.
    const QByteArray stream = QByteArray::number(message.size()) + ' ' + message + "2 \r\n";
    const Outcome outcome = readInPieces(stream, 3, true);
    QCOMPARE(outcome.frames, (QList<QByteArray>{message, "\r\n"}));
}

QTEST_APPLESS_MAIN(TestFrameReader)
#include "tst_framereader.moc"
