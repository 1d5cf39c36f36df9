/*
 * Turns the field's text and the three toggles into a Matching::LineMatcher and hands it, with the
 * hide choice, to the list through setLineFilter(). Typing restarts a 150 ms single-shot timer, so
 * a burst of keystrokes costs one filter pass, while a toggle applies at once. applyFilter() keeps
 * a text key of the filter in force and returns early when nothing changed. The count label is
 * refreshed after each filter, on a reset of the list's model, and at most every 250 ms while
 * lines arrive and the bar is visible.
 */
#include "viewer/findbar.h"

#include "viewer/loglistview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShortcut>

namespace Viewer {

namespace {

QCheckBox *addToggle(QWidget *bar, QHBoxLayout *row, const char *name, const QString &caption)
{
    // Parented to the bar, so Qt deletes the check box with it; the object name lets it be found
    // by name.
    auto *toggle = new QCheckBox(caption, bar);
    toggle->setObjectName(QLatin1String(name));
    row->addWidget(toggle);
    return toggle;
}

QString grouped(qint64 number)
{
    // A fixed English locale always groups with commas, whatever the system locale: 1234567 gives
    // "1,234,567".
    return QLocale(QLocale::English).toString(number);
}

} // namespace

FindBar::FindBar(LogListView *list, QWidget *parent) : QWidget(parent), m_list(list)
{
    setObjectName(QStringLiteral("FindBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("FindEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Find"));
    // The clear button's icon is looked up in the desktop's icon theme, a
    // fifth of the window's start-up; the button shows only with text, so it
    // is made at the first text.
    connect(
        m_edit, &QLineEdit::textChanged, m_edit, [this] { m_edit->setClearButtonEnabled(true); },
        Qt::SingleShotConnection);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_regularExpression = addToggle(this, row, "FindRegex", QStringLiteral("Regular expression"));
    m_matchCase = addToggle(this, row, "FindCase", QStringLiteral("Match case"));
    m_hideMatching = addToggle(this, row, "FindHide", QStringLiteral("Hide matching"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("FindCount"));
    m_count->setTextFormat(Qt::PlainText);
    row->addWidget(m_count);

    // Filtering a long list takes a moment: typing first, then one pass.
    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(150);
    connect(&m_typingPause, &QTimer::timeout, this, &FindBar::applyFilter);
    // start() on a running timer restarts it, so the filter runs 150 ms after the last keystroke,
    // not after the first.
    connect(m_edit, &QLineEdit::textChanged, &m_typingPause, qOverload<>(&QTimer::start));
    for (QCheckBox *toggle : {m_regularExpression, m_matchCase, m_hideMatching})
        connect(toggle, &QCheckBox::toggled, this, &FindBar::applyFilter);

    // The count follows arriving lines a few times a second.
    m_countTimer.setSingleShot(true);
    m_countTimer.setInterval(250);
    connect(&m_countTimer, &QTimer::timeout, this, &FindBar::updateCount);
    connect(list->logModel(), &QAbstractItemModel::rowsInserted, this, [this] {
        // The timer is not restarted while it runs, so a flood of inserts updates the label at
        // most every 250 ms; a hidden bar skips counting, and openBar() catches up.
        if (isVisible() && !m_countTimer.isActive())
            m_countTimer.start();
    });
    connect(list->model(), &QAbstractItemModel::modelReset, this, &FindBar::updateCount);

    auto *next = new QShortcut(QKeySequence::FindNext, this);
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, [this] { m_list->findNext(false); });
    auto *previous = new QShortcut(QKeySequence::FindPrevious, this);
    previous->setContext(Qt::WindowShortcut);
    connect(previous, &QShortcut::activated, this, [this] { m_list->findNext(true); });
    auto *escape = new QShortcut(Qt::Key_Escape, this);
    // Only while the focus is in the bar or its children, so Esc pressed in the list leaves the
    // bar open.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::closeBar);

    hide();
}

void FindBar::openBar()
{
    show();
    updateCount();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::findText(const QString &text)
{
    // The text is taken literally and its lines are shown, not hidden; the case toggle keeps its
    // state.
    m_regularExpression->setChecked(false);
    m_hideMatching->setChecked(false);
    m_edit->setText(text);
    // setText() started the pause timer; the filter is applied now instead of 150 ms later.
    m_typingPause.stop();
    applyFilter();
    openBar();
}

void FindBar::restoreFilter(const QString &text)
{
    m_edit->setText(text);
    applyFilter();
    show();
}

QString FindBar::text() const
{
    return m_edit->text();
}

void FindBar::closeBar()
{
    m_typingPause.stop();
    m_edit->clear();
    // The cleared field gives an empty filter key, so the list shows every line again; clear()
    // restarted the pause timer, and applyFilter() stops it.
    applyFilter();
    hide();
    m_list->setFocus(Qt::OtherFocusReason);
}

bool FindBar::regularExpression() const
{
    return m_regularExpression->isChecked();
}

bool FindBar::matchCase() const
{
    return m_matchCase->isChecked();
}

bool FindBar::hideMatching() const
{
    return m_hideMatching->isChecked();
}

void FindBar::setToggles(bool regularExpression, bool matchCase, bool hideMatching)
{
    m_regularExpression->setChecked(regularExpression);
    m_matchCase->setChecked(matchCase);
    m_hideMatching->setChecked(hideMatching);
}

// Return in the field goes to the next match, as in other find bars.
bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A filter still waiting for the typing pause is applied first, so the search runs
            // over the lines that match the field's current text.
            if (m_typingPause.isActive()) {
                m_typingPause.stop();
                applyFilter();
            }
            // Shift+Return searches backwards, the same argument the Shift+F3 shortcut passes.
            m_list->findNext(key->modifiers() & Qt::ShiftModifier);
            // Consumed, so the line edit does not handle the key itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::applyFilter()
{
    // Stopping here keeps a pending timer from starting a second pass after a toggle or Return has
    // already applied the filter.
    m_typingPause.stop();
    // The same filter again would only cost a pass over the list and the
    // selection; without text the toggles change nothing.
    const QString applied = m_edit->text().isEmpty() ? QString()
                                                     : QStringLiteral("%1|%2|%3|%4")
                                                           .arg(int(regularExpression()))
                                                           .arg(int(matchCase()))
                                                           .arg(int(hideMatching()))
                                                           .arg(m_edit->text());
    if (applied == m_applied)
        return;
    m_applied = applied;
    const Matching::LineMatcher matcher(m_edit->text(), regularExpression(), matchCase());
    m_problem = matcher.isValid() ? QString() : matcher.errorString();
    m_edit->setToolTip(m_problem);
    // An expression that does not compile is replaced by an empty matcher, which shows every line;
    // the error stays in m_problem for the tooltip and the label.
    m_list->setLineFilter(matcher.isValid() ? matcher : Matching::LineMatcher(), hideMatching());
    updateCount();
}

void FindBar::updateCount()
{
    // While the expression is invalid, the label shows the error in place of the counts.
    if (!m_problem.isEmpty()) {
        m_count->setText(QStringLiteral("Not a valid expression: %1").arg(m_problem));
        return;
    }
    m_count->setText(
        QStringLiteral("%1 of %2 lines").arg(grouped(m_list->shownCount()), grouped(m_list->lineCount())));
}

} // namespace Viewer
