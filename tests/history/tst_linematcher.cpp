// What a search finds in a line: the find bar's options on the line as the
// list shows it, and the same lines whether judged one by one or a block at once.
#include "history/linematcher.h"

#include <QtTest>

using History::LineMatcher;
using History::MatchOptions;
using History::PatternError;

// Registers MatchOptions with the meta-type system so it can be a QTest data column and be read
// with QFETCH.
Q_DECLARE_METATYPE(MatchOptions)

class TestLineMatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judgesLines_data();
    void judgesLines();
    void blockFindsTheLinesOneByOneFinds_data();
    void blockFindsTheLinesOneByOneFinds();
    void patternErrorSaysWhereAndWhy_data();
    void patternErrorSaysWhereAndWhy();
};

namespace {

MatchOptions options(const char *text, bool regularExpression, bool caseSensitive, bool hideMatching = false)
{
    // The text goes through fromUtf8, so non-ASCII literals such as "café" and the UTF-8 escapes
    // in the rows become the intended characters.
    return MatchOptions{QString::fromUtf8(text), regularExpression, caseSensitive, hideMatching};
}

LineMatcher matcher(const MatchOptions &matchOptions)
{
    // create returns either a LineMatcher or a PatternError. qFatal ends the whole run on a
    // pattern that fails to compile, and after that check std::get cannot throw.
    auto made = LineMatcher::create(matchOptions);
    if (auto *error = std::get_if<PatternError>(&made))
        qFatal("pattern does not compile: %s", qPrintable(error->message));
    return std::get<LineMatcher>(std::move(made));
}

// A whole stored line with the packet-filter tokens, used as the common subject for the case and
// expression rows.
const QByteArray RouterLine =
    "Tue 05.03.2024 14:05:09 : router >>Kernel.Warning<<<4>Mar  5 14:05:08 router kernel: "
    "DROP IN=ppp0 OUT= SRC=203.0.113.5 DST=198.51.100.7 PROTO=TCP SPT=4444 DPT=3389";
const QByteArray Latin1Line = "dhcp: lease for caf\xe9-pc";       // not UTF-8: one character per byte
const QByteArray Utf8Line = "dhcp: lease for caf\xc3\xa9-pc";     // the same text in UTF-8
const QByteArray KelvinLine = "sensor: 300 \xe2\x84\xaa reached"; // U+212A folds to "k"
const QByteArray TabLine = "a\tb";

} // namespace

void TestLineMatcher::judgesLines_data()
{
    QTest::addColumn<MatchOptions>("matchOptions");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("passes");

    QTest::newRow("text, any case") << options("dpt=3389", false, false) << RouterLine << true;
    QTest::newRow("text, case counts") << options("dpt=3389", false, true) << RouterLine << false;
    QTest::newRow("text, exact case") << options("DPT=3389", false, true) << RouterLine << true;
    QTest::newRow("text absent") << options("DPT=22", false, false) << RouterLine << false;
    // The same "café" is expected to match both the Latin-1 byte and the UTF-8 pair, so the line's
    // bytes are judged as text and not compared raw.
    QTest::newRow("text in Latin-1 line") << options("café", false, true) << Latin1Line << true;
    QTest::newRow("text in UTF-8 line") << options("café", false, true) << Utf8Line << true;
    // Ignoring case also folds accented capitals. With case counting, É must not match é.
    QTest::newRow("upper case accent") << options("CAFÉ", false, false) << Latin1Line << true;
    QTest::newRow("upper case accent, case counts") << options("CAFÉ", false, true) << Utf8Line << false;
    // Folding without case goes beyond ASCII: the Kelvin sign and the letter the next row names
    // both fold to plain letters.
    QTest::newRow("Kelvin sign folds to k") << options("300 k", false, false) << KelvinLine << true;
    QTest::newRow("Kelvin sign is no k") << options("300 k", false, true) << KelvinLine << false;
    QTest::newRow("long s folds to s") << options("\xc5\xbfRC=203", false, false) << RouterLine << true;
    // The literal is split after the escape because "b" is a hex digit and would otherwise be read
    // as part of \x89. The tab must be searched for as the symbol the list shows, not as a raw
    // tab.
    QTest::newRow("tab is a shown symbol") << options("a\xe2\x90\x89"
                                                      "b",
                                                      false, true)
                                           << TabLine << true;
    // ^ and $ anchor to the line alone, without its line end.
    QTest::newRow("expression") << options("^Tue .*DPT=33\\d\\d$", true, true) << RouterLine << true;
    QTest::newRow("expression, any case") << options("proto=(tcp|udp) ", true, false) << RouterLine << true;
    QTest::newRow("expression, case counts")
        << options("proto=(tcp|udp) ", true, true) << RouterLine << false;
    // The dot takes the tab because the expression runs on the shown text, where the tab is a
    // visible symbol.
    QTest::newRow("dot takes a shown tab") << options("^a.b$", true, true) << TabLine << true;
    // \w takes the Latin-1 é because the byte is read as a letter before matching.
    QTest::newRow("word class takes é in Latin-1") << options("caf\\w-pc", true, true) << Latin1Line << true;
    // hideMatching turns the result around: lines that match fail, and every other line passes.
    QTest::newRow("hide matching") << options("DROP", false, false, true) << RouterLine << false;
    QTest::newRow("hide matching, other line") << options("DROP", false, false, true) << Latin1Line << true;
    // Empty text passes every line; with hideMatching, the next row makes every line fail.
    QTest::newRow("empty text") << options("", false, false) << RouterLine << true;
    QTest::newRow("empty text, hide matching") << options("", true, false, true) << RouterLine << false;
    // An empty line holds no text, so any non-empty search text fails it.
    QTest::newRow("empty line") << options("x", false, false) << QByteArray() << false;
}

