#include "commands/messagebox.h"

#include "commands/errorbox.h"
#include "common/error.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace Commands {

MessageBox::MessageBox(const QString &text, QWidget *parent) : QDialog(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("MessageBox"));
    setWindowTitle(Util::programTitle);
    setModal(true);

    m_label->setObjectName(QStringLiteral("MessageText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setText(text);
    m_label->setMargin(6);

    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("MessageScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidget(m_label);
    scrollArea->setWidgetResizable(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scrollArea, 1);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    fitToScreen();
}

QString MessageBox::text() const
{
    return m_label->text();
}

// As large as the text needs, but within 80 % of the screen's free area; the
// scroll area takes what does not fit.
void MessageBox::fitToScreen()
{
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const QSize available = screen ? screen->availableGeometry().size() * 0.8 : QSize(800, 600);
    auto *scrollArea = findChild<QScrollArea *>(QStringLiteral("MessageScrollArea"));
    const QSize textSize = m_label->sizeHint();
    const int scrollBar = scrollArea->verticalScrollBar()->sizeHint().width();
    const QSize content(std::min(textSize.width() + scrollBar, available.width()),
                        std::min(textSize.height(), available.height()));
    scrollArea->setMinimumSize(std::max(content.width(), 200), content.height());
    adjustSize();
    scrollArea->setMinimumSize(QSize(120, 60));
    resize(size().boundedTo(available));
    setMaximumSize(available);
}

} // namespace Commands
