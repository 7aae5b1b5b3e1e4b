/*
 * Checks the file-backed registry layer. reg_create_key under hkey_current_user keeps the key as a
 * .reg file in a folder under the config home, and both are created for the owner only. Values are
 * read back by name without regard to case, across processes, and through the escapes the line
 * format needs for "=", newlines and backslashes. Each test makes its own config_home, and the
 * store lives under its path(). Status numbers are checked for size-only queries, short buffers,
 * bad sizes or types, unknown handles and paths containing "..", and a damaged line in the file
 * loses only its own value.
 */
#include "platform/registry/pl_reg.hpp"
#include "child.hpp"
#include "config_home.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The last two parts of this path name the folder and the .reg file that hold the store under the
// config home, as the first test checks.
const char key_path[] = "Software\\Brenvault\\Tessaline";

// An open key of the test's own store, closed at the end.
class open_key {
public:
    // status holds the create result, and disposition (when given) tells whether the key was new
    // or already existed.
    explicit open_key(const char* path = key_path, uint32_t* disposition = nullptr)
    {
        status = reg_create_key(hkey_current_user, path, key, disposition);
    }
    ~open_key() { reg_close_key(key); }
    reg_key key = 0;
    uint32_t status;
};

std::string read_text(reg_key key, const std::string& name)
{
    char buffer[256] = {};
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    EXPECT_EQ(reg_query_value(key, name, &type, buffer, &size), reg_ok) << name;
    EXPECT_EQ(type, reg_sz);
    // The size reported counts the terminating NUL, so "secret" gives 7.
    EXPECT_EQ(size, std::strlen(buffer) + 1);
    return buffer;
}

uint32_t set_text(reg_key key, const std::string& name, const std::string& text)
{
    // The length is size()+1 so the NUL is stored too, matching what read_text checks.
    return reg_set_value(key, name, reg_sz, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

} // namespace

TEST(PlRegistry, KeyFileAndFoldersAreCreatedPrivate)
{
    config_home home;
    uint32_t disposition = 0;
    {
        open_key k(key_path, &disposition);
        ASSERT_EQ(k.status, reg_ok);
        EXPECT_EQ(disposition, reg_created_new_key);
        ASSERT_EQ(set_text(k.key, "password", "secret"), reg_ok);
    }
    const fs::path folder = home.path() / "Brenvault";
    const fs::path file = folder / "Tessaline.reg";
    ASSERT_TRUE(fs::exists(file));
    // The folder is 0700 and the file 0600, since the stored values can include a password.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Write-through left nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // k was closed at the end of the block above, so this read only succeeds if the value reached
    // the file.
    open_key again(key_path, &disposition);
    EXPECT_EQ(disposition, reg_opened_existing_key);
    EXPECT_EQ(read_text(again.key, "password"), "secret");
}

TEST(PlRegistry, TextsWithEscapedCharactersSurviveTheFile)
{
    config_home home;
    open_key k;
    // Each name or text holds something the "type name=value" line format (seen in the last test)
    // would misread unless escaped: "=", a newline, a backslash, edge spaces or multibyte UTF-8.
    const std::string names[] = {"plain", "with=equal", "new\nline", "back\\slash", " spaced ", "caf\xC3\xA9"};
    // "\\n not a newline" checks that a literal backslash followed by n stays apart from an
    // escaped newline.
    const std::string texts[] = {"", "a=b=c", "line1\r\nline2\n", "C:\\dir\\", "\\n not a newline", "\xE2\x82\xAC"};
    for (size_t i = 0; i < std::size(names); ++i)
        ASSERT_EQ(set_text(k.key, names[i], texts[i]), reg_ok);
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(read_text(k.key, names[i]), texts[i]);
}

TEST(PlRegistry, NumbersNamesWithoutCaseAndReplacement)
{
    config_home home;
    open_key k;
    const uint32_t big = 0xFFFFFFFF;
    // 0xFFFFFFFF checks that all 32 bits survive. Because names ignore case, "MODE" then replaces
    // "Mode", and "mode" reads back 3.
    ASSERT_EQ(reg_set_value(k.key, "Mode", reg_dword, &big, 4), reg_ok);
    const uint32_t three = 3;
    ASSERT_EQ(reg_set_value(k.key, "MODE", reg_dword, &three, 4), reg_ok);
    uint32_t value = 0, type = 0, size = 4;
    ASSERT_EQ(reg_query_value(k.key, "mode", &type, &value, &size), reg_ok);
    EXPECT_EQ(type, reg_dword);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 3u);
}

