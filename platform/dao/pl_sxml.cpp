// The worksheet scanner: XML read in place, the cells handed to
// sheet_cells (pl_scell.hpp).
#include "platform/dao/pl_sxml.hpp"

#include "platform/dao/pl_rderr.hpp"
#include "platform/dao/pl_scell.hpp"
#include "platform/text/pl_case.hpp"
#include "platform/text/pl_utf8.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::dao {

namespace {

// A token may be a whole cell text in a CDATA section, and a little more.
constexpr size_t max_buffer = size_t(64) << 20;

bool xml_char(uint32_t cp)
{
    return cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

} // namespace

size_t xml_char_length(const unsigned char* s, size_t n)
{
    const unsigned c = s[0];
    if (c < 0x80)
        return c >= 0x20 || c == 9 || c == 10 || c == 13 ? 1 : 0;
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    uint32_t cp = c & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return cp >= least[len] && xml_char(cp) ? len : 0;
}

namespace {

// Text that needs no decoding and no check: ASCII from the space on, no '&'.
bool plain(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 || c == '&')
            return false;
    return true;
}

bool all_space(const char* from, const char* to)
{
    for (; from < to; ++from)
        if (!xml_space(*from))
            return false;
    return true;
}

// The first c in [from, to), or null. Most searches here end within a few
// bytes, where a call to memchr costs more than the loop.
const char* find_char(const char* from, const char* to, char c)
{
    const char* stop = to - from > 16 ? from + 16 : to;
    for (; from < stop; ++from)
        if (*from == c)
            return from;
    return from < to ? static_cast<const char*>(std::memchr(from, c, size_t(to - from))) : nullptr;
}

// Undoes the reference at raw[at] ('&'), appending its character to out;
// returns the index past its ';'.
size_t reference(std::string_view raw, size_t at, std::string& out, bool& ok)
{
    const size_t semi = raw.find(';', at);
    ok = semi != raw.npos && semi - at <= 12;
    if (!ok)
        return at;
    const std::string_view name = raw.substr(at + 1, semi - at - 1);
    static constexpr std::pair<std::string_view, char> predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [n, c] : predefined)
        if (name == n) {
            out += c;
            return semi + 1;
        }
    uint32_t cp = 0;
    const bool hex = name.size() > 2 && name[1] == 'x';
    ok = name.size() > (hex ? 2u : 1u) && name[0] == '#';
    for (size_t i = hex ? 2 : 1; ok && i < name.size(); ++i) {
        const char c = name[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        ok = d >= 0 && cp <= 0x10FFFF;
        cp = cp * (hex ? 16 : 10) + uint32_t(d);
    }
    ok = ok && xml_char(cp);
    if (ok) {
        static_assert(sizeof(wchar_t) == 4, "one wchar_t holds a whole code point");
        const wchar_t c = wchar_t(cp);
        append_utf8(out, std::wstring_view(&c, 1));
    }
    return semi + 1;
}

// A worksheet in UTF-16 or ISO-8859-1, as XML allows, reaches the scanner as
// UTF-8: the scanner reads UTF-8 in place, and most worksheets are UTF-8.
class utf8_recoder {
public:
    enum class source : uint8_t { utf16le, utf16be, latin1 };
    explicit utf8_recoder(source from) : from(from) {}
    // Bytes of the part already read, to be decoded first.
    void keep(std::string_view raw) { pending.append(raw); }
    // As read_ahead::read_more, with the bytes of `in` decoded.
    bool read_more(read_ahead& in, char* buffer, size_t size, size_t& end, bool& at_eof);

private:
    void decode();

