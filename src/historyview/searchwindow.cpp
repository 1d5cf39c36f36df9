/*
 * Builds a search request from the window's controls, passes it to a History::HistorySearch that
 * reports back through signals, and feeds every report into a ResultsModel shown in a list view.
 * startSearch cancels any earlier search and checks the text and pattern. It then stores today's
 * lines in m_searchedLines, clears the model and counters, and starts the search. sourcesListed
 * resets the model with the sources and that stored copy, hitsFound and sourceDone add hits and
 * outcomes, and finished goes to searchEnded. After each report showCount rebuilds the status line
 * from the model, m_daysDone and m_ending. Opening and exporting read the results back from the
 * model.
 */
#include "historyview/searchwindow.h"

#include "commands/viewermenu.h"
#include "historyview/resultsmodel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace HistoryView {

namespace {

// The earliest date the range fields offer; it stands for an open end.
const QDate AnyDay(1990, 1, 1);

// Builds a date field whose lowest date is AnyDay and shows that date as "any day". Leaving the
// field at its start therefore means no bound on that side.
QDateEdit *rangeField(QWidget *parent, const char *name)
{
    auto *field = new QDateEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setCalendarPopup(true);
    field->setMinimumDate(AnyDay);
    field->setSpecialValueText(QStringLiteral("any day"));
    field->setDate(AnyDay);
    return field;
}

// Turns the "any day" value into a null QDate, so the request has no bound on that side; any other
// date is passed unchanged.
QDate rangeEnd(const QDateEdit *field)
{
    return field->date() == AnyDay ? QDate() : field->date();
}

QCheckBox *toggle(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Uses the locale's digit grouping and the singular only for exactly one. For example, 1 gives "1
// line" and 12345 gives "12,345 lines" in an English locale.
QString linesText(qint64 lines)
{
    return QStringLiteral("%1 %2").arg(QLocale().toString(lines),
                                       lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

} // namespace

// m_model reads m_surroundings.formats after the move. This works because m_surroundings is
// declared before m_model and so is initialized first. Both m_search and m_model have this window
// as their Qt parent.
SearchWindow::SearchWindow(Surroundings surroundings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_surroundings(std::move(surroundings)),
      m_search(new History::HistorySearch(this)), m_model(new ResultsModel(m_surroundings.formats, this))
{
    setObjectName(QStringLiteral("HistorySearch"));
    setAttribute(Qt::WA_WindowPropagation); // the main window's font
    setWindowTitle(QStringLiteral("Search every day"));
    createControls();
    createPopupMenu();

    // The model is reset with the lines stored by startSearch, not the list's current ones, so
    // results for today point into the lines that were actually searched.
    connect(
        m_search, &History::HistorySearch::sourcesListed, this,
        [this](const QList<History::SearchSource> &sources) { m_model->reset(sources, m_searchedLines); });
    connect(m_search, &History::HistorySearch::hitsFound, this,
            [this](int source, const QList<History::SearchHit> &hits) {
                m_model->addHits(source, hits);
                showCount();
            });
    // Each finished source adds one to m_daysDone; with the model's source count this gives the "N
    // of M days" in showCount.
    connect(m_search, &History::HistorySearch::sourceDone, this,
            [this](int source, const History::SourceOutcome &outcome) {
                m_model->setOutcome(source, outcome);
                ++m_daysDone;
                showCount();
            });
    // searchEnded disables Cancel and sets the suffix that follows the final count.
    connect(m_search, &History::HistorySearch::finished, this, &SearchWindow::searchEnded);
    resize(760, 480);
}

void SearchWindow::createControls()
{
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("HistoryEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Text to find in every day"));
    m_edit->setClearButtonEnabled(true);
    m_start = new QPushButton(QStringLiteral("Search"), this);
    m_start->setObjectName(QStringLiteral("HistoryStart"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("HistoryCancel"));
    // Cancel is enabled only between startSearch and searchEnded.
    m_cancel->setEnabled(false);
    m_regularExpression = toggle(this, "HistoryRegularExpression", QStringLiteral("Regular expression"));
    m_matchCase = toggle(this, "HistoryMatchCase", QStringLiteral("Match case"));
    m_hideMatching = toggle(this, "HistoryHideMatching", QStringLiteral("Hide matching"));
    m_from = rangeField(this, "HistoryFrom");
    m_to = rangeField(this, "HistoryTo");
    m_results = new QListView(this);
    m_results->setObjectName(QStringLiteral("HistoryResults"));
    m_results->setUniformItemSizes(true);
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With a custom policy the view emits customContextMenuRequested, which createPopupMenu
    // connects to the popup menu.
    m_results->setContextMenuPolicy(Qt::CustomContextMenu);
    m_results->setModel(m_model);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("HistoryCount"));
    m_count->setTextFormat(Qt::PlainText); // an error message may quote the pattern

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(m_edit, 1);
    findRow->addWidget(m_start);
    findRow->addWidget(m_cancel);
    auto *optionRow = new QHBoxLayout;
    optionRow->addWidget(m_regularExpression);
    optionRow->addWidget(m_matchCase);
    optionRow->addWidget(m_hideMatching);
    optionRow->addStretch(1);
    optionRow->addWidget(new QLabel(QStringLiteral("From"), this));
    optionRow->addWidget(m_from);
    optionRow->addWidget(new QLabel(QStringLiteral("to"), this));
    optionRow->addWidget(m_to);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(findRow);
    layout->addLayout(optionRow);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_count);

    // Enter in the field and the Search button both start a search; the view's activated signal
    // opens the chosen row.
    connect(m_edit, &QLineEdit::returnPressed, this, &SearchWindow::startSearch);
    connect(m_start, &QPushButton::clicked, this, &SearchWindow::startSearch);
    connect(m_cancel, &QPushButton::clicked, this, &SearchWindow::cancelSearch);
    connect(m_results, &QListView::activated, this, &SearchWindow::openResult);
}

void SearchWindow::createPopupMenu()
{
    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("HistoryPopupMenu"));
    // Open acts on the view's current index. openResult ignores rows that do not map to a result.
    connect(Commands::addMenuItem(m_popupMenu, "OpenLine1", QStringLiteral("Open")), &QAction::triggered,
            this, [this] { openResult(m_results->currentIndex()); });
    connect(Commands::addMenuItem(m_popupMenu, "Export1", QStringLiteral("Export\u2026")),
            &QAction::triggered, this, [this] {
                // Export does nothing when no exportLines callback was supplied.
                if (m_surroundings.exportLines)
                    m_surroundings.exportLines(this, foundLines(), QStringLiteral("Corvane search"));
            });
    // The request gives its point in viewport coordinates, so it is mapped through the viewport to
    // place the menu.
    connect(m_results, &QListView::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popupMenu->popup(m_results->viewport()->mapToGlobal(at)); });
}

