#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Takes DropCount from a settings file's bytes as they come, in pieces of any size: skips
// line 1 and reads line 2 as a number. It keeps no line, only how far the number has got, so
// a long line costs reading time and never memory.
//
// Lines end with CR LF, LF or a lone CR. Line 2 is a decimal number with blanks around it,
// rounded to the nearest whole number (halves away from zero) and saturated to 16 bits; an
// empty line 2, a missing one and one that cannot be read give 0.
class DropCountReader
{
public:
    // The count when the file gives none: no file at all, or a line 2 that is no number.
    static constexpr std::int16_t DefaultDropCount = 10;
    // Far more than anyone writes by hand; a longer line cannot be read, and nor can any after
    // it.
    static constexpr std::size_t MaxLineLength = std::size_t(1) << 20;

    // Takes the next bytes of the file; false once more bytes would change nothing.
    bool take(std::string_view bytes);
    // The rest of the file cannot be read.
    void fail();
    // DropCount for a file that ends where the bytes taken so far end.
    std::int16_t dropCount() const;

private:
    enum class Line { First, Second, Over };
    // How far line 2 has got as a number; a part ends at the first byte that does not fit it.
    enum class Part { LeadingBlanks, Sign, Whole, Point, Fraction, TrailingBlanks, NoNumber };

    void endLine();
    void takeNumberByte(char byte);

    Line m_line = Line::First;
    std::size_t m_lineLength = 0;
    // The last line ended with a CR, so an LF next belongs to it.
    bool m_afterCarriageReturn = false;
    bool m_unreadable = false;

    Part m_part = Part::LeadingBlanks;
    bool m_negative = false;
    // Saturated well beyond the 16-bit range, so that no digit string can overflow it.
    std::int32_t m_whole = 0;
    bool m_anyDigit = false;
    bool m_roundsUp = false;
};