    source from;
    std::string pending;  // bytes read and not yet decoded
    bool source_done = false;
    std::string decoded;  // UTF-8 not yet handed over
    size_t handed = 0;    // bytes of decoded handed over
};

bool utf8_recoder::read_more(read_ahead& in, char* buffer, size_t size, size_t& end, bool& at_eof)
{
    while (handed == decoded.size() && !source_done) {
        decoded.clear();
        handed = 0;
        char block[1 << 16];
        const size_t n = in.read(block, sizeof block);
        source_done = n == 0;
        pending.append(block, n);
        decode();
    }
    const size_t n = std::min(decoded.size() - handed, size - end);
    std::memcpy(buffer + end, decoded.data() + handed, n);
    handed += n;
    end += n;
    at_eof = n == 0;
    return n > 0;
}

// Decodes what pending holds whole; a character the read so far cuts waits
// for the rest, and one the part's end cuts, or half a surrogate pair, is
// no XML.
void utf8_recoder::decode()
{
    std::wstring chars;
    size_t i = 0;
    if (from == source::latin1) {
        for (; i < pending.size(); ++i)
            chars += wchar_t(static_cast<unsigned char>(pending[i]));
    } else {
        const auto unit = [&](size_t at) -> uint32_t {
            const auto b0 = static_cast<unsigned char>(pending[at]), b1 = static_cast<unsigned char>(pending[at + 1]);
            return from == source::utf16le ? uint32_t(b0 | b1 << 8) : uint32_t(b0 << 8 | b1);
        };
        for (; i + 2 <= pending.size(); i += 2) {
            uint32_t c = unit(i);
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 4 > pending.size())
                    break;
                const uint32_t low = unit(i + 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    throw format_fault("malformed XML: not well-formed (invalid token)");
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                throw format_fault("malformed XML: not well-formed (invalid token)");
            }
            chars += wchar_t(c);
        }
    }
    pending.erase(0, i);
    if (source_done && !pending.empty())
        throw format_fault("malformed XML: partial character");
    append_utf8(decoded, chars);
}

// The scanner: the part's bytes pass through one buffer, read in place.
class sheet_scanner {
public:
    sheet_scanner(zip_package::part part, sheet_cells& cells)
        : claimed(part.claimed_size()), in(std::move(part)), cells(cells),
          buf(std::make_unique_for_overwrite<char[]>(initial_size)) {}
    void run();

private:
    static constexpr size_t initial_size = size_t(256) << 10;
    // A sheet that does not say its size has it guessed after this many rows,
    // so that its columns get their room once instead of growing again and
    // again (each time copied and their memory touched anew).
    static constexpr uint32_t rows_before_guess = 1024;

    bool fill();
    [[noreturn]] void fail(const std::string& what) const;
    void start_of_document();
    void recode_from(size_t at, utf8_recoder::source from);
    void text_until(size_t stop);
    void keep_text(std::string_view raw, bool entities);
    void check_entities(std::string_view raw) const;
    std::string_view attribute_value(std::string_view raw, bool references, std::string& decoded) const;
    size_t find(size_t from, std::string_view terminator) const;
    bool markup();
    bool start_tag();
    bool end_tag();
    void special(size_t stop);
    void declaration(std::string_view body);

    uint64_t claimed;  // the part's inflated size as the package claims it
    bool guessed = false;
    read_ahead in;
    std::unique_ptr<utf8_recoder> recoder;  // for a part in another encoding than UTF-8
    sheet_cells& cells;
    std::unique_ptr<char[]> buf;
    size_t size = initial_size, pos = 0, end = 0;
    bool at_eof = false;
    size_t dropped = 0;             // bytes of the part read and dropped from the buffer
    std::vector<std::string> open;  // names of the open elements; depth of them in use
    size_t depth = 0;
    bool root_seen = false;
    std::string decoded;            // kept text with its references undone
    std::string attribute_text[slot_count];  // values with references undone, by slot
};

} // namespace

// Worksheets come as one long line: the byte says where.
void sheet_scanner::fail(const std::string& what) const
{
    throw format_fault("malformed XML: " + what + " at byte " + std::to_string(dropped + pos));
}

