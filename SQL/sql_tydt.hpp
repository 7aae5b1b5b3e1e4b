// What the type names of columns (sql_type) and the checks of the types a
// user gives (sql_utyp) share: the row's limits and a few text tests. Only
// those two files include it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace sql_type_detail {

constexpr uint32_t max_row_bytes = 65535;
constexpr uint32_t varchar_length_bytes = 2;

// Whether the text is one of the words, compared without regard to case.
bool equals_any(const std::wstring& text, std::initializer_list<const wchar_t*> words);
bool begins_with(const std::wstring& text, const wchar_t* prefix);
// The text when it reads back as itself through a signed or unsigned integer
// of the type's width; 007, +7 and out-of-range texts give nothing.
std::wstring exact_integer(const std::wstring& text, long long min, unsigned long long max, bool is_unsigned);

} // namespace sql_type_detail
