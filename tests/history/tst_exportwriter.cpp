// Writing an export to the file the user chose: whole or not at all under
// that name, on the caller's thread or on a thread of its own.
#include "common/error.h"
#include "faults.h"
#include "history/export/exportjob.h"
#include "history/export/exportwriter.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using History::ExportEnd;
using History::ExportFormat;
using History::ExportJob;

// Checks History::exportLines and ExportJob: the target file is written whole, or an earlier file
// under that name is left as it was, and no other file remains in the directory.
class TestExportWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writesEveryLine_data();
    void writesEveryLine();
    void aFullDiskLeavesTheEarlierFile();
    void aMissingDirectoryIsAnError();
    void cancelLeavesTheEarlierFile();
    void jobReportsProgressAndEnd();
    void jobReportsFailure();

private:
    QString earlierFile(const QString &name);
    QStringList filesInDir() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Day.month.year dates and 24-hour times, the form of the stamps in routerLines.
const Util::RegionalFormats German{"%d.%m.%Y", "%H:%M:%S"};

QList<QByteArray> routerLines(int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.append(
            "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Mar  5 14:05:08 router kernel: "
            "DROP IN=ppp0 OUT= SRC=203.0.113." +
            QByteArray::number(i % 250) +
            " DST=198.51.100.7 PROTO=TCP SPT=4444 DPT=3389 seq=" + QByteArray::number(i));
    return lines;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as "(missing)", so a comparison failure shows that text
    // instead of an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

void TestExportWriter::init()
{
    // init runs before each test slot, so each test starts with a new empty directory, and
    // replacing the pointer removes the previous one.
    m_dir = std::make_unique<QTemporaryDir>();
}

QString TestExportWriter::earlierFile(const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // Exactly the 9 bytes "earlier\r\n", which later tests expect to find unchanged after a failed
    // or cancelled export.
    if (!file.open(QIODevice::WriteOnly) || file.write("earlier\r\n") != 9)
        qFatal("cannot write the earlier file");
    return path;
}

QStringList TestExportWriter::filesInDir() const
{
    // Hidden files are listed too, so a leftover file whose name starts with a dot would also make
    // the comparisons fail.
    return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
}

void TestExportWriter::writesEveryLine_data()
{
    QTest::addColumn<ExportFormat>("format");
    // The CSV header adds one CRLF line; the stored and JSON Lines formats add none.
    QTest::addColumn<int>("records"); // beside the lines
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("stored") << ExportFormat::Stored << 0 << QByteArray("DPT=3389 seq=59999\r\n");
    QTest::newRow("CSV") << ExportFormat::Csv << 1
                         << QByteArray(
                                "DPT=3389 seq=59999,ppp0,,203.0.113.249,198.51.100.7,TCP,4444,3389\r\n");
    QTest::newRow("JSON Lines") << ExportFormat::JsonLines << 0
                                << QByteArray("\"SPT\":\"4444\",\"DPT\":\"3389\"}\r\n");
}

void TestExportWriter::writesEveryLine()
{
    QFETCH(ExportFormat, format);
    QFETCH(int, records);
    QFETCH(QByteArray, end);
    // More than one chunk of 4 MiB, over an earlier file of that name.
    const QList<QByteArray> lines = routerLines(60000);
    const QString path = earlierFile(QStringLiteral("export.txt"));
    QList<qsizetype> progress;
    // The callback gets the number of lines done so far and returns true to keep going.
    const ExportEnd ended = History::exportLines(lines, path, format, German, [&](qsizetype done) {
        progress.append(done);
        return true;
    });
    QCOMPARE(ended, ExportEnd::Written);
    // Several reports, the last equal to the line count, so progress is reported while the lines
    // are written, not only once at the end.
    QVERIFY(progress.size() > 1);
    QCOMPARE(progress.last(), lines.size());

    const QByteArray content = contentOf(path);
    // Counting CRLF counts records, because no generated line holds a CR or LF of its own.
    QCOMPARE(content.count("\r\n"), lines.size() + records);
    QVERIFY2(content.endsWith(end), content.right(100).constData());
    if (format == ExportFormat::Stored) {
        QByteArray expected;
        for (const QByteArray &line : lines)
            expected += line + "\r\n";
        // A stored export is byte for byte the lines, each followed by CRLF.
        QCOMPARE(content, expected);
    }
    // Only the target name remains: the earlier file was replaced and nothing else was left beside
    // it.
    QCOMPARE(filesInDir(), QStringList({QStringLiteral("export.txt")}));
}

void TestExportWriter::aFullDiskLeavesTheEarlierFile()
{
    // A 256 KiB tmpfs over the directory; 20000 CSV records of well over 100 bytes each cannot
    // fit.
    QSKIP_UNLESS(Faults::mountTmpfs(m_dir->path(), 256 * 1024));
    // The guard unmounts even when a failed QCOMPARE returns early.
    const auto unmount = qScopeGuard([&] { Faults::unmount(m_dir->path()); });
    const QString path = earlierFile(QStringLiteral("export.csv"));

    try {
        History::exportLines(routerLines(20000), path, ExportFormat::Csv, German);
        QFAIL("a full disk went unnoticed");
    } catch (const Util::Error &error) {
        // The error names the path and ends with the system's reason.
        QCOMPARE(error.message(),
                 QStringLiteral("Cannot create file \"%1\". No space left on device").arg(path));
    }
    QCOMPARE(contentOf(path), QByteArray("earlier\r\n"));
    QCOMPARE(filesInDir(), QStringList({QStringLiteral("export.csv")}));
}

void TestExportWriter::aMissingDirectoryIsAnError()
{
    const QString path = m_dir->filePath(QStringLiteral("gone/export.csv"));
    QVERIFY_THROWS_EXCEPTION(Util::Error,
                             History::exportLines(routerLines(3), path, ExportFormat::Csv, German));
    QVERIFY(!QFile::exists(path));
}

void TestExportWriter::cancelLeavesTheEarlierFile()
{
    const QString path = earlierFile(QStringLiteral("export.jsonl"));
    // Returning false at the first progress report cancels the export.
    const ExportEnd end = History::exportLines(routerLines(60000), path, ExportFormat::JsonLines, German,
                                               [](qsizetype) { return false; });
    QCOMPARE(end, ExportEnd::Cancelled);
    QCOMPARE(contentOf(path), QByteArray("earlier\r\n"));
    QCOMPARE(filesInDir(), QStringList({QStringLiteral("export.jsonl")}));
}

void TestExportWriter::jobReportsProgressAndEnd()
{
    ExportJob job;
    QSignalSpy finished(&job, &ExportJob::finished);
    QSignalSpy progressed(&job, &ExportJob::progressed);
    const QString path = m_dir->filePath(QStringLiteral("job.csv"));
    // 200000 lines give the job enough work that it is still running when isRunning is checked
    // right after start.
    const QList<QByteArray> lines = routerLines(200000);
    job.start(lines, path, ExportFormat::Csv, German);
    QVERIFY(job.isRunning());
    QVERIFY(finished.wait(60000));
    QVERIFY(!job.isRunning());
    // finished carries the ExportEnd and an error text, which is empty on success.
    QCOMPARE(finished.first().at(0).value<ExportEnd>(), ExportEnd::Written);
    QCOMPARE(finished.first().at(1).toString(), QString());
    for (const QList<QVariant> &report : progressed) {
        // Each progress report carries lines done and the total line count.
        QVERIFY(report.at(0).value<qsizetype>() <= lines.size());
        QCOMPARE(report.at(1).value<qsizetype>(), lines.size());
    }
    QCOMPARE(contentOf(path).count("\r\n"), lines.size() + 1);

    // Cancelled at once, it leaves nothing behind.
    const QString cancelledPath = m_dir->filePath(QStringLiteral("cancelled.csv"));
    // The same job is started again after its first run finished.
    job.start(lines, cancelledPath, ExportFormat::Csv, German);
    job.cancel();
    QVERIFY(finished.wait(60000));
    // The spy still holds the first run's signal, so the second run's result is the last entry.
    QCOMPARE(finished.last().at(0).value<ExportEnd>(), ExportEnd::Cancelled);
    QVERIFY(!QFile::exists(cancelledPath));
    QCOMPARE(filesInDir(), QStringList({QStringLiteral("job.csv")}));
}

void TestExportWriter::jobReportsFailure()
{
    ExportJob job;
    QSignalSpy finished(&job, &ExportJob::finished);
    const QString path = m_dir->filePath(QStringLiteral("gone/job.csv"));
    job.start(routerLines(3), path, ExportFormat::Csv, German);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(0).value<ExportEnd>(), ExportEnd::Failed);
    // Only the prefix is compared, because the system's reason text follows it.
    QVERIFY(
        finished.first().at(1).toString().startsWith(QStringLiteral("Cannot create file \"%1\".").arg(path)));
}

QTEST_GUILESS_MAIN(TestExportWriter)
#include "tst_exportwriter.moc"
