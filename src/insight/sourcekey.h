#pragma once

#include "insight/filterfields.h"

#include <QByteArray>
#include <QHashFunctions>
#include <algorithm>
#include <array>
#include <cstring>

// A packet-filter line's source as a hash key that holds its text inline.
// Under a flood of spoofed sources every line adds a source to the tables that
// count them; a key without a heap block of its own saves an allocation per
// line and a second cache miss per comparison.
namespace Insight {

class SourceKey
{
public:
    // The text is cut to the longest value a filter line gives.
    explicit SourceKey(QByteArrayView text) : m_length(quint8(std::min(text.size(), maxFilterValueLength)))
    {
        if (m_length > 0)
            std::memcpy(m_text.data(), text.data(), m_length);
    }

    QByteArrayView text() const { return QByteArrayView(m_text.data(), m_length); }
    QByteArray toByteArray() const { return text().toByteArray(); }

    friend bool operator==(const SourceKey &a, const SourceKey &b) { return a.text() == b.text(); }
    friend size_t qHash(const SourceKey &key, size_t seed = 0)
    {
        return qHashBits(key.m_text.data(), key.m_length, seed);
    }

private:
    std::array<char, maxFilterValueLength> m_text{};
    quint8 m_length;
};

} // namespace Insight
