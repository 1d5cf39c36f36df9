// The window's side of the history: "Search every day…" with its window,
// "Export…" of the lines a list shows or a search found, a found line opened
// where it lies (today's in the list, an earlier day's in a day window), and
// today's lines from before this start, offered on the status strip or loaded
// at every start when corvane.ini asks for it.
#include "commands/errorbox.h"
#include "commands/historymenu.h"
#include "commands/linecommands.h"
#include "common/workerwait.h"
#include "dayview/dayfile.h"
#include "dayview/daywindow.h"
#include "engine/core.h"
#include "history/searchsource.h"
#include "historyview/exportcommand.h"
#include "historyview/searchwindow.h"
#include "settings/inisettings.h"
#include "settings/settingskeys.h"
#include "settings/viewsettings.h"
#include "syslog/dailylog.h"
#include "syslog/dailylogs.h"
#include "tray/trayicon.h"
#include "viewer/findbar.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/earliertoday.h"
#include "window/parts/statusstrip.h"

#include <QDir>
#include <QStandardPaths>

namespace Window {

namespace {

// Focuses and selects `row` of `list` and brings it into view.
void showRow(Viewer::LogListView *list, int row)
{
    if (row < 0 || row >= list->shownCount())
        return;
    const QModelIndex index = list->model()->index(row, 0);
    list->setCurrentIndex(index);
    list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    list->setFocus();
}

// The row of `text` in the list: at `row` when the list has not changed
// there since the search, else its last occurrence; -1 when it is gone.
int listRowOf(const Viewer::LogListModel *lines, qint64 row, const QByteArray &text)
{
    if (row < lines->lineCount() && lines->lineView(int(row)) == text)
        return int(row);
    for (int other = lines->lineCount() - 1; other >= 0; --other) {
        if (lines->lineView(other) == text)
            return other;
    }
    return -1;
}

} // namespace

void TForm1::createHistoryActions()
{
    auto actions = std::make_shared<Commands::HistoryActions>();
    actions->searchDays = [this] {
        SearchDays1Click();
    };
    actions->exportLines = [this](QWidget *window, const QList<QByteArray> &lines, const QString &name) {
        exportLines(window, lines, name);
    };
    m_lineCommands->setHistoryActions(std::move(actions));
}

void TForm1::SearchDays1Click()
{
    searchWindow()->showAndFocus();
}

// Made when first asked for, with the find bar's toggles as they are then.
HistoryView::SearchWindow *TForm1::searchWindow()
{
    if (!m_searchWindow) {
        const Engine::Environment &environment = m_engine->environment();
        HistoryView::SearchWindow::Surroundings surroundings;
        surroundings.programDir = environment.programDir;
        surroundings.today = [clock = environment.clock] {
            return clock().date();
        };
        surroundings.todaysLines = [this] {
            const Viewer::LogListModel *lines = ListBox1->logModel();
            QList<QByteArray> all;
            all.reserve(lines->lineCount());
            for (int row = 0; row < lines->lineCount(); ++row)
                all.append(lines->line(row));
            return all;
        };
        surroundings.formats = environment.formats;
        surroundings.exportLines = [this](QWidget *window, const QList<QByteArray> &lines,
                                          const QString &name) {
            exportLines(window, lines, name);
        };
        m_searchWindow = new HistoryView::SearchWindow(std::move(surroundings), this);
        m_searchWindow->setToggles(m_findBar->regularExpression(), m_findBar->matchCase(),
                                   m_findBar->hideMatching());
        connect(m_searchWindow, &HistoryView::SearchWindow::lineChosen, this, &TForm1::openFoundLine);
    }
    return m_searchWindow;
}

void TForm1::exportLines(QWidget *window, const QList<QByteArray> &lines, const QString &name)
{
    QString directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (directory.isEmpty())
        directory = QDir::homePath();
    HistoryView::ExportCommand::run(window, lines, directory, name, m_engine->environment().formats);
}

void TForm1::openFoundLine(const History::SearchSource &source, History::LineNumber line,
                           const QByteArray &text)
{
    if (source.kind == History::SearchSource::Kind::TodaysList) {
        const int row = listRowOf(ListBox1->logModel(), line.index(), text);
        if (row < 0) {
            showMessage("The line is no longer in the list.");
            return;
        }
        // A line the find bar hides is shown by ending the filter.
        if (ListBox1->shownCount() != ListBox1->lineCount())
            m_findBar->closeBar();
        CoolTrayIcon1->ShowMainWindow();
        activateWindow();
        showRow(ListBox1, row);
        return;
    }
    Commands::guarded([&] {
        const QString path = source.path;
        auto lines = Util::runOnWorker<Viewer::LineStore>([path] { return DayView::readDayFile(path); });
        if (!lines)
            return;
        auto *day = new DayView::DayWindow(path, std::move(*lines), *m_lineCommands, viewSettings(),
                                           m_engine->lookupSites(), this);
        placeDayWindow(day);
        day->show();
        showRow(day->findChild<Viewer::LogListView *>(QStringLiteral("DayList")), int(line.index()));
    });
}

// Notes the extent of today's file before the listener adds to it, and once
// its lines are counted offers them or, as corvane.ini may ask, loads them.
void TForm1::noteEarlierToday()
{
    const Engine::Environment &environment = m_engine->environment();
    m_earlierToday =
        new EarlierToday(Syslog::dailyLogPath(environment.programDir, environment.clock().date()), this);
    const bool loadAtStart = m_engine->settings().flag(Settings::Keys::LoadEarlierToday);
    connect(m_earlierToday, &EarlierToday::counted, this, [this, loadAtStart](qint64 lines) {
        if (lines == 0)
            return;
        if (loadAtStart)
            loadEarlierToday();
        else
            StatusStrip1->setNotice(
                StatusStrip::Topic::EarlierToday, EarlierToday::noticeText(lines),
                QStringLiteral("Load today's earlier lines from the daily log above the lines "
                               "received since the start"));
    });
    connect(StatusStrip1, &StatusStrip::noticeClicked, this, [this](StatusStrip::Topic topic) {
        if (topic == StatusStrip::Topic::EarlierToday)
            loadEarlierToday();
    });
    m_earlierToday->count();
}

// The earlier lines go above those received since the start, in one list:
// the list is filled again with both, in order.
void TForm1::loadEarlierToday()
{
    if (!m_earlierToday)
        return;
    StatusStrip1->setNotice(StatusStrip::Topic::EarlierToday, QString());
    std::optional<QList<QByteArray>> earlier;
    Commands::guarded([&] { earlier = Util::runOnWorker(m_earlierToday->reading()); });
    if (!earlier)
        return;
    m_earlierToday->deleteLater();
    m_earlierToday = nullptr;
    QList<QByteArray> lines = std::move(*earlier);
    const Viewer::LogListModel *received = ListBox1->logModel();
    lines.reserve(lines.size() + received->lineCount());
    for (int row = 0; row < received->lineCount(); ++row)
        lines.append(received->line(row));
    ListBox1->clearAll();
    ListBox1->appendLines(lines);
    ListBox1->setHorizontalExtent(1500);
    CoolTrayIcon1MouseMove();
}

} // namespace Window
