// "Export…": the file dialog decides the file and its form, the lines are
// written on a thread with a progress dialog that can cancel, and a file that
// cannot be written ends in the error box with nothing left under its name.
#include "faults.h"
#include "historyview/exportcommand.h"
#include "testsupport.h"

#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using HistoryView::ExportCommand;
using TestSupport::ModalAnswer;

class TestExportCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writesTheFormOfTheChosenFilter_data();
    void writesTheFormOfTheChosenFilter();
    void aCancelledDialogWritesNothing();
    void cancelStopsALongExport();
    void aFileThatCannotBeWrittenEndsInTheErrorBox();

private:
    // Runs the export, answering its file dialog with `fileName` and `filter`.
    ExportCommand *exportTo(const QList<QByteArray> &lines, const QString &directory, const QString &fileName,
                            const QString &filter);
    // Hidden files are listed too, so a leftover partial file that starts with a dot would still
    // be seen.
    QStringList filesIn(const QString &directory) const
    {
        return QDir(directory).entryList(QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
};

namespace {

// German formats match the "04.03.2024 10:00:00" stamps of the lines below.
const Util::RegionalFormats German{QByteArrayLiteral("%d.%m.%Y"), QByteArrayLiteral("%H:%M:%S")};

// One packet-filter line and one daemon line with quotes and a comma, which CSV must quote.
const QList<QByteArray> TwoLines = {
    "Mon 04.03.2024 10:00:00 : 192.168.1.1 >>Kernel.Warning<<<4>Mar  4 10:00:00 router kernel: DROP IN=ppp0 "
    "OUT= SRC=203.0.113.5 DST=198.51.100.2 PROTO=TCP SPT=4711 DPT=22",
    "Mon 04.03.2024 10:00:01 : 192.168.1.1 >>Daemon.Info<<<30>Mar  4 10:00:01 dhcp \"renew\", lease 3600"};

QList<QByteArray> manyLines(int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.append(TwoLines.at(i % 2));
    return lines;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>", so the checks that follow fail and show that text
    // instead of an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestExportCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_window = std::make_unique<QWidget>();
    m_window->show();
}

void TestExportCommand::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

ExportCommand *TestExportCommand::exportTo(const QList<QByteArray> &lines, const QString &directory,
                                           const QString &fileName, const QString &filter)
{
    // Answers every modal: any dialog other than the file dialog is rejected. An empty filter
    // keeps the dialog's default, and an empty file name cancels the dialog.
    ModalAnswer answer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            TestSupport::rejectModal(modal);
            return;
        }
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(QDir(directory).filePath(fileName));
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which checks the name
    });
    // run returns null when the file dialog is cancelled, as aCancelledDialogWritesNothing checks.
    ExportCommand *command =
        ExportCommand::run(m_window.get(), lines, directory, QStringLiteral("suggested"), German);
    // A warning only, so each test's own checks report what went wrong.
    if (!answer.seen())
        qWarning("no file dialog");
    return command;
}

void TestExportCommand::writesTheFormOfTheChosenFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("secondRecordStart");

    QTest::newRow("as stored") << "Lines as stored (*.txt)"
                               << "out.txt" << TwoLines.at(0) + "\r\n"
                               << TwoLines.at(1);
    // CSV starts with a header line, and each record starts with the stamp in ISO form.
    QTest::newRow("CSV") << "CSV (*.csv)"
                         << "out.csv" << QByteArray("received,sender,facility,severity,")
                         << QByteArray("2024-03-04T10:00:01,");
    QTest::newRow("JSON Lines") << "JSON Lines (*.jsonl)"
                                << "out.jsonl" << QByteArray("{\"received\":\"2024-03-04T10:00:00\",")
                                << QByteArray("{\"received\":\"2024-03-04T10:00:01\",");
}