// Drops what has been read, makes room (a token may need a larger buffer)
// and reads more. False when nothing more came.
bool sheet_scanner::fill()
{
    dropped += read_ahead::drop_read(buf.get(), pos, end);
    if (end == size) {
        if (size >= max_buffer)
            fail("a token longer than " + std::to_string(max_buffer >> 20) + " MiB");
        auto larger = std::make_unique_for_overwrite<char[]>(size * 2);
        std::memcpy(larger.get(), buf.get(), end);
        buf = std::move(larger);
        size *= 2;
    }
    if (at_eof)
        return false;
    return recoder ? recoder->read_more(in, buf.get(), size, end, at_eof) : in.read_more(buf.get(), size, end, at_eof);
}

// The bytes from at on, read and to come, are in another encoding: they
// are read again through a recoder.
void sheet_scanner::recode_from(size_t at, utf8_recoder::source from)
{
    recoder = std::make_unique<utf8_recoder>(from);
    recoder->keep(std::string_view(buf.get() + at, end - at));
    end = pos = at;
    at_eof = false;
    fill();
}

// UTF-16 is known by its byte-order mark, or without one by the '<' that
// opens every document (as expat knows it).
void sheet_scanner::start_of_document()
{
    while (end < 4 && fill()) {
    }
    const std::string_view head(buf.get(), end);
    if (head.starts_with("\xEF\xBB\xBF"))
        pos = 3;
    else if (head.starts_with("\xFF\xFE"))
        recode_from(2, utf8_recoder::source::utf16le);
    else if (head.starts_with("\xFE\xFF"))
        recode_from(2, utf8_recoder::source::utf16be);
    else if (head.starts_with(std::string_view("<\0", 2)))
        recode_from(0, utf8_recoder::source::utf16le);
    else if (head.starts_with(std::string_view("\0<", 2)))
        recode_from(0, utf8_recoder::source::utf16be);
}

void sheet_scanner::run()
{
    start_of_document();
    while (true) {
        const char* lt = find_char(buf.get() + pos, buf.get() + end, '<');
        if (lt == nullptr) {
            if (at_eof) {
                text_until(end);
                break;
            }
            // keep back what may be an unfinished reference, character or CR LF
            size_t cut = std::max(pos, end > 16 ? end - 16 : 0);
            while (cut > pos && (static_cast<unsigned char>(buf[cut]) & 0xC0) == 0x80)
                --cut;
            const std::string_view before(buf.get() + pos, cut - pos);
            const size_t amp = before.rfind('&');
            if (amp != before.npos && before.size() - amp <= 12 && before.find(';', amp) == before.npos)
                cut = pos + amp;
            if (cut > pos && buf[cut - 1] == '\r')
                --cut;
            text_until(cut);
            fill();
            continue;
        }
        text_until(size_t(lt - buf.get()));
        if (!markup() && !fill())
            fail("unclosed token");
    }
    if (!root_seen)
        fail("no element found");
    if (depth > 0)
        fail("unclosed token");
}

// The text from pos to stop: kept when the cells capture it, else only
// checked as XML.
void sheet_scanner::text_until(size_t stop)
{
    const std::string_view raw(buf.get() + pos, stop - pos);
    if (raw.empty())
        return;
    if (depth == 0) {
        if (!all_space(raw.data(), raw.data() + raw.size()))
            fail(root_seen ? "junk after document element" : "syntax error");
    } else if (cells.capture) {
        keep_text(raw, true);
    } else {
        check_entities(raw);
    }
    pos = stop;
}

void sheet_scanner::check_entities(std::string_view raw) const
{
    std::string scratch;
    for (size_t at = raw.find('&'); at != raw.npos;) {
        bool ok = false;
        at = raw.find('&', reference(raw, at, scratch, ok));
        if (!ok)
            fail("undefined entity");
    }
}

