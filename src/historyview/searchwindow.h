#pragma once

#include "common/regionaltime.h"
#include "history/historysearch.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;

namespace HistoryView {

class ResultsModel;

// "Search every day": the window HistorySearch looks through today's list and
// every daily file in "logfiles" (newest day first, within a date range) with
// the find bar's options, and lists what it finds as it is found, each day
// under a heading with its count; HistoryCount shows the total. The search
// runs on a thread of its own and Cancel (or a new search, or closing the
// window) ends it at once. Opening a result (double click or Enter) asks for
// its day at that line; Export1 in the results' menu writes the lines found.
class SearchWindow : public QWidget
{
    Q_OBJECT

public:
    struct Surroundings
    {
        QString programDir;
        std::function<QDate()> today;
        // The list's lines as they are now, searched as today's.
        std::function<QList<QByteArray>()> todaysLines;
        Util::RegionalFormats formats;
        // Asks where to write the lines found and writes them (see Commands::HistoryActions).
        std::function<void(QWidget *window, const QList<QByteArray> &lines, const QString &name)> exportLines;
    };

    explicit SearchWindow(Surroundings surroundings, QWidget *parent = nullptr);

    // Shows the window with the cursor in the text field.
    void showAndFocus();
    // Searches for the text in HistoryEdit with the options as they are set.
    void startSearch();
    void cancelSearch();
    bool isSearching() const;
    // Sets the toggles as the find bar has them, for a first search.
    void setToggles(bool regularExpression, bool matchCase, bool hideMatching);

    // The text of every line found so far, in the order listed.
    QList<QByteArray> foundLines() const;

Q_SIGNALS:
    // A result was opened: its day (the list or a file) and its place there.
    void lineChosen(const History::SearchSource &source, History::LineNumber line, const QByteArray &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void createPopupMenu();
    void openResult(const QModelIndex &index);
    void showCount();
    void searchEnded(History::SearchEnd end);

    Surroundings m_surroundings;
    History::HistorySearch *m_search;
    ResultsModel *m_model;
    QLineEdit *m_edit = nullptr;
    QCheckBox *m_regularExpression = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_hideMatching = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_cancel = nullptr;
    QListView *m_results = nullptr;
    QLabel *m_count = nullptr;
    QMenu *m_popupMenu = nullptr;
    QList<QByteArray> m_searchedLines; // the list's lines the running search was given
    int m_daysDone = 0;
    QString m_ending; // what the count says after the number once the search ended
};

} // namespace HistoryView
