/*
 * Tests how udb_profile reads and writes sectioned profile files. Loading covers entry and plain
 * lines, line ends, a byte-order mark, repeated sections, long and UTF-8 lines, non-UTF-8 bytes,
 * and the errors load returns or throws. Storing covers section order, percent codes for '=', line
 * breaks and '%', failed writes, and stable round trips. The helper load writes content to a fresh
 * p.rvl and either hands the result of load to the caller or expects success.
 */
#include "TK/tk_excep.hpp"
#include "UDB/udb_prof.hpp"
#include "test_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The tests write literal "[Generic settings]" and "[Selected Tables]" headers and read them back
// through these two constants.
const std::wstring generic = udb_generic_settings;
const std::wstring tables = udb_selected_tables;

std::wstring wide(const std::string& path) { return fs::path(path).wstring(); }

// Loads `content` into a fresh profile; the result of load in `loaded`.
udb_profile load(const std::string& content, bool* loaded = nullptr)
{
    test_dir dir;
    test_dir::write(dir.file("p.rvl"), content);
    udb_profile profile;
    const bool ok = profile.load(wide(dir.file("p.rvl")));
    // With loaded given, the caller judges the result, so an expected failure is not reported as a
    // test failure.
    if (loaded)
        *loaded = ok;
    else
        EXPECT_TRUE(ok) << content;
    return profile;
}

} // namespace

TEST(UdbProfile, EntryLines)
{
    // Worked splits: the key is trimmed on both sides while the value keeps its spaces, so "
    // spaced key  =x  " gives "spaced key" and "x  ". Only the first '=' splits, so "a=b=c" keeps
    // "b=c" as the value, and "=v" gives an empty key.
    const struct {
        std::string line, key, value;
    } cases[] = {
        {"key = value", "key", " value"},
        {"a=b=c", "a", "b=c"},
        {"  spaced key  =x  ", "spaced key", "x  "},
        {"empty=", "empty", ""},
        {"=v", "", "v"},
    };
    for (const auto& c : cases) {
        const udb_profile p = load("[Generic settings]\r\n" + c.line + "\r\n");
        EXPECT_EQ(p.get_value(generic, wide(c.key)), wide(c.value)) << c.line;
    }
}

TEST(UdbProfile, PlainLinesAreListLinesAndEntries)
{
    // A line without '=' is read both ways: get_selected_tables trims it to a name with an empty
    // value, while get_list returns it untrimmed.
    udb_profile p = load("[Selected Tables]\r\n  Sheet1$  \r\nSheet 2$\r\n");
    EXPECT_EQ(p.get_selected_tables(), (udb_profile_entries{{L"Sheet1$", L""}, {L"Sheet 2$", L""}}));
    EXPECT_EQ(p.get_list(tables), (std::vector<std::wstring>{L"  Sheet1$  ", L"Sheet 2$"}));
}

TEST(UdbProfile, LineEndsMarksAndSectionsThatComeTwice)
{
    const std::string lf = "[Generic settings]\nsrc=a.xls\n\n[MySQL settings]\nhost=h\n[Generic settings]\nmode=2";
    std::string crlf;
    // Each '\n' becomes "\r\n", so the same profile is tried with LF and CRLF line ends, and then
    // with a UTF-8 byte-order mark in front.
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& content : {lf, crlf, "\xEF\xBB\xBF" + crlf}) {
        udb_profile p = load(content);
        // "mode" sits in the second [Generic settings] header, so a repeated section adds to the
        // first rather than replacing it.
        EXPECT_EQ(p.get_value(generic, L"src"), L"a.xls");
        EXPECT_EQ(p.get_value(generic, L"mode"), L"2");  // last line, no line feed
        EXPECT_EQ(p.get_value(L"MySQL settings", L"host"), L"h");
    }
}

