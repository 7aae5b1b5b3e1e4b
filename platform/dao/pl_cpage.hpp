// Texts of older workbooks, stored one or two bytes a character in the
// workbook's code page, as UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace platform::dao {

class codepage_text {
public:
    // A code page this program has no table of reads as Windows-1252, the
    // usual one, and says so (readable).
    explicit codepage_text(uint16_t codepage = 1252);
    // undefined counts the bytes, or broken sequences, the page gives no
    // character: each is read as U+FFFD.
    std::string to_utf8(std::string_view bytes, size_t& undefined) const;
    std::string to_utf8(std::string_view bytes) const
    {
        size_t undefined = 0;
        return to_utf8(bytes, undefined);
    }
    bool readable() const { return known; }
    // "code page 10001 (Mac Japanese)", as messages name it.
    std::string name() const;

private:
    struct closer { void operator()(UConverter* c) const; };
    uint16_t number;
    bool known = true;
    // A page of one byte a character is read by its table, the others by
    // ICU's converter.
    bool ascii_below_0x80 = true;
    std::array<char16_t, 256> table{};
    std::unique_ptr<UConverter, closer> converter;
};

} // namespace platform::dao
