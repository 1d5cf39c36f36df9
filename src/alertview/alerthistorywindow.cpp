/*
 * Builds the alert history window: a read-only table over a model that the window owns, with
 * whole-row selection, one line per row, small margins, and Escape or Ctrl+W to close it.
 */
#include "alertview/alerthistorywindow.h"

#include "alertview/alerthistorymodel.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace AlertView {

// The Qt::Window flag makes this a top-level window even when it has a parent. The model and the
// table are its children, so they are deleted with it.
AlertHistoryWindow::AlertHistoryWindow(const Engine::AlertHistory *history, QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(new AlertHistoryModel(history, this)),
      m_table(new QTableView(this))
{
    setObjectName(QStringLiteral("AlertHistory"));
    setWindowTitle(QStringLiteral("Alert history"));
    resize(720, 320);

    m_table->setObjectName(QStringLiteral("AlertTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // At most 1,000 short rows: measuring them as they change costs little.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This comes after the rule for all sections and overrides it for Text alone. Text takes the
    // spare width, and its overflow is elided on the right.
    m_table->horizontalHeader()->setSectionResizeMode(AlertHistoryModel::Text, QHeaderView::Stretch);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table);

    // Each shortcut is a child of the window, so it lives as long as the window and closes the
    // window that owns it.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

} // namespace AlertView