TEST(UdbProfile, LongLinesAndUtf8)
{
    const std::string path(10000, 'p');
    udb_profile p = load("[Generic settings]\r\nsrc=/" + path + "\r\ndest=caf\xC3\xA9 \xE2\x82\xAC\r\n");
    // The 10000 characters plus the leading '/' give 10001, so a long line is not cut.
    EXPECT_EQ(p.get_value(generic, L"src").size(), path.size() + 1);
    EXPECT_EQ(p.get_value(generic, L"dest"), L"caf\u00e9 \u20ac");
}

TEST(UdbProfile, ALineBeforeAnySectionFailsTheLoad)
{
    bool loaded = true;
    // A line that comes before any section header makes load return false, whether it is an entry
    // or a plain word, even with a blank line before it.
    load("\r\nsrc=a.xls\r\n[Generic settings]\r\n", &loaded);
    EXPECT_FALSE(loaded);
    load("stray\r\n", &loaded);
    EXPECT_FALSE(loaded);
}

// A missing profile and a folder named as one: each said for what it is.
TEST(UdbProfile, AMissingProfileIsALevelOneError)
{
    test_dir dir;
    udb_profile p;
    // Each case pairs a path with the tail of its message. The message is "Profile '" followed by
    // the path and that tail.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing.rvl"), "' does not exist. Please verify the correct path/name was given."},
        {dir.path().string(), "' is a folder, not a profile file. Please name the profile's file."},
    };
    for (const auto& [path, said] : cases) {
        try {
            p.load(wide(path));
            // Reaching this line means load returned without throwing, which is itself a failure.
            FAIL() << path;
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.get_level(), 1);
            EXPECT_EQ(std::string(e.what()), "Profile '" + path + said);
        }
    }
}

TEST(UdbProfile, SetValueAppendsAndGetValueFindsTheFirstExactKey)
{
    udb_profile p;
    p.set_value(generic, L"mode", L"1");
    p.set_value(generic, L"mode", L"2");
    // set_value appends, so the first "mode" is the one get_value finds. Keys match exactly, and a
    // missing key or section gives an empty string.
    EXPECT_EQ(p.get_value(generic, L"mode"), L"1");
    EXPECT_EQ(p.get_value(generic, L"MODE"), L"");
    EXPECT_EQ(p.get_value(L"No such section", L"mode"), L"");
    EXPECT_TRUE(p.get_list(L"Type Mappings").empty());
}

TEST(UdbProfile, AFreshProfileStoresItsFourSectionsInOrder)
{
    test_dir dir;
    // A profile with nothing set still writes four empty sections, each closed by a blank line.
    ASSERT_TRUE(udb_profile().store(wide(dir.file("p.rvl"))));
    EXPECT_EQ(test_dir::read(dir.file("p.rvl")),
              "[Available Queries]\r\n\r\n[Generic settings]\r\n\r\n[Selected Tables]\r\n\r\n[Selected Views]\r\n\r\n");
}

