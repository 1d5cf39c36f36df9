// The command line: every option alone and together, and the mistakes.
#include "app/commandline.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

using Action = App::CommandLine::Action;
// Needed so Action can be a test-data column and a QFETCH target.
Q_DECLARE_METATYPE(Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void feedAndAttach_data();
    void feedAndAttach();
    void helpNamesEveryOption();
    void qtOptionsPassThrough_data();
    void qtOptionsPassThrough();
};

// Each row lists the options after the program name; the flags and directory are compared only for
// Run, and the text column is a prefix matched against the output.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("noWindow");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("text"); // the text, or for an error its start

    // No options at all still yield Run with both flags off and no directory.
    QTest::newRow("nothing: the window") << QStringList{} << Action::Run << false << false << u""_s << u""_s;
    QTest::newRow("--minimized") << QStringList{u"--minimized"_s} << Action::Run << true << false << u""_s
                                 << u""_s;
    QTest::newRow("--no-window") << QStringList{u"--no-window"_s} << Action::Run << false << true << u""_s
                                 << u""_s;
    QTest::newRow("--dir DIR") << QStringList{u"--dir"_s, u"/var/lib/corvane"_s} << Action::Run << false
                               << false << u"/var/lib/corvane"_s << u""_s;
    // The --dir=VALUE form takes everything after the equals sign, spaces included, and keeps a
    // relative path as given.
    QTest::newRow("--dir=DIR") << QStringList{u"--dir=rel dir"_s} << Action::Run << false << false
                               << u"rel dir"_s << u""_s;
    QTest::newRow("service line") << QStringList{u"--no-window"_s, u"--dir"_s, u"/var/lib/corvane"_s}
                                  << Action::Run << false << true << u"/var/lib/corvane"_s << u""_s;
    QTest::newRow("autostart line") << QStringList{u"--dir"_s, u"/d"_s, u"--minimized"_s} << Action::Run
                                    << true << false << u"/d"_s << u""_s;
    QTest::newRow("--version") << QStringList{u"--version"_s} << Action::ShowVersion << false << false
                               << u""_s << u"Corvane 1.5"_s;
    QTest::newRow("-v") << QStringList{u"-v"_s} << Action::ShowVersion << false << false << u""_s
                        << u"Corvane 1.5"_s;
    QTest::newRow("--help") << QStringList{u"--help"_s} << Action::ShowHelp << false << false << u""_s
                            << u"Usage:"_s;
    QTest::newRow("-h") << QStringList{u"-h"_s} << Action::ShowHelp << false << false << u""_s << u"Usage:"_s;
    // Help wins even when a valid option comes first; the flag columns are not checked for non-Run
    // actions, so their false values are filler.
    QTest::newRow("help wins over other options")
        << QStringList{u"--no-window"_s, u"--help"_s} << Action::ShowHelp << false << false << u""_s
        << u"Usage:"_s;
    // The message quotes the unknown option without its dashes.
    QTest::newRow("unknown option") << QStringList{u"--window"_s} << Action::Fail << false << false << u""_s
                                    << u"Unknown option 'window'."_s;
    QTest::newRow("--dir without its value") << QStringList{u"--dir"_s} << Action::Fail << false << false
                                             << u""_s << u"Missing value after '--dir'."_s;
    // An empty value is a separate error from a missing one, and its message ends with "is empty."
    // rather than the --help hint, which parse allows for.
    QTest::newRow("--dir empty") << QStringList{u"--dir"_s, u""_s} << Action::Fail << false << false << u""_s
                                 << u"The directory given with '--dir' is empty."_s;
    QTest::newRow("stray argument") << QStringList{u"config.cfg"_s} << Action::Fail << false << false << u""_s
                                    << u"Unexpected argument 'config.cfg'."_s;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(bool, minimized);
    QFETCH(bool, noWindow);
    QFETCH(QString, directory);
    QFETCH(QString, text);

    // The program name is prepended as argv[0] would be, so only the listed arguments are parsed
    // as options.
    const App::CommandLine commandLine = App::parseCommandLine(QStringList{u"corvane"_s} + arguments);
    QCOMPARE(commandLine.action, action);
    // For Run only the parsed fields are compared; for version, help and errors only the leading
    // text is.
    if (action == Action::Run) {
        QCOMPARE(commandLine.minimized, minimized);
        QCOMPARE(commandLine.noWindow, noWindow);
        QCOMPARE(commandLine.directory, directory);
    } else {
        QVERIFY2(commandLine.text.startsWith(text), qPrintable(commandLine.text));
    }
    // Every error ends by pointing to --help, except the empty-directory message.
    if (action == Action::Fail)
        QVERIFY(commandLine.text.endsWith(u"Try '--help' for more information."_s) ||
                commandLine.text.endsWith(u"is empty."_s));
}

