#include "viewer/linetone.h"

#include <QPalette>
#include <array>
#include <optional>

namespace Viewer {

namespace {

// Severity numbers as syslog counts them: 0 emergency to 7 debug.
constexpr std::array<QByteArrayView, 8> SeverityNames = {
    "Emergency", "Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug",
};

constexpr std::array<QByteArrayView, 4> DropMarks = {"DROP", "REJECT", "[DOS]", "[PORT_SCAN]"};

std::optional<int> severityOfLabel(QByteArrayView label)
{
    const qsizetype dot = label.lastIndexOf('.');
    if (dot < 0)
        return std::nullopt;
    const QByteArrayView suffix = label.sliced(dot + 1);
    for (size_t severity = 0; severity < SeverityNames.size(); ++severity) {
        if (suffix == SeverityNames[severity])
            return int(severity);
    }
    return std::nullopt;
}

// "<PRI>" at the start of the datagram text.
std::optional<int> severityOfPriority(QByteArrayView text)
{
    if (!text.startsWith('<'))
        return std::nullopt;
    int priority = 0;
    for (qsizetype i = 1; i < text.size() && i <= 4; ++i) {
        const char c = text[i];
        if (c == '>')
            return i > 1 ? std::optional<int>(priority & 7) : std::nullopt;
        if (c < '0' || c > '9')
            return std::nullopt;
        priority = priority * 10 + (c - '0');
    }
    return std::nullopt;
}

LineTone toneOfSeverity(int severity)
{
    if (severity <= 2)
        return LineTone::Severe;
    if (severity == 3)
        return LineTone::Error;
    if (severity == 4)
        return LineTone::Warning;
    if (severity == 7)
        return LineTone::Debug;
    return LineTone::Plain;
}

bool isDrop(QByteArrayView text)
{
    for (const QByteArrayView mark : DropMarks) {
        if (text.contains(mark))
            return true;
    }
    return false;
}

} // namespace

LineTone lineTone(QByteArrayView line)
{
    const qsizetype labelStart = line.indexOf(" >>");
    if (labelStart < 0)
        return LineTone::Plain;
    const qsizetype labelEnd = line.indexOf("<<", labelStart + 3);
    if (labelEnd < 0)
        return LineTone::Plain;
    const QByteArrayView text = line.sliced(labelEnd + 2);
    std::optional<int> severity = severityOfLabel(line.sliced(labelStart + 3, labelEnd - labelStart - 3));
    if (!severity)
        severity = severityOfPriority(text);
    const LineTone tone = severity ? toneOfSeverity(*severity) : LineTone::Plain;
    if (tone != LineTone::Severe && tone != LineTone::Error && isDrop(text))
        return LineTone::Dropped;
    return tone;
}

QColor toneColour(LineTone tone, const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    switch (tone) {
    case LineTone::Severe:
        return dark ? QColor(0xff, 0x52, 0x52) : QColor(0xb0, 0x00, 0x00);
    case LineTone::Error:
        return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xd3, 0x2f, 0x2f);
    case LineTone::Warning:
        return dark ? QColor(0xff, 0xc1, 0x07) : QColor(0x9a, 0x60, 0x00);
    case LineTone::Debug:
        return dark ? QColor(0x9e, 0x9e, 0x9e) : QColor(0x75, 0x75, 0x75);
    case LineTone::Dropped:
        return dark ? QColor(0xce, 0x93, 0xd8) : QColor(0x8e, 0x24, 0xaa);
    case LineTone::Plain:
        break;
    }
    return palette.color(QPalette::Text);
}

} // namespace Viewer
