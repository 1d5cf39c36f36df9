#include "viewer/linetone.h"

#include <QPalette>
#include <algorithm>
#include <array>
#include <cmath>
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

// WCAG's relative luminance of an sRGB colour.
double relativeLuminance(const QColor &colour)
{
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// `colour` with its hue kept, made darker (or lighter) step by step until it
// reads on `base`. Black or white, the end of either way, reads on any base
// in the direction chosen.
QColor readableOn(QColor colour, const QColor &base, bool darker)
{
    constexpr float step = 0.02f;
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    float alpha = 0;
    colour.getHslF(&hue, &saturation, &lightness, &alpha);
    while (contrastRatio(colour, base) < readableContrast && lightness > 0 && lightness < 1) {
        lightness = std::clamp(lightness + (darker ? -step : step), 0.0f, 1.0f);
        colour = QColor::fromHslF(hue, saturation, lightness, alpha);
    }
    return colour;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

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

// Dark text where black reads better on the base than white, light text
// elsewhere: each tone has a colour for either, brought to a readable
// contrast on the base at hand.
QColor toneColour(LineTone tone, const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const bool darkText = contrastRatio(Qt::black, base) >= contrastRatio(Qt::white, base);
    const auto pick = [darkText](QRgb onLight, QRgb onDark) {
        return QColor(darkText ? onLight : onDark);
    };
    QColor colour;
    switch (tone) {
    case LineTone::Severe:
        colour = pick(0xb00000, 0xff5252);
        break;
    case LineTone::Error:
        colour = pick(0xd32f2f, 0xff8a80);
        break;
    case LineTone::Warning:
        colour = pick(0x9a6000, 0xffc107);
        break;
    case LineTone::Debug:
        colour = pick(0x757575, 0x9e9e9e);
        break;
    case LineTone::Dropped:
        colour = pick(0x8e24aa, 0xce93d8);
        break;
    case LineTone::Plain:
        return palette.color(QPalette::Text);
    }
    return readableOn(colour, base, darkText);
}

} // namespace Viewer
