#pragma once

#include <QByteArrayView>
#include <QColor>

class QPalette;

// The colour a log line is drawn in, from its severity: the label the line
// carries (">>Kernel.Warning<<"), or, where the label has no severity (the
// security facility), the priority at the start of the datagram ("<34>").
// Packet-filter drops and rejects get an accent of their own unless the line
// is an error or worse. Colours suit light and dark palettes alike.
namespace Viewer {

enum class LineTone
{
    Plain,   // notice, info, or no severity: the palette's text colour
    Severe,  // emergency, alert, critical: strong red, bold
    Error,   // red
    Warning, // amber
    Debug,   // grey
    Dropped, // a packet the router's filter dropped or rejected
};

LineTone lineTone(QByteArrayView line);

// The colour for `tone` on `palette`'s base colour; the text colour for Plain.
QColor toneColour(LineTone tone, const QPalette &palette);

} // namespace Viewer
