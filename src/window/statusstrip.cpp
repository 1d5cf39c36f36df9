/*
 * Builds a row of hidden plain-text labels, one per Topic key, each named "Status" plus that key,
 * and finds them again by that name instead of keeping pointers. setNotice writes a topic's text
 * and tooltip and shows the label only while the text is not empty. eventFilter turns a mouse
 * release on any of these labels into noticeClicked for its topic. label depends on the
 * constructor having created a direct child with the expected name.
 */
#include "window/statusstrip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QTextDocument>

namespace Window {

namespace {

QString labelName(StatusStrip::Topic topic)
{
    return QStringLiteral("Status") +
           QLatin1String(QMetaEnum::fromType<StatusStrip::Topic>().valueToKey(int(topic)));
}

} // namespace

StatusStrip::StatusStrip(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    const QMetaEnum topics = QMetaEnum::fromType<Topic>();
    for (int i = 0; i < topics.keyCount(); ++i) {
        auto *notice = new QLabel(this);
        notice->setObjectName(labelName(Topic(topics.value(i))));
        notice->setTextFormat(Qt::PlainText);
        notice->hide();
        // The strip filters its own labels' events, so their clicks reach eventFilter without a
        // QLabel subclass.
        notice->installEventFilter(this);
        row->addWidget(notice);
    }
    row->addStretch(1);
}

void StatusStrip::setNotice(Topic topic, const QString &text, const QString &toolTip)
{
    QLabel *notice = label(topic);
    notice->setText(text);
    // Tooltips guess their format; converted, outside text is never read as markup.
    notice->setToolTip(toolTip.isEmpty() ? QString() : Qt::convertFromPlainText(toolTip));
    notice->setVisible(!text.isEmpty());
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
    // Events are passed on after emitting, so the label still handles the release itself.
    return QWidget::eventFilter(watched, event);
}

QLabel *StatusStrip::label(Topic topic) const
{
    return findChild<QLabel *>(labelName(topic), Qt::FindDirectChildrenOnly);
}

} // namespace Window