TEST(PlRegistry, StatusNumbersKeepTheirMeaning)
{
    config_home home;
    open_key k;
    ASSERT_EQ(set_text(k.key, "host", "localhost"), reg_ok);
    uint32_t size = 0, type = 0;
    EXPECT_EQ(reg_query_value(k.key, "missing", &type, nullptr, &size), reg_not_found);

    // The size alone, then a buffer too small: nothing copied, size told.
    ASSERT_EQ(reg_query_value(k.key, "host", &type, nullptr, &size), reg_ok);
    // "localhost" is 9 characters plus the NUL, so 10.
    EXPECT_EQ(size, 10u);
    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    // A 4-byte buffer is too small: the call returns reg_more_data, sets size to the 10 bytes
    // needed and copies nothing, so small[0] is still 'x'.
    EXPECT_EQ(reg_query_value(k.key, "host", &type, small, &size), reg_more_data);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small[0], 'x');

    // Wide: units of wchar_t with the terminator.
    size = 0;
    ASSERT_EQ(reg_query_value_w(k.key, L"host", &type, nullptr, &size), reg_ok);
    // Wide queries give sizes in bytes: 10 wchar_t units, terminator included.
    EXPECT_EQ(size, 10 * sizeof(wchar_t));

    const uint32_t n = 1;
    // A dword given 2 bytes, an unsupported type 3, handle 0x1, root 0x80000002 and a path with
    // ".." are each refused with their own status.
    EXPECT_EQ(reg_set_value(k.key, "n", reg_dword, &n, 2), reg_invalid_parameter);
    EXPECT_EQ(reg_set_value(k.key, "n", 3 /* binary */, &n, 4), reg_invalid_parameter);
    EXPECT_EQ(reg_query_value(0x1, "host", &type, nullptr, &size), reg_invalid_handle);
    reg_key other = 0;
    EXPECT_EQ(reg_create_key(0x80000002, key_path, other, nullptr), reg_invalid_handle);
    EXPECT_EQ(reg_create_key(hkey_current_user, "Software\\..\\x", other, nullptr), reg_invalid_parameter);
}

TEST(PlRegistry, ValuesWrittenByOneProcessAreReadByAnother)
{
    config_home home;
    // The child writes and exits before the parent reads, so the values must come through the
    // file, not the parent's memory.
    const int child = run_in_child([] {
        open_key k;
        const uint32_t port = 3306;
        const std::wstring wide = L"wide \u00e9\u20ac";
        const bool ok = k.status == reg_ok && reg_set_value(k.key, "port", reg_dword, &port, 4) == reg_ok &&
                        set_text(k.key, "narrow", "na=rrow\n") == reg_ok &&
                        reg_set_value_w(k.key, L"wide", reg_sz, wide.c_str(),
                                        static_cast<uint32_t>((wide.size() + 1) * sizeof(wchar_t))) == reg_ok;
        return ok ? 0 : 1;
    });
    ASSERT_EQ(child, 0);
    open_key k;
    uint32_t port = 0, size = 4, type = 0;
    ASSERT_EQ(reg_query_value(k.key, "port", &type, &port, &size), reg_ok);
    EXPECT_EQ(port, 3306u);
    EXPECT_EQ(read_text(k.key, "narrow"), "na=rrow\n");
    wchar_t wide[32] = {};
    size = sizeof wide;
    // "WIDE" finds "wide" because names ignore case, and é and € must come back unchanged.
    ASSERT_EQ(reg_query_value_w(k.key, L"WIDE", &type, wide, &size), reg_ok);
    EXPECT_EQ(std::wstring(wide), L"wide \u00e9\u20ac");
}

// A file name that is no UTF-8 (a last source in Latin-1) is that file when
// it is read back (pl_fname.hpp).
TEST(PlRegistry, AFileNameKeepsItsBytes)
{
    config_home home;
    const std::wstring name = L"/data/d\xDCFCmp.xls";
    // The name is written by a child process and must come back from the file equal to the
    // original unit for unit.
    const int child = run_in_child([&name] {
        open_key k;
        return k.status == reg_ok && reg_set_value_w(k.key, L"src", reg_sz, name.c_str(),
                                                     static_cast<uint32_t>((name.size() + 1) * sizeof(wchar_t))) ==
                                         reg_ok
                   ? 0
                   : 1;
    });
    ASSERT_EQ(child, 0);
    open_key k;
    wchar_t read[32] = {};
    uint32_t type = 0, size = sizeof read;
    ASSERT_EQ(reg_query_value_w(k.key, L"src", &type, read, &size), reg_ok);
    EXPECT_EQ(std::wstring(read), name);
}

TEST(PlRegistry, ADamagedLineCostsOnlyItself)
{
    config_home home;
    fs::create_directories(home.path() / "Brenvault");
    // The store file is written by hand before any key is opened: "12x" is no number and
    // "nonsense" has no type or "=", while the other two lines are valid and "db\\=1" escapes its
    // "=".
    test_dir::write((home.path() / "Brenvault" / "Tessaline.reg").string(),
                    "dword port=12x\nnonsense\nsz host=db\\=1\ndword mode=2\n");
    open_key k;
    EXPECT_EQ(read_text(k.key, "host"), "db=1");
    uint32_t value = 0, size = 4;
    EXPECT_EQ(reg_query_value(k.key, "mode", nullptr, &value, &size), reg_ok);
    EXPECT_EQ(value, 2u);
    // Only the damaged port line is lost, so it reads as not found; size is still 4 from the query
    // above.
    EXPECT_EQ(reg_query_value(k.key, "port", nullptr, &value, &size), reg_not_found);
}
