// The program directory: --dir, the executable's directory for a portable
// copy, the user's data directory for an installed one; and where port.csv is
// read from.
#include "common/error.h"
#include "common/programdir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Each slot runs inside a fresh temporary root, which is made by init and is also the working
// directory, so every path in the rows is relative to it.
class TestProgramDir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void chooseProgramDirectory_data();
    void chooseProgramDirectory();
    void readOnlyExecutableDirectory();
    void userDataDirectory_data();
    void userDataDirectory();
    void createdWhenMissing();
    void cannotBeCreated();
    void portTableFile_data();
    void portTableFile();

private:
    // makeFile creates the missing parent directories, then an empty file, since opening for
    // writing creates it. A QVERIFY failure there returns only from the helper.
    QString path(const QString &relative) const { return QDir(m_root->path()).filePath(relative); }
    void makeFile(const QString &relative)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Held by pointer so init can replace it for every row; the previous directory and its
    // contents are deleted when it is replaced.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestProgramDir::init()
{
    // A fresh root for every row.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Making the root the working directory lets the relative --dir row resolve inside it.
    QVERIFY(QDir::setCurrent(m_root->path()));
}

// Directories are relative to a fresh temporary root, which is also the
// working directory. "prefix/share/corvane/port.csv" marks prefix/bin as the
// directory of an installed copy.
void TestProgramDir::chooseProgramDirectory_data()
{
    // explicitDirectory stands for --dir, with '@' replaced by the root to make an absolute path.
    // The rows show the order of choice. --dir wins. Otherwise, port.csv under
    // prefix/share/corvane beside an executable in prefix/bin selects the data directory. A
    // missing executable directory also falls back to the data directory. Without port.csv there,
    // the executable's directory is used.
    QTest::addColumn<QString>("explicitDirectory");
    QTest::addColumn<QString>("executableDirectory");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    QTest::newRow("portable copy") << QString() << u"portable"_s << QStringList{u"portable/corvane"_s}
                                   << u"portable"_s;
    QTest::newRow("installed copy") << QString() << u"prefix/bin"_s
                                    << QStringList{u"prefix/bin/corvane"_s,
                                                   u"prefix/share/corvane/port.csv"_s}
                                    << u"data/corvane"_s;
    QTest::newRow("installed data dir without port.csv")
        << QString() << u"prefix/bin"_s
        << QStringList{u"prefix/bin/corvane"_s, u"prefix/share/corvane/other"_s} << u"prefix/bin"_s;
    QTest::newRow("executable directory gone")
        << QString() << u"gone"_s << QStringList{} << u"data/corvane"_s;
    QTest::newRow("--dir absolute") << u"@/chosen"_s << u"portable"_s << QStringList{u"portable/corvane"_s}
                                    << u"chosen"_s;
    QTest::newRow("--dir relative to the working directory")
        << u"sub/../chosen"_s << u"prefix/bin"_s << QStringList{u"prefix/share/corvane/port.csv"_s}
        << u"chosen"_s;
}

void TestProgramDir::chooseProgramDirectory()
{
    QFETCH(QString, explicitDirectory);
    QFETCH(QString, executableDirectory);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    for (const QString &file : files)
        makeFile(file);
    explicitDirectory.replace(QLatin1Char('@'), m_root->path());

    // The data directory is passed in, so no row touches the real home. The "sub/../chosen" row
    // expects root/chosen, so the result must come back with ".." resolved.
    QCOMPARE(
        Util::chooseProgramDirectory(explicitDirectory, path(executableDirectory), path(u"data/corvane"_s)),
        path(expected));
}

void TestProgramDir::readOnlyExecutableDirectory()
{
    // geteuid() of 0 means the process runs as root, and the read-only directory would not stop
    // it.
    if (::geteuid() == 0)
        QSKIP("root may write to any directory, so a read-only one cannot be made here");
    makeFile(QStringLiteral("readonly/corvane"));
    // Owner read and execute, but no write, on the executable's directory must send the choice to
    // the data directory.
    QVERIFY(QFile::setPermissions(path(u"readonly"_s), QFile::ReadOwner | QFile::ExeOwner));
    const QString chosen =
        Util::chooseProgramDirectory(QString(), path(u"readonly"_s), path(u"data/corvane"_s));
    // Write permission is restored before the comparison, because QCOMPARE returns on failure and
    // the temporary root must still be removable.
    QFile::setPermissions(path(u"readonly"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(chosen, path(u"data/corvane"_s));
}

void TestProgramDir::userDataDirectory_data()
{
    // An absolute XDG_DATA_HOME gets "corvane" appended, and the trailing slash must not double.
    // An unset or relative value falls back to .local/share under the home directory.
    QTest::addColumn<QByteArray>("xdgDataHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/srv/data/") << u"/srv/data/corvane"_s;
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + u"/.local/share/corvane"_s;
    QTest::newRow("relative is ignored")
        << QByteArray("data") << QDir::homePath() + u"/.local/share/corvane"_s;
}

void TestProgramDir::userDataDirectory()
{
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    if (xdgDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdgDataHome);
    const QString actual = Util::userDataDirectory();
    // The variable is restored before comparing, so a failing row does not change the environment
    // for the rows after it.
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(actual, expected);
}

void TestProgramDir::createdWhenMissing()
{
    const QString directory = path(u"new/deeper"_s);
    // programDirectory must create both missing levels and return the path it was given.
    QCOMPARE(Util::programDirectory(directory), directory);
    QVERIFY(QFileInfo(directory).isDir());
}

void TestProgramDir::cannotBeCreated()
{
    // A regular file where a directory is needed makes creating plain-file/sub impossible, and the
    // error must quote that path.
    makeFile(QStringLiteral("plain-file"));
    const QString directory = path(u"plain-file/sub"_s);
    try {
        Util::programDirectory(directory);
        QFAIL("no error raised");
    } catch (const Util::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create directory \"%1\".").arg(directory));
    }
}

// A port.csv beside the program wins. Otherwise the installed path is returned, even when that
// file does not exist either.
void TestProgramDir::portTableFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the program")
        << QStringList{u"program/port.csv"_s, u"installed/port.csv"_s} << u"program/port.csv"_s;
    QTest::newRow("installed copy") << QStringList{u"installed/port.csv"_s} << u"installed/port.csv"_s;
    QTest::newRow("neither: the installed path") << QStringList{} << u"installed/port.csv"_s;
}

void TestProgramDir::portTableFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    // The program directory exists in every row, even when it holds no port.csv.
    QVERIFY(QDir().mkpath(path(u"program"_s)));
    for (const QString &file : files)
        makeFile(file);
    QCOMPARE(Util::portTableFile(path(u"program"_s), path(u"installed"_s)), path(expected));
}

QTEST_APPLESS_MAIN(TestProgramDir)
#include "tst_programdir.moc"
