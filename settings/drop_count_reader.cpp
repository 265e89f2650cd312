/*
 * Parses the count as a small state machine. take() cuts the bytes at line ends and hands those of
 * the second line to takeNumberByte(), and dropCount() turns the state reached into a number. All
 * progress is in the members, so a piece may end anywhere. Once m_line is Over, further bytes are
 * ignored.
 */
#include "drop_count_reader.h"

#include <algorithm>
#include <limits>

namespace {

// Beyond the 16-bit range by more than a rounding step, and far below overflow.
constexpr std::int32_t BeyondRange = 100000;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool DropCountReader::take(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size() && m_line != Line::Over;) {
        if (m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            if (bytes[at] == '\n') {
                ++at;
                continue;
            }
        }
        const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
        const std::string_view text = bytes.substr(at, end - at);
        // m_lineLength never exceeds the maximum, so the subtraction cannot wrap.
        if (text.size() > MaxLineLength - m_lineLength) {
            fail();
            break;
        }
        m_lineLength += text.size();
        if (m_line == Line::Second) {
            for (const char byte : text)
                takeNumberByte(byte);
        }
        at = end;
        if (at < bytes.size()) {
            m_afterCarriageReturn = bytes[at] == '\r';
            ++at;
            endLine();
        }
    }
    return m_line != Line::Over;
}

void DropCountReader::fail()
{
    if (m_line != Line::Over)
        m_unreadable = true;
    m_line = Line::Over;
}

std::int16_t DropCountReader::dropCount() const
{
    if (m_unreadable || m_line == Line::First || m_part == Part::LeadingBlanks)
        return 0;
    // Text that is no number, such as "abc", "-" or ".", gives the default, unlike a blank line.
    if (m_part == Part::NoNumber || !m_anyDigit)
        return DefaultDropCount;
    // Rounding the magnitude before applying the sign takes halves away from zero: "-2.5" gives 2
    // + 1, then -3. "40000" is clamped to 32767.
    const std::int32_t magnitude = m_whole + (m_roundsUp ? 1 : 0);
    return std::int16_t(std::clamp<std::int32_t>(m_negative ? -magnitude : magnitude,
                                                 std::numeric_limits<std::int16_t>::min(),
                                                 std::numeric_limits<std::int16_t>::max()));
}

void DropCountReader::endLine()
{
    m_line = m_line == Line::First ? Line::Second : Line::Over;
    m_lineLength = 0;
}

// Worked on the digits rather than through a double, so that no digit string can overflow or
// round twice: only the first digit after the point matters.
void DropCountReader::takeNumberByte(char byte)
{
    switch (m_part) {
    case Part::LeadingBlanks:
        if (isBlank(byte))
            return;
        if (byte == '-' || byte == '+') {
            m_negative = byte == '-';
            m_part = Part::Sign;
            return;
        }
        [[fallthrough]];
    case Part::Sign:
    case Part::Whole:
        if (isDigit(byte)) {
            // Capping after every digit keeps the product at 1000009 at most.
            m_whole = std::min(m_whole * 10 + (byte - '0'), BeyondRange);
            m_anyDigit = true;
            m_part = Part::Whole;
            return;
        }
        if (byte == '.') {
            m_part = Part::Point;
            return;
        }
        break;
    case Part::Point:
        if (isDigit(byte)) {
            m_roundsUp = byte >= '5';
            m_anyDigit = true;
            m_part = Part::Fraction;
            return;
        }
        break;
    case Part::Fraction:
        if (isDigit(byte))
            return;
        break;
    case Part::TrailingBlanks:
        break;
    case Part::NoNumber:
        return;
    }
    // Blanks may follow the number, but not a lone sign or anything before it.
    const bool afterNumber = m_part != Part::LeadingBlanks && m_part != Part::Sign;
    // After a trailing blank only more blanks fit, so "12 3" is no number, and neither is "- 3".
    m_part = isBlank(byte) && afterNumber ? Part::TrailingBlanks : Part::NoNumber;
}
