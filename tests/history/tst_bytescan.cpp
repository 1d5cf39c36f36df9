// The passes over whole blocks, compared with the plain byte-by-byte rule on
// every length and alignment around their 16-byte steps.
#include "history/bytescan.h"

#include <QRandomGenerator>
#include <QtTest>

// Each slot checks one block-wise routine against a plain per-byte loop on thousands of inputs
// from a fixed seed.
class TestByteScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsWhatAPlainSearchFinds();
    void findsAnyOfAFewBytes();
    void judgesPlainTextAndCountsLineFeeds();
    void surveysBlocksPageByPage();
};

namespace {

// Few different bytes, so needles occur often, partly and near the ends.
QByteArray randomText(QRandomGenerator &random, qsizetype size, const char *alphabet)
{
    const qsizetype letters = qsizetype(std::strlen(alphabet));
    QByteArray text(size, Qt::Uninitialized);
    for (char &c : text)
        c = alphabet[random.bounded(int(letters))];
    return text;
}

// Only the piece is lowered, so the needle must already be lower case. The needle alphabet below
// has no capitals.
qsizetype plainFind(const QByteArray &haystack, const QByteArray &needle, bool ignoreCase)
{
    for (qsizetype at = 0; at + needle.size() <= haystack.size(); ++at) {
        const QByteArray piece = haystack.mid(at, needle.size());
        if ((ignoreCase ? piece.toLower() : piece) == needle)
            return at;
    }
    return -1;
}

} // namespace

void TestByteScan::findsWhatAPlainSearchFinds()
{
    QRandomGenerator random(2024);
    for (int round = 0; round < 3000; ++round) {
        // '@', '[', '`' and '{' sit right next to the ASCII letter ranges. A case fold that is off
        // by one would wrongly match them with letters.
        const QByteArray haystack = randomText(random, random.bounded(0, 80), "aAbB@`[{ ");
        const QByteArray needle = randomText(random, random.bounded(1, 5), "ab@`[ ");
        for (const bool ignoreCase : {false, true}) {
            // Every start, so the 16-byte steps meet the text at every alignment.
            for (qsizetype start = 0; start < qMin<qsizetype>(haystack.size(), 17); ++start) {
                const QByteArray rest = haystack.sliced(start);
                const char *found = History::findBytes(rest.constData(), rest.size(), needle, ignoreCase);
                const qsizetype expected = plainFind(rest, needle, ignoreCase);
                // A null result means not found and maps to −1, the plain search's answer for no
                // match.
                QCOMPARE(found ? found - rest.constData() : -1, expected);
            }
        }
    }
}

void TestByteScan::findsAnyOfAFewBytes()
{
    QRandomGenerator random(11);
    for (int round = 0; round < 3000; ++round) {
        const QByteArray haystack = randomText(random, random.bounded(0, 60), "abcdef,\"\r");
        // '\n' and 'x' never occur in the haystack, so a byte set made only of them must give
        // null.
        const QByteArray bytes = randomText(random, random.bounded(1, 5), ",\"\r\nx");
        const char *found = History::findAnyOf(haystack.constData(), haystack.size(), bytes);
        qsizetype expected = -1;
        for (qsizetype i = 0; i < haystack.size() && expected < 0; ++i) {
            if (bytes.contains(haystack[i]))
                expected = i;
        }
        QCOMPARE(found ? found - haystack.constData() : -1, expected);
    }
}

void TestByteScan::judgesPlainTextAndCountsLineFeeds()
{
    QRandomGenerator random(5);
    for (int round = 0; round < 3000; ++round) {
        // Mostly plain text with line ends; now and then a byte that is not.
        QByteArray text = randomText(random, random.bounded(0, 70), "ab \n\n\r\n");
        // In about one round in three, one byte becomes tab, DEL, 0xe9, 0x01 or CR. A CR placed
        // just before an LF forms a line end, so the text stays plain.
        if (!text.isEmpty() && random.bounded(3) == 0)
            text[random.bounded(int(text.size()))] = "\t\x7f\xe9\x01\r"[random.bounded(5)];

        bool plain = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // CR counts as plain only when an LF follows directly; a CR at the very end of the
            // text is not plain.
            const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
            plain = plain && ((c >= 0x20 && c <= 0x7e) || lineEnd);
        }
        QCOMPARE(History::isPlainText(text.constData(), text.size()), plain);
        // Line feeds are counted whether or not the text is plain.
        QCOMPARE(History::countLineFeeds(text.constData(), text.size()), qint64(text.count('\n')));
    }
}

void TestByteScan::surveysBlocksPageByPage()
{
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        // Several pages, so that line ends and odd bytes fall on page borders too.
        QByteArray text =
            randomText(random, random.bounded(0, 3 * History::BlockSurvey::Page + 40), "abc\n\r\n");
        if (!text.isEmpty() && random.bounded(2) == 0)
            text[random.bounded(int(text.size()))] = "\t\xe9\r"[random.bounded(3)];
        History::BlockSurvey survey;
        survey.survey(text.constData(), text.size());
        QCOMPARE(survey.isPlainText(), History::isPlainText(text.constData(), text.size()));
        QCOMPARE(survey.lineFeeds(), qint64(text.count('\n')));
        for (int probe = 0; probe < 20; ++probe) {
            // The offset ranges from 0 to size inclusive, so lineFeedsBefore is probed at both
            // ends as well.
            const qsizetype offset = random.bounded(int(text.size()) + 1);
            QCOMPARE(survey.lineFeedsBefore(offset), qint64(text.first(offset).count('\n')));
        }
        QCOMPARE(survey.lineFeedsBefore(text.size()), survey.lineFeeds());
    }
}

QTEST_APPLESS_MAIN(TestByteScan)
#include "tst_bytescan.moc"