void TestExportCommand::writesTheFormOfTheChosenFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, secondRecordStart);

    ExportCommand *command = exportTo(TwoLines, m_dir->path(), fileName, filter);
    QVERIFY(command);
    QSignalSpy finished(command, &ExportCommand::finished);
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).value<History::ExportEnd>(), History::ExportEnd::Written);

    const QByteArray content = contentOf(QDir(m_dir->path()).filePath(fileName));
    QVERIFY2(content.startsWith(start), content.constData());
    const QList<QByteArray> records = content.split('\n');
    // CSV has one header line before the records, so the second record's index moves by one.
    const int header = filter.startsWith(QLatin1String("CSV")) ? 1 : 0;
    QCOMPARE(records.size(), header + 3); // the records and the empty rest after the last line end
    QVERIFY2(records.at(header + 1).startsWith(secondRecordStart), content.constData());
    // Records end with CRLF, so the '\n' split leaves a '\r' on each record but none in the empty
    // remainder.
    QVERIFY(content.endsWith("\r\n"));
}

void TestExportCommand::aCancelledDialogWritesNothing()
{
    // A cancelled dialog returns null and creates no file at all.
    QVERIFY(!exportTo(TwoLines, m_dir->path(), QString(), QString()));
    QVERIFY(filesIn(m_dir->path()).isEmpty());
}

void TestExportCommand::cancelStopsALongExport()
{
    // Three million lines keep the export running long enough for its progress dialog to show.
    ExportCommand *command = exportTo(manyLines(3000000), m_dir->path(), QStringLiteral("long.csv"),
                                      QStringLiteral("CSV (*.csv)"));
    QVERIFY(command);
    QSignalSpy finished(command, &ExportCommand::finished);
    // The progress dialog shows on a long export; its Cancel stops it.
    QProgressDialog *progress = nullptr;
    // Waits until the progress dialog is visible or the export has already ended. In the second
    // case the test is skipped, not failed.
    QVERIFY(QTest::qWaitFor([&] {
        progress = m_window->findChild<QProgressDialog *>(QStringLiteral("ExportProgress"));
        return (progress && progress->isVisible()) || !finished.isEmpty();
    }));
    if (!finished.isEmpty())
        QSKIP("the export ended before its progress showed");
    QVERIFY(progress->value() >= 0);
    // Clicks the progress dialog's push button, its Cancel.
    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).value<History::ExportEnd>(), History::ExportEnd::Cancelled);
    // No file is left after a cancel, not even a partial one.
    QCOMPARE(filesIn(m_dir->path()), QStringList());
}

void TestExportCommand::aFileThatCannotBeWrittenEndsInTheErrorBox()
{
    const QString full = QDir(m_dir->path()).filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(full));
    // A 256 KiB tmpfs stands in for a full disk; the test is skipped where it cannot be mounted.
    QSKIP_UNLESS(Faults::mountTmpfs(full, 256 * 1024));
    // The guard unmounts on every way out, including a failing check returning early.
    const auto unmount = qScopeGuard([&] { Faults::unmount(full); });

    ExportCommand *command =
        exportTo(manyLines(20000), full, QStringLiteral("export.csv"), QStringLiteral("CSV (*.csv)"));
    QVERIFY(command);
    QSignalSpy finished(command, &ExportCommand::finished);
    // The box's answer is set up before waiting, so the error box shown while the event loop runs
    // is accepted.
    ModalAnswer box(TestSupport::acceptModal);
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).value<History::ExportEnd>(), History::ExportEnd::Failed);
    QVERIFY(QTest::qWaitFor([&] { return box.seen(); }));
    QCOMPARE(box.text(), QStringLiteral("Cannot create file \"%1\". No space left on device")
                             .arg(QDir(full).filePath(QStringLiteral("export.csv"))));
    // After the failure nothing is left in the directory under the file's name.
    QCOMPARE(filesIn(full), QStringList());
}

// QTEST_MAIN creates a QApplication, which the window, the file dialog and the progress dialog
// need.
QTEST_MAIN(TestExportCommand)
#include "tst_exportcommand.moc"
