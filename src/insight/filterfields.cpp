/*
 * Pulls the source, destination port and protocol out of a packet-filter line without allocating.
 * It splits the line at blanks and checks only the start of each word.
 */
#include "insight/filterfields.h"

#include <cstring>
#include <string_view>

namespace Insight {

namespace {

// Accepts one to five decimal digits up to 65535: "8080" gives 8080, while "65536", "-1" and ""
// give nullopt. The length check keeps the int from overflowing.
std::optional<quint16> portNumber(std::string_view text)
{
    if (text.empty() || text.size() > 5)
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

// One pass from blank to blank (memchr), looking at the start of each word:
// a general substring search per token costs several times more on a line of
// a few hundred bytes.
std::optional<FilterFields> readFilterFields(QByteArrayView line)
{
    const std::string_view text(line.constData(), std::size_t(line.size()));
    std::optional<std::string_view> source, port, protocol;
    std::size_t word = 0;
    while (word < text.size()) {
        const void *blank = std::memchr(text.data() + word, ' ', text.size() - word);
        const std::size_t wordEnd =
            blank ? std::size_t(static_cast<const char *>(blank) - text.data()) : text.size();
        const std::string_view current = text.substr(word, wordEnd - word);
        // A token matches only at the start of a word, so "MACSRC=" does not count as "SRC="; the
        // value is cut to maxFilterValueLength bytes.
        const auto valueAfter = [&current](std::string_view token) -> std::optional<std::string_view> {
            if (current.substr(0, token.size()) != token)
                return std::nullopt;
            return current.substr(token.size(), std::size_t(maxFilterValueLength));
        };
        // The first occurrence of each token wins; later ones are ignored.
        if (!source)
            source = valueAfter("SRC=");
        if (!port)
            port = valueAfter("DPT=");
        if (!protocol)
            protocol = valueAfter("PROTO=");
        // Steps past the blank. At the end of the line wordEnd + 1 exceeds the size and the loop
        // stops; two blanks in a row give an empty word that matches nothing.
        word = wordEnd + 1;
    }
    if (!source && !port && !protocol)
        return std::nullopt;
    const auto view = [](std::optional<std::string_view> value) {
        return value ? QByteArrayView(value->data(), qsizetype(value->size())) : QByteArrayView();
    };
    FilterFields fields;
    fields.source = view(source);
    // A DPT= that is not a valid port leaves port empty, yet the line still yields fields.
    if (port)
        fields.port = portNumber(*port);
    fields.protocol = view(protocol);
    return fields;
}

} // namespace Insight
