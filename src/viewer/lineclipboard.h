#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Log lines for the clipboard: each as the list shows it (see Util::displayText()),
// one per line, so that a line break inside a line cannot split it.
namespace Viewer {

QString clipboardText(const QList<QByteArray> &lines);
void copyLinesToClipboard(const QList<QByteArray> &lines);

} // namespace Viewer