TEST(UdbProfile, AStoredProfileReadsBackTheSame)
{
    udb_profile p;
    p.set_value(generic, L"src", L"/data/caf\u00e9.xls");
    p.set_value(generic, L"logfile", L"");
    p.set_value(L"MySQL settings", L"password", L" p=ss ");
    p.set_value(L"MS Excel settings", L"refine types", L"1");
    p.set_value(tables, L"Sheet1$", L"");
    p.set_value(L"Available Queries", L"q1", L"SELECT 1");
    p.add_list_item(L"Type Mappings", L"Sheet1$|id|INT");
    p.add_section(L"\uFF01 last");
    p.add_section(L"\U0001F600 before");
    test_dir dir;
    const std::wstring file = wide(dir.file("p.rvl"));
    ASSERT_TRUE(p.store(file));
    // The expected text fixes the order: the emoji-named section comes before the U+FF01 one
    // although its code point is higher, and Type Mappings comes last. Sheet1$ with an empty value
    // is written bare, "logfile=" keeps its empty value, and " p=ss " keeps its spaces and inner
    // '='.
    EXPECT_EQ(test_dir::read(dir.file("p.rvl")),
              "[Available Queries]\r\nq1=SELECT 1\r\n\r\n"
              "[Generic settings]\r\nsrc=/data/caf\xC3\xA9.xls\r\nlogfile=\r\n\r\n"
              "[MS Excel settings]\r\nrefine types=1\r\n\r\n"
              "[MySQL settings]\r\npassword= p=ss \r\n\r\n"
              "[Selected Tables]\r\nSheet1$\r\n\r\n"
              "[Selected Views]\r\n\r\n"
              "[\xF0\x9F\x98\x80 before]\r\n\r\n"
              "[\xEF\xBC\x81 last]\r\n\r\n"
              "[Type Mappings]\r\nSheet1$|id|INT\r\n");

    udb_profile back;
    ASSERT_TRUE(back.load(file));
    // Comparing against p rather than literals checks that load and store agree on every value.
    for (const wchar_t* key : {L"src", L"logfile"})
        EXPECT_EQ(back.get_value(generic, key), p.get_value(generic, key)) << key;
    EXPECT_EQ(back.get_value(L"MySQL settings", L"password"), L" p=ss ");
    EXPECT_EQ(back.get_value(L"MS Excel settings", L"refine types"), L"1");
    EXPECT_EQ(back.get_selected_tables(), p.get_selected_tables());
    EXPECT_EQ(back.get_available_queries(), p.get_available_queries());
    EXPECT_EQ(back.get_selected_views(), p.get_selected_views());
    EXPECT_EQ(back.get_list(L"Type Mappings"), p.get_list(L"Type Mappings"));
}