// Hands kept text to the cells: as it stands when it is plain ASCII (cell
// values nearly always are), else checked and with references undone and
// line ends made LF, as XML reads them.
void sheet_scanner::keep_text(std::string_view raw, bool entities)
{
    if (plain(raw)) {
        cells.text(raw);
        return;
    }
    decoded.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] == '&' && entities) {
            bool ok = false;
            i = reference(raw, i, decoded, ok);
            if (!ok)
                fail("undefined entity");
        } else if (raw[i] == '\r') {
            decoded += '\n';
            i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        } else {
            const size_t n = xml_char_length(s + i, raw.size() - i);
            if (n == 0)
                fail("not well-formed (invalid token)");
            decoded.append(raw.data() + i, n);
            i += n;
        }
    }
    cells.text(decoded);
}

size_t sheet_scanner::find(size_t from, std::string_view terminator) const
{
    const size_t at = std::string_view(buf.get() + from, end - from).find(terminator);
    return at == std::string_view::npos ? at : from + at;
}

// At a '<'. False when the token does not end within the buffer yet.
bool sheet_scanner::markup()
{
    if (end - pos < 2)
        return false;
    const char next = buf[pos + 1];
    if (next == '/')
        return end_tag();
    if (next != '?' && next != '!')
        return start_tag();
    const std::string_view head(buf.get() + pos, end - pos);
    if (head.size() < 9 && !at_eof)
        return false;
    if (head.starts_with("<!DOCTYPE"))
        throw format_fault("XML with a document type");
    if (next == '!' && !head.starts_with("<!--") && !head.starts_with("<![CDATA["))
        fail("syntax error");
    const size_t stop = find(pos + 2, next == '?' ? "?>" : head.starts_with("<!--") ? "-->" : "]]>");
    if (stop == std::string_view::npos)
        return false;
    special(stop);
    return true;
}

// A processing instruction, comment or CDATA section ending at stop.
void sheet_scanner::special(size_t stop)
{
    const std::string_view token(buf.get() + pos, stop - pos);
    const bool instruction = token.starts_with("<?");
    if (!instruction && token.starts_with("<![CDATA[")) {
        if (depth == 0)
            fail("syntax error");
        if (cells.capture)
            keep_text(token.substr(9), false);
    }
    pos = stop + (instruction ? 2 : 3);
    if (instruction)
        declaration(token.substr(2));
}

// The XML declaration may name the encoding: UTF-8 (and ASCII, a part of
// it), UTF-16 (known by the document's first bytes) or ISO-8859-1, whose
// bytes from the declaration's end on are read through a recoder: the
// encodings every XML reader reads.
void sheet_scanner::declaration(std::string_view body)
{
    if (!body.starts_with("xml") || body.size() < 4 || !xml_space(body[3]))
        return;
    const size_t at = body.find("encoding");
    if (at == body.npos)
        return;
    const size_t open_quote = body.find_first_of("\"'", at);
    const size_t close_quote = open_quote == body.npos ? body.npos : body.find(body[open_quote], open_quote + 1);
    if (close_quote == body.npos)
        fail("syntax error");
    std::string name(body.substr(open_quote + 1, close_quote - open_quote - 1));
    for (char& c : name)
        c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
    if (recoder || name == "UTF-8" || name == "US-ASCII")
        return;  // a document in UTF-16 has told its encoding by its first bytes
    if (name.starts_with("UTF-16"))
        fail("encoding specified in XML declaration is incorrect");
    if (name != "ISO-8859-1" && name != "LATIN1")
        throw format_fault("a worksheet in " + name + "; only UTF-8, UTF-16 and ISO-8859-1 are read");
    recode_from(pos, utf8_recoder::source::latin1);
}

