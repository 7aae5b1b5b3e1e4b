// The upper halves of the Mac code pages an Excel 5.0/95 workbook may
// declare that ICU has no converter for (tools/mac_pages.py).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::dao {

struct mac_page {
    uint16_t number;
    std::array<char16_t, 128> high;  // bytes 0x80 to 0xFF
};

constexpr size_t mac_page_count = 4;
extern const mac_page mac_pages[mac_page_count];

} // namespace platform::dao
