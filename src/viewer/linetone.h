#pragma once

#include <QByteArrayView>
#include <QColor>

class QPalette;

// The colour a log line is drawn in, from its severity: the label the line
// carries (">>Kernel.Warning<<"), or, where the label has no severity (the
// security facility), the priority at the start of the datagram ("<34>").
// Packet-filter drops and rejects get an accent of their own unless the line
// is an error or worse. Colours suit light and dark palettes alike: each tone
// keeps its hue and is made light or dark enough to read on the palette's
// base colour (a contrast of at least 4.5 to 1, as WCAG asks of body text).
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

// The least contrast between a tone and the base colour.
inline constexpr double readableContrast = 4.5;

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace Viewer