bool sheet_scanner::end_tag()
{
    const char* gt = find_char(buf.get() + pos + 2, buf.get() + end, '>');
    if (gt == nullptr)
        return false;
    size_t name_end = pos + 2;
    while (buf.get() + name_end < gt && !xml_space(buf[name_end]))
        ++name_end;
    const std::string_view name(buf.get() + pos + 2, name_end - pos - 2);
    if (!all_space(buf.get() + name_end, gt) || depth == 0 || !same_text(open[depth - 1], name))
        fail("mismatched tag");
    --depth;
    pos = size_t(gt - buf.get()) + 1;
    cells.end(element_of(local_of(name)));
    return true;
}

// An attribute's value with its references undone, when it has any.
std::string_view sheet_scanner::attribute_value(std::string_view raw, bool references, std::string& out) const
{
    if (!references)
        return raw;
    out.clear();
    for (size_t k = 0; k < raw.size();) {
        bool ok = true;
        if (raw[k] == '&')
            k = reference(raw, k, out, ok);
        else
            out += raw[k++];
        if (!ok)
            fail("undefined entity");
    }
    return out;
}

// The tag is read without touching the buffer: when the buffer cuts it, it
// is read again after the next fill.
bool sheet_scanner::start_tag()
{
    const char* b = buf.get();
    size_t i = pos + 1;
    while (i < end && !xml_space(b[i]) && b[i] != '>' && b[i] != '/')
        ++i;
    if (i == end)
        return false;
    const std::string_view name(b + pos + 1, i - pos - 1);
    if (name.empty())
        fail("not well-formed (invalid token)");
    const element e = element_of(local_of(name));
    cell_attributes a;
    bool empty = false;
    while (true) {
        const size_t gap = i;
        while (i < end && xml_space(b[i]))
            ++i;
        if (i == end || (b[i] == '/' && i + 1 == end))
            return false;
        if (b[i] == '>')
            break;
        if (b[i] == '/') {
            if (b[i + 1] != '>')
                fail("not well-formed (invalid token)");
            empty = true;
            ++i;
            break;
        }
        const size_t attribute_name = i;
        while (i < end && b[i] != '=' && !xml_space(b[i]) && b[i] != '>' && b[i] != '/')
            ++i;
        const std::string_view attribute(b + attribute_name, i - attribute_name);
        while (i < end && xml_space(b[i]))
            ++i;
        if (i + 1 >= end)
            return false;
        if (gap == attribute_name || attribute.empty() || b[i] != '=')
            fail("not well-formed (invalid token)");
        ++i;
        while (i < end && xml_space(b[i]))
            ++i;
        if (i == end)
            return false;
        const char quote = b[i];
        if (quote != '"' && quote != '\'')
            fail("not well-formed (invalid token)");
        const size_t value_start = ++i;
        bool references = false;
        for (; i < end && b[i] != quote; ++i) {
            if (b[i] == '<')
                fail("not well-formed (invalid token)");
            references = references || b[i] == '&';
        }
        if (i == end)
            return false;
        const std::string_view raw(b + value_start, i - value_start);
        ++i;
        const slot at = e == element::other ? slot_count : slot_of(e, attribute);
        if (at != slot_count)
            a[at] = attribute_value(raw, references, attribute_text[at]);
        else if (references)
            check_entities(raw);
    }
    if (depth == 0 && root_seen)
        fail("junk after document element");
    root_seen = true;
    pos = i + 1;
    if (!empty) {
        if (open.size() == depth)
            open.emplace_back();
        if (!same_text(open[depth], name))  // the same element comes back at the same depth
            open[depth].assign(name);
        ++depth;
    }
    cells.start(e, a);
    if (empty)
        cells.end(e);
    if (e == element::row && !guessed && cells.current_row() + 1 >= rows_before_guess) {
        guessed = true;
        cells.guess_rows(dropped + pos, claimed);
    }
    return true;
}

void read_sheet(const zip_package& package, const std::string& part, const sheet_context& context, table_builder& out)
{
    try {
        sheet_cells cells(context, out);
        sheet_scanner(package.open(part), cells).run();
    } catch (const format_fault& e) {
        throw format_fault(part + ": " + e.what());
    }
}

} // namespace platform::dao
