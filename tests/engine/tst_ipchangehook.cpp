// A change of the public address: the alert and ipchange.cmd with its two
// arguments, run for real from a temporary program directory.
#include "engine/ipchangehook.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Each case builds an IpChangeHook on a temporary program directory and feeds it public addresses
// through myIpChanged.
class TestIpChangeHook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsScriptWithNewAndOld_data();
    void runsScriptWithNewAndOld();
    void alertWithoutScript();
};

namespace {

// The script writes its two arguments to "args" beside itself, in one piece.
const QByteArray recordingScript("printf '%s|%s\\n' \"$1\" \"$2\" > \"${0%/*}/args.tmp\" && "
                                 "mv \"${0%/*}/args.tmp\" \"${0%/*}/args\"\n");

// Returns an empty array while the file cannot be opened, so QTRY_COMPARE keeps polling until the
// script has moved "args" into place.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A script with a shebang and the execute bit runs directly; one without the bit is run through
// sh. The third row's new value holds shell syntax and must still arrive as one argument, with no
// "injected" file made.
void TestIpChangeHook::runsScriptWithNewAndOld_data()
{
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QByteArray>("newIP");
    QTest::newRow("executable") << true << QByteArray("198.51.100.2");
    QTest::newRow("run by sh") << false << QByteArray("198.51.100.2");
    QTest::newRow("value stays one argument") << false << QByteArray("$(touch injected) x;y");
}

void TestIpChangeHook::runsScriptWithNewAndOld()
{
    QFETCH(bool, executable);
    QFETCH(QByteArray, newIP);
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    QFile script(programDir.filePath(QStringLiteral("ipchange.cmd")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write((executable ? QByteArray("#!/bin/sh\n") : QByteArray()) + recordingScript);
    script.close();
    if (executable)
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

    Engine::IpChangeHook hook(programDir.path());
    QList<Engine::Alert> alerts;
    connect(&hook, &Engine::IpChangeHook::alertRaised, this,
            [&alerts](const Engine::Alert &alert) { alerts.append(alert); });
    hook.myIpChanged("0.0.0.0");
    hook.myIpChanged("192.0.2.1");
    hook.myIpChanged("0.0.0.0");
    hook.myIpChanged("192.0.2.1");
    QCOMPARE(alerts.size(), 0);
    hook.myIpChanged(newIP);

    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first().text, "Public IP changed: 192.0.2.1 \xe2\x86\x92 " + newIP);
    // The old address is the last real one, not 0.0.0.0.
    QCOMPARE(alerts.first().oldIP, QByteArray("192.0.2.1"));
    QCOMPARE(alerts.first().newIP, newIP);
    const QString args = programDir.filePath(QStringLiteral("args"));
    // The script runs as its own process, so its output is polled; it receives the new address
    // first and the old one second.
    QTRY_COMPARE(fileContent(args), newIP + "|192.0.2.1\n");
    QVERIFY(!QFile::exists(programDir.filePath(QStringLiteral("injected"))));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("injected"))));
}

// The first address raises nothing; the second raises one alert even with no ipchange.cmd, and
// nothing is created in the program directory.
void TestIpChangeHook::alertWithoutScript()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    Engine::IpChangeHook hook(programDir.path());
    int alerts = 0;
    connect(&hook, &Engine::IpChangeHook::alertRaised, this, [&alerts] { ++alerts; });
    hook.myIpChanged("192.0.2.1");
    hook.myIpChanged("203.0.113.3");
    QCOMPARE(alerts, 1);
    QCOMPARE(QDir(programDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestIpChangeHook)
#include "tst_ipchangehook.moc"
