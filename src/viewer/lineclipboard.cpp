/*
 * Joins log lines into one string, each passed through Util::displayText() and ended by a newline,
 * and puts it on the system clipboard.
 */
#include "viewer/lineclipboard.h"

#include "common/displaytext.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Viewer {

QString clipboardText(const QList<QByteArray> &lines)
{
    QString text;
    for (const QByteArray &line : lines)
        text += Util::displayText(line) + u'\n';
    return text;
}

void copyLinesToClipboard(const QList<QByteArray> &lines)
{
    // An empty list leaves the clipboard as it was.
    if (lines.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(clipboardText(lines));
}

} // namespace Viewer