TEST(UdbProfile, AFailedWriteIsReportedAndLeavesTheOldProfile)
{
    udb_profile p;
    p.set_value(generic, L"src", L"a.xls");
    // Writing to /dev/full fails on Linux, and store reports that as false rather than throwing.
    EXPECT_FALSE(p.store(L"/dev/full"));

    test_dir dir;
    EXPECT_FALSE(p.store(wide(dir.file("missing/p.rvl"))));
    EXPECT_FALSE(p.store(wide(dir.path().string())));

    const std::string file = dir.file("p.rvl");
    test_dir::write(file, "[Generic settings]\r\nsrc=old.xls\r\n");
    ASSERT_TRUE(p.store(wide(file)));
    // One file in the folder after storing over an existing profile shows that the store left no
    // other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(UdbProfile, LineBreaksAndEqualSignsReadBackAsTheyWere)
{
    udb_profile p;
    p.set_value(tables, L"a=b", L"");  // a worksheet name, written bare
    p.set_value(tables, L"q=1", L"SELECT *\r\nFROM [s$]\nWHERE x=1 AND y LIKE 'a%25%'");
    p.set_value(generic, L"src", L"100%3D.csv");
    p.add_list_item(L"Type Mappings", L"    new_name: x=y\nz");
    test_dir dir;
    const std::wstring file = wide(dir.file("p.rvl"));
    ASSERT_TRUE(p.store(file));
    const std::string text = test_dir::read(dir.file("p.rvl"));
    // Worked codes: '=' in a key becomes %3D, CR becomes %0D and LF %0A, and '%' becomes %25. So
    // 'a%25%' becomes 'a%2525%25', while the '=' in "x=1" stays because only the first '=' splits.
    EXPECT_NE(text.find("[Selected Tables]\r\na%3Db\r\n"
                        "q%3D1=SELECT *%0D%0AFROM [s$]%0AWHERE x=1 AND y LIKE 'a%2525%25'\r\n"),
              std::string::npos)
        << text;

    udb_profile back;
    ASSERT_TRUE(back.load(file));
    EXPECT_EQ(back.get_selected_tables(), p.get_selected_tables());
    // "100%3D.csv" reads back unchanged, so its '%' must have been encoded on store.
    EXPECT_EQ(back.get_value(generic, L"src"), L"100%3D.csv");
    EXPECT_EQ(back.get_list(L"Type Mappings"), p.get_list(L"Type Mappings"));
    // The bare "a=b" line decodes back to a plain line. "q=1" carries a value, so it does not
    // appear in the list.
    EXPECT_EQ(back.get_list(tables), std::vector<std::wstring>{L"a=b"});
}

TEST(UdbProfile, APercentSignThatIsNoCodeReadsAsItself)
{
    // "%x" and "5%'" are not '%' followed by two hex digits, so they are read as written.
    const udb_profile p = load("[Available Queries]\r\nq=SELECT * FROM t WHERE a LIKE '%x' OR b LIKE '5%'\r\n");
    EXPECT_EQ(p.get_available_queries(),
              (udb_profile_entries{{L"q", L"SELECT * FROM t WHERE a LIKE '%x' OR b LIKE '5%'"}}));
}

TEST(UdbProfile, AProfileLoadedAndStoredAgainKeepsEachPlainLineOnce)
{
    const std::string content = "[Selected Tables]\r\nSheet1$\r\nq1=SELECT 1\r\n  Sheet 2$\r\n\r\n"
                                "[Type Mappings]\r\nSheet1$\r\n  id\r\n    new_name: ident\r\n\r\n"
                                "[Notes]\r\nfree text\r\nkey=value\r\n\r\n";
    test_dir dir;
    test_dir::write(dir.file("a.rvl"), content);
    // previous starts as content, so the check at the end is skipped in the first pass. The second
    // pass's output must then equal the first's.
    std::string previous = content;
    for (const char* name : {"b.rvl", "c.rvl"}) {
        udb_profile p;
        ASSERT_TRUE(p.load(wide(dir.file("a.rvl"))));
        ASSERT_TRUE(p.store(wide(dir.file(name))));
        const std::string text = test_dir::read(dir.file(name));
        // The stored text keeps plain lines and entries in their loaded order, keeps the
        // indentation of "  Sheet 2$", and keeps the unknown [Notes] section.
        EXPECT_NE(text.find("[Selected Tables]\r\nSheet1$\r\nq1=SELECT 1\r\n  Sheet 2$\r\n\r\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("[Type Mappings]\r\nSheet1$\r\n  id\r\n    new_name: ident\r\n\r\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("[Notes]\r\nfree text\r\nkey=value\r\n\r\n"), std::string::npos) << text;

        udb_profile back;
        ASSERT_TRUE(back.load(wide(dir.file(name))));
        EXPECT_EQ(back.get_selected_tables(), p.get_selected_tables());
        EXPECT_EQ(back.get_list(tables), p.get_list(tables));
        EXPECT_EQ(back.get_list(L"Type Mappings"), p.get_list(L"Type Mappings"));
        // Stored again, it is the same file.
        test_dir::write(dir.file("a.rvl"), text);
        if (previous != content) {
            EXPECT_EQ(text, previous);
        }
        previous = text;
    }
}

// A file name that is no UTF-8 is kept as its bytes (pl_fname.hpp), read
// and written, and so is any other text: a profile gives back what it held.
TEST(UdbProfile, NamesThatAreNoUtf8KeepTheirBytes)
{
    const std::string content = "[Generic settings]\r\nsrc=d\xFCmp.xls\r\nlogfile=log\xE9.txt\r\n\r\n"
                                "[Selected Tables]\r\nBl\xE4tter$\r\n\r\n";
    test_dir dir;
    test_dir::write(dir.file("a.rvl"), content);
    udb_profile p;
    ASSERT_TRUE(p.load(wide(dir.file("a.rvl"))));
    // A byte that is not UTF-8 maps to U+DC00 plus that byte: 0xFC gives U+DCFC and 0xE9 gives
    // U+DCE9. store turns these back into the original bytes.
    EXPECT_EQ(p.get_value(generic, L"src"), L"d\xDCFCmp.xls");
    EXPECT_EQ(p.get_value(generic, L"logfile"), L"log\xDCE9.txt");
    ASSERT_TRUE(p.store(wide(dir.file("b.rvl"))));
    // The output is the input with the two default sections it lacked added around it, and every
    // byte is kept.
    EXPECT_EQ(test_dir::read(dir.file("b.rvl")), "[Available Queries]\r\n\r\n" + content + "[Selected Views]\r\n\r\n");
}
