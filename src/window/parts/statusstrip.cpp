#include "window/parts/statusstrip.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace Window {

namespace {

QString labelName(StatusStrip::Topic topic)
{
    return QStringLiteral("Status") +
           QLatin1String(QMetaEnum::fromType<StatusStrip::Topic>().valueToKey(int(topic)));
}

// A notice that asks for its whole text's width but settles for less: a
// notice quoting a long error, or several at once, never widen the window
// beyond the screen. What does not fit ends in "…", and the tooltip holds the
// whole text.
class ElidedNotice : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin(),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

} // namespace

StatusStrip::StatusStrip(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    const QMetaEnum topics = QMetaEnum::fromType<Topic>();
    for (int i = 0; i < topics.keyCount(); ++i) {
        if (i > 0) {
            auto *separator = new QFrame(this);
            separator->setObjectName(labelName(Topic(topics.value(i))) + QStringLiteral("Separator"));
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            separator->hide();
            row->addWidget(separator);
        }
        auto *notice = new ElidedNotice(this);
        notice->setObjectName(labelName(Topic(topics.value(i))));
        notice->setTextFormat(Qt::PlainText);
        notice->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        notice->hide();
        notice->installEventFilter(this);
        row->addWidget(notice);
    }
    row->addStretch(1);
}

void StatusStrip::setNotice(Topic topic, const QString &text, const QString &toolTip)
{
    QLabel *notice = label(topic);
    notice->setText(text);
    // The whole notice leads the tooltip, as the strip may show only its start.
    // Tooltips guess their format; converted, outside text is never read as markup.
    const QString tip = toolTip.isEmpty() ? text : text + QStringLiteral("\n\n") + toolTip;
    notice->setToolTip(tip.isEmpty() ? QString() : Qt::convertFromPlainText(tip));
    notice->setVisible(!text.isEmpty());
    showSeparators();
}

// A line between two notices shown side by side, none before the first.
void StatusStrip::showSeparators()
{
    const QMetaEnum topics = QMetaEnum::fromType<Topic>();
    bool earlierShown = false;
    for (int i = 0; i < topics.keyCount(); ++i) {
        const auto topic = Topic(topics.value(i));
        const bool shown = !label(topic)->isHidden();
        if (QWidget *separator = findChild<QFrame *>(labelName(topic) + QStringLiteral("Separator"),
                                                     Qt::FindDirectChildrenOnly))
            separator->setVisible(shown && earlierShown);
        earlierShown = earlierShown || shown;
    }
}

QString StatusStrip::notice(Topic topic) const
{
    return label(topic)->text();
}

bool StatusStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const QMetaEnum topics = QMetaEnum::fromType<Topic>();
        for (int i = 0; i < topics.keyCount(); ++i) {
            const auto topic = Topic(topics.value(i));
            if (watched == label(topic))
                Q_EMIT noticeClicked(topic);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QLabel *StatusStrip::label(Topic topic) const
{
    return findChild<QLabel *>(labelName(topic), Qt::FindDirectChildrenOnly);
}

} // namespace Window
