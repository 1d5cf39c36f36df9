// The router scripts: found only as regular files, started detached in the
// current directory, executable ones directly and the others through /bin/sh.
#include "engine/system/routerscript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace RouterScript = Engine::RouterScript;

namespace {

void writeScript(const QString &path, const QByteArray &content, bool executable)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

} // namespace

class TestRouterScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathLiesInProgramDirectory();
    void exists_data();
    void exists();
    void start_data();
    void start();
};

void TestRouterScript::pathLiesInProgramDirectory()
{
    QCOMPARE(RouterScript::path(QStringLiteral("/opt/corvane"), QStringLiteral("connect.cmd")),
             QStringLiteral("/opt/corvane/connect.cmd"));
}

void TestRouterScript::exists_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("found");
    QTest::newRow("file") << QStringLiteral("file") << true;
    QTest::newRow("missing") << QStringLiteral("missing") << false;
    QTest::newRow("directory") << QStringLiteral("directory") << false;
}

void TestRouterScript::exists()
{
    QFETCH(QString, kind);
    QFETCH(bool, found);
    QTemporaryDir programDir;
    const QString path = RouterScript::path(programDir.path(), QStringLiteral("connect.cmd"));
    if (kind == QLatin1String("file"))
        writeScript(path, "exit 0\n", false);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(path));
    QCOMPARE(RouterScript::exists(path), found);
}

void TestRouterScript::start_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    // The marker appears in one piece, once the script has run to its end.
    QTest::newRow("executable") << QByteArray("#!/bin/sh\necho ran > marker.tmp && mv marker.tmp marker\n")
                                << true;
    QTest::newRow("not executable, run by sh")
        << QByteArray("echo ran > marker.tmp && mv marker.tmp marker\n") << false;
}

// The program directory's name would do harm if it ever went through a shell
// command line; the script runs in the current directory, not in its own.
void TestRouterScript::start()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QTemporaryDir root;
    const QString programDir = root.filePath(QStringLiteral("corvane $(touch injected); dir"));
    const QString workDir = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(workDir));
    const QString script = RouterScript::path(programDir, QStringLiteral("connect.cmd"));
    writeScript(script, content, executable);

    const QString previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir));
    RouterScript::start(script);
    QVERIFY(QDir::setCurrent(previousDir));

    QTRY_VERIFY(QFile::exists(QDir(workDir).filePath(QStringLiteral("marker"))));
    QVERIFY(!QFile::exists(QDir(programDir).filePath(QStringLiteral("marker"))));
    QVERIFY(!QFile::exists(QDir(workDir).filePath(QStringLiteral("injected"))));
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("injected"))));
}

QTEST_GUILESS_MAIN(TestRouterScript)
#include "tst_routerscript.moc"