void TestLineMatcher::judgesLines()
{
    QFETCH(MatchOptions, matchOptions);
    QFETCH(QByteArray, line);
    QFETCH(bool, passes);
    QCOMPARE(matcher(matchOptions).passes(line), passes);
}

void TestLineMatcher::blockFindsTheLinesOneByOneFinds_data()
{
    QTest::addColumn<MatchOptions>("matchOptions");

    // Plain texts are crossed with case and hideMatching; the expressions below run without case
    // counting, with and without hideMatching.
    const char *const texts[] = {"DPT=3389", "x", "café", "300 k", "ab"};
    for (const char *text : texts) {
        for (const bool caseSensitive : {false, true}) {
            for (const bool hide : {false, true})
                QTest::addRow("text %s%s%s", text, caseSensitive ? ", case" : "", hide ? ", hide" : "")
                    << options(text, false, caseSensitive, hide);
        }
    }
    // Patterns that can see past their match decide a line alone differently
    // from the same line among others; the search must still find the same.
    const char *const expressions[] = {
        "DPT=(3389|22)", "^$",        "x\\s*y", "(?>\\s*)$",   "ab(?!\\s)", "\\Aab",      "ab\\z",
        "a++b",          "[^z]*q",    "^\\s*$", ".*",          "(?s)b.a",   "\\bx\\b",    "é",
        "^a.b$",         "(?<=\\n)x", "b$",     "a(*COMMIT)b", "\\Z",       "(a)\\s*\\1",
    };
    for (const char *expression : expressions) {
        for (const bool hide : {false, true})
            QTest::addRow("expression %s%s", expression, hide ? ", hide" : "")
                << options(expression, true, false, hide);
    }
}

void TestLineMatcher::blockFindsTheLinesOneByOneFinds()
{
    QFETCH(MatchOptions, matchOptions);
    // One matcher judges each line alone and then the whole block, so any difference comes from
    // block searching alone.
    const LineMatcher lineMatcher = matcher(matchOptions);

    // Empty, blank-only, repeated and near-miss lines give the anchors, \s, \z and \Z patterns
    // edges next to other lines.
    const QList<QByteArray> lines = {RouterLine, "",  "x", "x  ", "  y", "ab", "ab ",     "aab",
                                     "b a",      "z", "q", "   ", "x y", "ab", "DPT=22 ", "y x"};
    // Plain blocks are searched whole; a block with one odd line goes line by line.
    const QList<QList<QByteArray>> blocks = {lines,
                                             lines + QList<QByteArray>{Latin1Line, KelvinLine, TabLine}};
    for (const QList<QByteArray> &blockLines : blocks) {
        // Both line ends are tried, and with endsLast false the last line has no line end, as a
        // day's file can end.
        for (const char *lineEnd : {"\r\n", "\n"}) {
            for (const bool endsLast : {true, false}) {
                QByteArray block;
                QList<qsizetype> starts;
                QList<qsizetype> expected;
                for (qsizetype i = 0; i < blockLines.size(); ++i) {
                    // starts holds each line's byte offset in the block, so a hit can be mapped
                    // back to its line index.
                    starts.append(block.size());
                    block += blockLines[i];
                    if (i + 1 < blockLines.size() || endsLast)
                        block += lineEnd;
                    // The expected indices come from judging each line alone, in block order.
                    if (lineMatcher.passes(blockLines[i]))
                        expected.append(i);
                }
                QList<qsizetype> found;
                // The callback reports a passing line's start and length. The length must equal
                // the line without its line end, so the CR of a CRLF is not part of it.
                lineMatcher.forEachPassingLine(block, [&](qsizetype start, qsizetype length) {
                    const qsizetype index = starts.indexOf(start);
                    // A failing check inside the lambda returns from the lambda only, but the
                    // failure is still recorded for the test.
                    QVERIFY2(index >= 0, "a hit does not begin a line");
                    QCOMPARE(length, blockLines[index].size());
                    found.append(index);
                });
                // Comparing whole lists requires each passing line once, in order, with none
                // added.
                QCOMPARE(found, expected);
            }
        }
    }
}

void TestLineMatcher::patternErrorSaysWhereAndWhy_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qsizetype>("offset");

    QTest::newRow("open group") << QStringLiteral("SRC=(1") << QStringLiteral("missing closing parenthesis")
                                << qsizetype(6);
    QTest::newRow("open class") << QStringLiteral("a[")
                                << QStringLiteral("missing terminating ] for character class")
                                << qsizetype(2);
    // The offset counts characters: the ")" comes after two characters, which would be four bytes
    // in UTF-8.
    QTest::newRow("offset in characters")
        << QStringLiteral("äö)") << QStringLiteral("unmatched closing parenthesis") << qsizetype(2);
}

void TestLineMatcher::patternErrorSaysWhereAndWhy()
{
    QFETCH(QString, pattern);
    QFETCH(QString, message);
    QFETCH(qsizetype, offset);
    // The options are {text, regular expression on, case counting off, hideMatching off}.
    const auto made = LineMatcher::create(MatchOptions{pattern, true, false, false});
    const auto *error = std::get_if<PatternError>(&made);
    QVERIFY(error);
    QCOMPARE(error->message, message);
    QCOMPARE(error->offset, offset);
    // As text the same pattern is fine.
    QVERIFY(
        std::holds_alternative<LineMatcher>(LineMatcher::create(MatchOptions{pattern, false, false, false})));
}

// QTEST_APPLESS_MAIN runs without any application object; these tests use no event loop.
QTEST_APPLESS_MAIN(TestLineMatcher)
#include "tst_linematcher.moc"
