#include "insight/filterfields.h"

#include <QByteArrayView>

namespace Insight {

namespace {

// Source addresses longer than an IPv6 address are cut; a value is data only.
constexpr qsizetype maxValueLength = 45;

std::optional<QByteArray> tokenValue(QByteArrayView line, QByteArrayView token)
{
    for (qsizetype at = line.indexOf(token); at >= 0; at = line.indexOf(token, at + 1)) {
        if (at > 0 && line[at - 1] != ' ')
            continue;
        const qsizetype begin = at + token.size();
        qsizetype end = line.indexOf(' ', begin);
        if (end < 0)
            end = line.size();
        return line.sliced(begin, std::min(end - begin, maxValueLength)).toByteArray();
    }
    return std::nullopt;
}

std::optional<quint16> portNumber(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

std::optional<FilterFields> readFilterFields(const QByteArray &line)
{
    const auto source = tokenValue(line, "SRC=");
    const auto port = tokenValue(line, "DPT=");
    const auto protocol = tokenValue(line, "PROTO=");
    if (!source && !port && !protocol)
        return std::nullopt;
    FilterFields fields;
    fields.source = source.value_or(QByteArray());
    if (port)
        fields.port = portNumber(*port);
    fields.protocol = protocol.value_or(QByteArray());
    return fields;
}

} // namespace Insight
