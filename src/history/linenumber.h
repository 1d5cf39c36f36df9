#pragma once

#include <QtGlobal>
#include <compare>

// A line's place in its day: 0 for the first line, as the day's window and
// the list count their rows. A type of its own, so a line number is never
// taken for a byte offset, a count or a row of the results.
namespace History {

class LineNumber
{
public:
    constexpr LineNumber() = default;
    constexpr explicit LineNumber(qint64 index) : m_index(index) {}

    constexpr qint64 index() const { return m_index; }
    // As a person counts: 1 for the first line.
    constexpr qint64 shown() const { return m_index + 1; }

    friend constexpr auto operator<=>(LineNumber, LineNumber) = default;

private:
    qint64 m_index = 0;
};

} // namespace History
