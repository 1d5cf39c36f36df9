/*
 * Wraps a QLineEdit with a hidden dark-red label below it. Every text change runs the supplied
 * check on the raw text, shows the returned message in the label and emits validityChanged only
 * when the text switches between good and bad.
 */
#include "preferences/checkedfield.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

namespace Preferences {

CheckedField::CheckedField(const QString &name, Check check, QWidget *parent)
    : QWidget(parent), m_check(std::move(check)), m_edit(new QLineEdit(this)), m_problemLine(new QLabel(this))
{
    m_edit->setObjectName(name);
    // A value written by hand comes back whole.
    m_edit->setMaxLength(std::numeric_limits<int>::max());
    // Room for a few addresses side by side.
    m_edit->setMinimumWidth(m_edit->fontMetrics().averageCharWidth() * 48);
    m_problemLine->setObjectName(name + QStringLiteral("Problem"));
    // The typed text is shown as it stands, never as markup.
    m_problemLine->setTextFormat(Qt::PlainText);
    m_problemLine->setWordWrap(true);
    QPalette warning = m_problemLine->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    m_problemLine->setPalette(warning);
    m_problemLine->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit);
    layout->addWidget(m_problemLine);
    connect(m_edit, &QLineEdit::textChanged, this, &CheckedField::recheck);
}

QString CheckedField::text() const
{
    // The check sees the untrimmed text while callers get it trimmed, so each check must ignore
    // surrounding blanks itself, as the checks in fieldchecks.cpp do.
    return m_edit->text().trimmed();
}

void CheckedField::setText(const QString &text)
{
    m_edit->setText(text);
    // QLineEdit emits textChanged only when the text really changes. Setting an empty text on a
    // fresh edit, or the same text again, would otherwise leave m_problem and the label unchecked.
    recheck();
}

void CheckedField::recheck()
{
    const std::optional<QString> problem = m_check(m_edit->text());
    // Compared before m_problem is overwritten. If the message changes while the text stays bad,
    // for example one bad entry becoming two, the label updates but nothing is emitted.
    const bool validityChanges = problem.has_value() != m_problem.has_value();
    m_problem = problem;
    m_problemLine->setText(problem.value_or(QString()));
    m_problemLine->setVisible(problem.has_value());
    if (validityChanges)
        Q_EMIT validityChanged();
}

} // namespace Preferences
