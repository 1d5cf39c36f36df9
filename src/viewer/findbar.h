#pragma once

#include "matching/linematcher.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

// The find bar under the log list: a text field, toggles for a regular
// expression, for case and for hiding the matching lines instead of showing
// only them, and the count "N of M lines". With text in the field only the
// lines that pass are shown (lines that arrive are filtered as they come) and
// the matched text is highlighted; a regular expression that does not compile
// filters nothing and says why. Esc clears and closes the bar and gives the
// focus back to the list, on the line that had it; F3 and Shift+F3 go to the
// next and previous match.
namespace Viewer {

class LogListView;

class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(LogListView *list, QWidget *parent = nullptr);

    // Shows the bar and puts the cursor in the text field.
    void openBar();
    // Clears the text, closes the bar and focuses the list.
    void closeBar();
    // Opens the bar showing the lines that hold `text`, taken as it stands
    // (a row clicked in the statistics window).
    void findText(const QString &text);
    // Shows the bar with the filter of an earlier run, toggles as they are,
    // without taking the focus.
    void restoreFilter(const QString &text);
    // The text in the field; empty while the bar is closed.
    QString text() const;

    bool regularExpression() const;
    bool matchCase() const;
    bool hideMatching() const;
    void setToggles(bool regularExpression, bool matchCase, bool hideMatching);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFilter();
    void updateCount();

    LogListView *m_list;
    QLineEdit *m_edit;
    QCheckBox *m_regularExpression;
    QCheckBox *m_matchCase;
    QCheckBox *m_hideMatching;
    QLabel *m_count;
    QString m_problem;
    QString m_applied; // the filter in force, as text; empty for none
    QTimer m_typingPause;
    QTimer m_countTimer;
};

} // namespace Viewer
