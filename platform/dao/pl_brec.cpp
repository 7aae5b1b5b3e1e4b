/*
 * Splits a BIFF workbook stream into records and reads typed values and texts out of a record's
 * data, carrying on into the CONTINUE records that follow it. record_stream::next cuts each record
 * at a four-byte header: the type, then the data size, both little-endian. continues() gathers the
 * data of the CONTINUE records right after a record, and a record_reader built over those parts
 * crosses their borders through fill(). Each text the reader reads adds to its running counts of
 * lone surrogate halves and undefined code-page bytes, which grow over the reader's life.
 */
#include "platform/dao/pl_brec.hpp"

#include "platform/dao/pl_rderr.hpp"
#include "platform/text/pl_utf8.hpp"

#include <cstring>

namespace platform::dao {

namespace {

// The record type whose data carries on the data of the record before it.
constexpr uint16_t continue_record = 0x003C;

uint16_t le16(std::string_view s, size_t at)
{
    // The byte at `at` is the low one; callers must already have checked that both bytes lie
    // inside s.
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

} // namespace

bool record_stream::next(biff_record& out)
{
    // Fewer than four bytes left end the stream quietly instead of faulting: with 10 bytes and pos
    // 8 there is no header, so the result is false.
    if (pos + 4 > stream.size())
        return false;
    const uint16_t size = le16(stream, pos + 2);
    // A header at 0 with size 16 in a 12-byte stream gives 0 + 4 + 16 = 20 > 12, so the reader
    // faults rather than returning a cut record.
    if (pos + 4 + size > stream.size())
        throw format_fault("record beyond the end of its stream");
    out.type = le16(stream, pos);
    // The data is a view into the stream and is valid only while the stream's storage lives.
    out.data = stream.substr(pos + 4, size);
    pos += 4 + size;
    return true;
}

std::vector<std::string_view> record_stream::continues()
{
    std::vector<std::string_view> out;
    biff_record r;
    // `at` keeps where each record began, so a record that is not a CONTINUE can be handed back.
    for (size_t at = pos; next(r); at = pos) {
        if (r.type != continue_record) {
            pos = at;  // not ours: the next call of next() reads it again
            break;
        }
        out.push_back(r.data);
    }
    return out;
}

bool record_reader::fill()
{
    // This is a loop because a part may be empty, such as a CONTINUE record of size zero. It
    // returns false only once the last part is used up.
    while (pos == parts[part].size()) {
        if (part + 1 == parts.size())
            return false;
        ++part;
        pos = 0;
    }
    return true;
}

std::string_view record_reader::take(size_t n)
{
    // Unlike skip, take never spans parts, so the n bytes must lie in the current part. Callers
    // that may cross a border read byte by byte or cut n to what the part holds.
    if (!fill() || parts[part].size() - pos < n)
        throw format_fault("record shorter than its content");
    const std::string_view out = parts[part].substr(pos, n);
    pos += n;
    return out;
}

uint8_t record_reader::u8() { return uint8_t(take(1)[0]); }

uint16_t record_reader::u16()
{
    // Built from two u8 reads, low byte first, so a value split across a CONTINUE border still
    // reads.
    const uint16_t lo = u8();
    return uint16_t(lo | u8() << 8);
}

uint32_t record_reader::u32()
{
    const uint32_t lo = u16();
    return lo | uint32_t(u16()) << 16;
}

double record_reader::f64()
{
    // The low word comes first; memcpy reinterprets the 64 bits as an IEEE double.
    uint64_t bits = u32();
    bits |= uint64_t(u32()) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void record_reader::skip(size_t n)
{
    while (n > 0) {
        if (!fill())
            throw format_fault("record shorter than its content");
        // Unlike take, skip may run across parts.
        const size_t step = std::min(n, parts[part].size() - pos);
        pos += step;
        n -= step;
    }
}

// Calling it also steps past any used-up or empty parts.
bool record_reader::at_end() { return !fill(); }

std::string record_reader::unicode_text(bool wide_count) { return read_unicode(wide_count, nullptr); }

std::string record_reader::unicode_text_upto_end(bool wide_count, size_t& missing)
{
    return read_unicode(wide_count, &missing);
}

std::string record_reader::byte_text(bool wide_count, const codepage_text& codepage)
{
    return read_bytes(wide_count, codepage, nullptr);
}

std::string record_reader::byte_text_upto_end(bool wide_count, const codepage_text& codepage, size_t& missing)
{
    return read_bytes(wide_count, codepage, &missing);
}

std::string record_reader::read_unicode(bool wide_count, size_t* missing)
{
    size_t left = wide_count ? u16() : u8();
    // An empty text that ends its record, as some writers leave it, has no
    // option byte: there is nothing it could say.
    if (left == 0 && at_end()) {
        if (missing != nullptr)
            *missing = 0;
        return std::string();
    }
    // As the code reads it, bit 0x01 means two-byte characters, bit 0x08 announces a u16 count of
    // four-byte runs, and bit 0x04 a u32 count of further bytes; both are skipped after the
    // characters.
    uint8_t options = u8();
    const size_t runs = options & 0x08 ? u16() : 0;
    const size_t extra = options & 0x04 ? u32() : 0;
    std::wstring units;  // UTF-16, joined into characters at the end
    units.reserve(left);
    bool wide = false;
    while (left > 0) {
        if (!fill()) {
            if (missing == nullptr)
                throw format_fault("text beyond the end of its record");
            break;
        }
        // Position 0 after fill() means a new CONTINUE part has just been entered, and it opens
        // with a fresh option byte.
        if (pos == 0) {
            options = u8();  // a CONTINUE record restates the width
            continue;
        }
        const size_t width = options & 0x01 ? 2 : 1;
        // With 5 bytes left in the part, width 2 and 10 characters still to read, n is 2: 4 bytes
        // are taken and 1 byte stays, so the next pass gets n == 0.
        const size_t n = std::min(left, (parts[part].size() - pos) / width);
        if (n == 0) {
            if (missing == nullptr)
                throw format_fault("text split inside a character");
            break;
        }
        const std::string_view chars = take(n * width);
        for (size_t i = 0; i < n; ++i)
            units += width == 1 ? wchar_t(uint8_t(chars[i]))
                                : wchar_t(uint8_t(chars[2 * i]) | uint8_t(chars[2 * i + 1]) << 8);
        wide = wide || width == 2;
        left -= n;
    }
    // The _upto_end forms leave the run and extra bytes unread, since the record may end before
    // them.
    if (missing != nullptr)
        *missing = left;
    else
        skip(runs * 4 + extra);
    if (wide)  // a text of one byte a character holds no half of a pair
        lone_halves += lone_surrogates(units);
    std::string out;
    append_utf8(out, units);
    return out;
}

std::string record_reader::read_bytes(bool wide_count, const codepage_text& codepage, size_t* missing)
{
    // Byte texts have no option bytes, so parts are simply joined until n bytes are gathered.
    const size_t n = wide_count ? u16() : u8();
    std::string bytes;
    while (bytes.size() < n) {
        if (!fill()) {
            if (missing == nullptr)
                throw format_fault("text beyond the end of its record");
            break;
        }
        bytes.append(take(std::min(n - bytes.size(), parts[part].size() - pos)));
    }
    if (missing != nullptr)
        *missing = n - bytes.size();
    // A cut text is still converted; to_utf8 adds the code page's unknown bytes to
    // undefined_bytes.
    return codepage.to_utf8(bytes, undefined_bytes);
}

} // namespace platform::dao