void SearchWindow::showAndFocus()
{
    show();
    raise();
    activateWindow();
    m_edit->setFocus();
    m_edit->selectAll();
}

void SearchWindow::setToggles(bool regularExpression, bool matchCase, bool hideMatching)
{
    m_regularExpression->setChecked(regularExpression);
    m_matchCase->setChecked(matchCase);
    m_hideMatching->setChecked(hideMatching);
}

bool SearchWindow::isSearching() const
{
    return m_search->isRunning();
}

void SearchWindow::startSearch()
{
    // The previous search is cancelled first, even when the new text turns out to be empty or
    // invalid.
    cancelSearch();
    const History::MatchOptions options{m_edit->text(), m_regularExpression->isChecked(),
                                        m_matchCase->isChecked(), m_hideMatching->isChecked()};
    if (options.text.isEmpty()) {
        m_count->setText(QStringLiteral("Type the text to find."));
        return;
    }
    auto matcher = History::LineMatcher::create(options);
    // create returns either a matcher or a PatternError. On an error the list is cleared and the
    // offset is shown counting from one, so offset 0 reads "at character 1".
    if (const auto *error = std::get_if<History::PatternError>(&matcher)) {
        m_model->reset({}, {});
        m_count->setText(QStringLiteral("Not a valid regular expression: %1 (at character %2)")
                             .arg(error->message)
                             .arg(error->offset + 1));
        return;
    }
    History::SearchRequest request;
    request.programDir = m_surroundings.programDir;
    request.today = m_surroundings.today();
    request.from = rangeEnd(m_from);
    request.to = rangeEnd(m_to);
    // The results keep the list's lines as they were searched, so a result
    // shows the line that was found even after the list has changed.
    m_searchedLines = m_surroundings.todaysLines();
    request.todaysLines = m_searchedLines;
    // The model, day counter and suffix are cleared before the start, so the count reads from
    // zero.
    m_model->reset({}, {});
    m_daysDone = 0;
    m_ending.clear();
    m_cancel->setEnabled(true);
    // The variant holds a LineMatcher here, because the error case has already returned.
    m_search->start(request, std::get<History::LineMatcher>(matcher));
    // The count is shown at once, before any report arrives.
    showCount();
}

void SearchWindow::cancelSearch()
{
    m_search->cancel();
}

void SearchWindow::searchEnded(History::SearchEnd end)
{
    m_cancel->setEnabled(false);
    m_ending = end == History::SearchEnd::Cancelled ? QStringLiteral(" (cancelled)") : QString();
    showCount();
}

void SearchWindow::showCount()
{
    // days is the number of sources the model holds, which stays 0 until sourcesListed has
    // arrived.
    const int days = int(m_model->results().sources().size());
    const QString found = linesText(m_model->results().size());
    // While running the text reads like "3 lines so far, 2 of 9 days searched…". Once ended it
    // reads like "3 lines in 5 of 9 days (cancelled)".
    if (m_search->isRunning())
        m_count->setText(
            QStringLiteral("%1 so far, %2 of %3 days searched\u2026").arg(found).arg(m_daysDone).arg(days));
    else
        m_count->setText(
            QStringLiteral("%1 in %2 of %3 days%4").arg(found).arg(m_daysDone).arg(days).arg(m_ending));
}

void SearchWindow::openResult(const QModelIndex &index)
{
    // A negative value means the row is not a result, and nothing is opened.
    const qint64 result = m_model->resultAt(index.row());
    if (result < 0)
        return;
    const History::SearchResults &results = m_model->results();
    const auto text = results.text(result);
    // When the result has no text, an empty byte array is sent with its source and line.
    Q_EMIT lineChosen(results.sources().at(results.sourceOf(result)), results.lineOf(result),
                      text.value_or(QByteArray()));
}

QList<QByteArray> SearchWindow::foundLines() const
{
    const History::SearchResults &results = m_model->results();
    QList<QByteArray> lines;
    lines.reserve(results.size());
    // Rows without text are skipped, so the list can be shorter than results().size(), which only
    // serves as the reserve size.
    for (qint64 row = 0; row < results.size(); ++row) {
        if (const auto text = results.text(row))
            lines.append(*text);
    }
    return lines;
}

void SearchWindow::closeEvent(QCloseEvent *event)
{
    // Closing cancels a running search before the window closes.
    cancelSearch();
    QWidget::closeEvent(event);
}

} // namespace HistoryView