// --feed always needs a value, while --attach takes an optional path and may be followed by other
// options.
void TestCommandLine::feedAndAttach_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QString>("attachPath");
    QTest::addColumn<QString>("text"); // for an error, its start

    QTest::newRow("neither") << QStringList{} << Action::Run << u""_s << false << u""_s << u""_s;
    QTest::newRow("--feed PATH") << QStringList{u"--no-window"_s, u"--feed"_s, u"/tmp/f"_s} << Action::Run
                                 << u"/tmp/f"_s << false << u""_s << u""_s;
    // The word none is kept as an ordinary feed value; giving it a meaning is left to whoever
    // reads feed.
    QTest::newRow("--feed none") << QStringList{u"--feed=none"_s} << Action::Run << u"none"_s << false
                                 << u""_s << u""_s;
    QTest::newRow("--attach") << QStringList{u"--attach"_s} << Action::Run << u""_s << true << u""_s << u""_s;
    // A non-option argument right after --attach becomes its path.
    QTest::newRow("--attach PATH") << QStringList{u"--attach"_s, u"/run/corvane/feed"_s} << Action::Run
                                   << u""_s << true << u"/run/corvane/feed"_s << u""_s;
    QTest::newRow("--attach PATH --minimized") << QStringList{u"--attach"_s, u"/f"_s, u"--minimized"_s}
                                               << Action::Run << u""_s << true << u"/f"_s << u""_s;
    // Only one path may follow --attach, so the second is a stray argument.
    QTest::newRow("--attach with two paths") << QStringList{u"--attach"_s, u"/a"_s, u"/b"_s} << Action::Fail
                                             << u""_s << false << u""_s << u"Unexpected argument '/b'."_s;
    QTest::newRow("--feed empty") << QStringList{u"--feed="_s} << Action::Fail << u""_s << false << u""_s
                                  << u"The path given with '--feed' is empty"_s;
    QTest::newRow("--feed without its value") << QStringList{u"--feed"_s} << Action::Fail << u""_s << false
                                              << u""_s << u"Missing value after '--feed'."_s;
    // --attach and --no-window together fail, because attaching needs the window.
    QTest::newRow("--attach --no-window") << QStringList{u"--attach"_s, u"--no-window"_s} << Action::Fail
                                          << u""_s << false << u""_s << u"'--attach' needs the window"_s;
}

void TestCommandLine::feedAndAttach()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, feed);
    QFETCH(bool, attach);
    QFETCH(QString, attachPath);
    QFETCH(QString, text);

    const App::CommandLine commandLine = App::parseCommandLine(QStringList{u"corvane"_s} + arguments);
    QCOMPARE(commandLine.action, action);
    // Error rows stop after the prefix check, so their feed and attach columns are placeholders.
    if (action != Action::Run) {
        QVERIFY2(commandLine.text.startsWith(text), qPrintable(commandLine.text));
        return;
    }
    QCOMPARE(commandLine.feed, feed);
    QCOMPARE(commandLine.attach, attach);
    QCOMPARE(commandLine.attachPath, attachPath);
}

// The help must start with the usage line and name every option, including Qt's own options, each
// with its value placeholder.
void TestCommandLine::helpNamesEveryOption()
{
    const QString help = App::parseCommandLine({u"corvane"_s, u"--help"_s}).text;
    QVERIFY2(help.startsWith(u"Usage: corvane [options]\n"_s), qPrintable(help));
    for (const char *option :
         {"--help", "--version", "--minimized", "--no-window", "--dir <directory>", "--feed <path>",
          "--attach", "-style <style>", "-platform <platform>", "-reverse", "-qwindowgeometry <geometry>"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
}

// Qt's own options, with one or two dashes and with an equals sign or a separate value, must be
// accepted alongside ours.
void TestCommandLine::qtOptionsPassThrough_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("noWindow");

    QTest::newRow("-style") << QStringList{u"-style"_s, u"fusion"_s} << false;
    QTest::newRow("--style") << QStringList{u"--style"_s, u"fusion"_s} << false;
    QTest::newRow("-style=") << QStringList{u"-style=fusion"_s} << false;
    QTest::newRow("-stylesheet") << QStringList{u"-stylesheet"_s, u"/home/me/dark.qss"_s} << false;
    QTest::newRow("-platform") << QStringList{u"-platform"_s, u"offscreen"_s} << false;
    QTest::newRow("--platform") << QStringList{u"--platform"_s, u"wayland"_s} << false;
    QTest::newRow("-reverse") << QStringList{u"-reverse"_s} << false;
    QTest::newRow("-qwindowgeometry") << QStringList{u"-qwindowgeometry"_s, u"640x480+10+20"_s} << false;
    // Qt options are mixed in between ours; qtOptionsPassThrough assumes that whenever --dir
    // appears, its value is /d.
    QTest::newRow("all with our own")
        << QStringList{u"--minimized"_s, u"-style"_s, u"fusion"_s,    u"-reverse"_s,
                       u"--dir"_s,       u"/d"_s,     u"-platform"_s, u"offscreen"_s}
        << false;
    // noWindow still comes from --no-window when a Qt option follows it.
    QTest::newRow("without a window") << QStringList{u"--no-window"_s, u"-platform"_s, u"xcb"_s} << true;
}

// Qt's own options are taken, not refused, and leave ours as they are.
void TestCommandLine::qtOptionsPassThrough()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, noWindow);
    const App::CommandLine commandLine = App::parseCommandLine(QStringList{u"corvane"_s} + arguments);
    QVERIFY2(commandLine.action == Action::Run, qPrintable(commandLine.text));
    QCOMPARE(commandLine.noWindow, noWindow);
    // The expected minimized and directory values come from the row's own arguments rather than
    // from extra columns.
    QCOMPARE(commandLine.minimized, arguments.contains(u"--minimized"_s));
    QCOMPARE(commandLine.directory, arguments.contains(u"--dir"_s) ? u"/d"_s : QString());

    // Independent of the row: a Qt option that takes a value fails like one of ours when its value
    // is missing.
    const App::CommandLine missing = App::parseCommandLine({u"corvane"_s, u"-style"_s});
    QCOMPARE(missing.action, Action::Fail);
    QVERIFY2(missing.text.startsWith(u"Missing value after '-style'."_s), qPrintable(missing.text));
}

// No application object is created; the parser is called as a plain function.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
