/*
 * Checks the platform file layer on a POSIX system. split_full_path makes a path absolute against
 * the current directory, resolves "." and "..", and splits it into an empty drive, a directory
 * ending in "/", a name and the last extension; join_path puts those parts back together.
 * replace_file is checked for four things: it swaps the content whole with no leftover temporary,
 * it keeps an existing file's mode or takes a given one, it writes through a symbolic link, and it
 * reports failures through last_error. The permission checks run in a child process that has
 * dropped root, because root ignores permission bits. The last test checks that names holding
 * bytes that are no character are shown as \xHH and read back to the same bytes.
 */
#include "platform/files/pl_files.hpp"
#include "platform/files/pl_fname.hpp"
#include "platform/syserr/pl_syserr.hpp"
#include "child.hpp"
#include "test_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(PlFiles, SplitFullPathMakesAbsoluteAndSplits)
{
    // Relative paths are made absolute against the current directory, so "rel/x.log" is expected
    // to give dir cwd + "/rel/".
    const std::string cwd = fs::current_path().string();
    struct {
        // ext is only the part from the last dot, so "x.tar.gz" gives name "x.tar" and ext ".gz";
        // a path ending in "/" gives an empty name and an empty ext.
        std::string path, dir, name, ext;
    } cases[] = {
        {"/a/b/x.log", "/a/b/", "x", ".log"},
        {"/a/./b/../x.tar.gz", "/a/", "x.tar", ".gz"},
        {"/x", "/", "x", ""},
        {"/a/b/", "/a/b/", "", ""},
        {"rel/x.log", cwd + "/rel/", "x", ".log"},
        {"x.log", cwd + "/", "x", ".log"},
    };
    for (const auto& c : cases) {
        platform::path_parts parts;
        ASSERT_TRUE(platform::split_full_path(c.path, parts)) << c.path;
        // The drive part comes back empty for every path here.
        EXPECT_EQ(parts.drive, "") << c.path;
        EXPECT_EQ(parts.dir, c.dir) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.ext, c.ext) << c.path;
    }
}

TEST(PlFiles, LongPathsSplitAndJoinWhole)
{
    // With parts of 300, 250 and 400 characters, the whole path is 957 characters long; this
    // checks that no part is cut at a fixed length when splitting or joining.
    const std::string folder = "/" + std::string(300, 'd') + "/" + std::string(250, 'e') + "/";
    platform::path_parts parts;
    ASSERT_TRUE(platform::split_full_path(folder + std::string(400, 'n') + ".ext", parts));
    EXPECT_EQ(parts.dir, folder);
    EXPECT_EQ(parts.name.size(), 400u);
    EXPECT_EQ(platform::join_path(parts), folder + std::string(400, 'n') + ".ext");
}

TEST(PlFiles, JoinPathSuppliesSeparatorAndDot)
{
    // The parts are {drive, dir, name, ext}. The second case shows that a dir without a trailing
    // "/" and an ext without a "." both get them added, and the third that an empty ext adds no
    // dot.
    EXPECT_EQ(platform::join_path({"", "/a/b/", "x", ".log"}), "/a/b/x.log");
    EXPECT_EQ(platform::join_path({"", "/a/b", "x", "log"}), "/a/b/x.log");
    EXPECT_EQ(platform::join_path({"", "/a/", "x", ""}), "/a/x");
}

TEST(PlFiles, ReplaceFileWritesWholeContentAndLeavesNoTemporary)
{
    test_dir dir;
    const std::string file = dir.file("p.rvl");
    ASSERT_TRUE(platform::replace_file(file, "first"));
    ASSERT_TRUE(platform::replace_file(file, "second, longer"));
    EXPECT_EQ(test_dir::read(file), "second, longer");
    // Exactly one entry in the folder means no temporary file was left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PlFiles, ReplaceFileModes)
{
    test_dir dir;
    const std::string forced = dir.file("secret");
    ASSERT_TRUE(platform::replace_file(forced, "x", 0600));
    EXPECT_EQ(fs::status(forced).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const std::string kept = dir.file("kept");
    test_dir::write(kept, "old");
    fs::permissions(kept, fs::perms(0640));
    // Given no mode, replacing an existing file keeps that file's 0640 instead of applying a
    // default.
    ASSERT_TRUE(platform::replace_file(kept, "new"));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));
}

TEST(PlFiles, ReplaceFileKeepsASymbolicLink)
{
    test_dir dir;
    const std::string real = dir.file("real.rvl");
    const std::string link = dir.file("link.rvl");
    test_dir::write(real, "old");
    fs::create_symlink(real, link);
    // Replacing through the link writes the target's content and leaves the link a link, not a
    // regular file in its place.
    ASSERT_TRUE(platform::replace_file(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test_dir::read(real), "new");
}

TEST(PlFiles, ReplaceFileReportsAFullDeviceAndAMissingFolder)
{
    // last_error is cleared first, so the ENOSPC checked next can only come from this call.
    platform::set_last_error(0);
    // /dev/full opens, but every write to it fails with ENOSPC.
    EXPECT_FALSE(platform::replace_file("/dev/full", "any content"));
    EXPECT_EQ(platform::last_error(), static_cast<uint32_t>(ENOSPC));

    test_dir dir;
    // The parent folder "missing" does not exist, so creating the file fails with ENOENT.
    EXPECT_FALSE(platform::replace_file(dir.file("missing/x"), "x"));
    EXPECT_EQ(platform::last_error(), static_cast<uint32_t>(ENOENT));
}

TEST(PlFiles, StatusAndAccessFollowPermissionsForAPlainUser)
{
    test_dir dir;
    // 0755 on the test folder lets the unprivileged child reach the files; check 4 relies on it.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string locked = dir.file("locked.txt");
    const std::string open = dir.file("open.txt");
    const std::string closed_dir = dir.file("closed");
    test_dir::write(locked, "x");
    test_dir::write(open, "x");
    fs::permissions(locked, fs::perms(0444));
    fs::permissions(open, fs::perms(0666));
    fs::create_directory(closed_dir);
    // A 0555 folder can be entered but not written, so for a plain user W_OK is false and X_OK is
    // true (check 3).
    fs::permissions(closed_dir, fs::perms(0555));

    // As root, permission bits bind nobody; the checks run as a plain user.
    const int failed = run_in_child([&] {
        // Each failing check returns its own code (1 to 4) so the parent's EXPECT shows which one
        // failed; 10 means root could not be dropped.
        if (!drop_root())
            return 10;
        platform::file_status st;
        // read_only follows the missing write bits, so the 0444 file is read-only and is not a
        // directory.
        if (!platform::get_file_status(locked, st) || !st.read_only || st.directory)
            return 1;
        if (!platform::get_file_status(open, st) || st.read_only)
            return 2;
        if (platform::has_access(closed_dir, W_OK) || !platform::has_access(closed_dir, X_OK))
            return 3;
        if (!platform::has_access(dir.path().string(), X_OK))
            return 4;
        return 0;
    });
    EXPECT_EQ(failed, 0);

    // A file without any write bit is read-only for root too, as the
    // platform's read-only attribute binds every user.
    platform::file_status st;
    ASSERT_TRUE(platform::get_file_status(locked, st));
    EXPECT_TRUE(st.read_only);
    EXPECT_FALSE(platform::get_file_status(dir.file("missing"), st));
}

// A name shows each byte of no character as \xHH, and the text shown (or
// typed so) gives back the name's bytes; a backslash that would read as
// such a byte is shown as one too.
TEST(PlFileNames, ShownNamesGiveBackTheirBytes)
{
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"d\xFCmp.xls", "d\\xFCmp.xls"},
        {"caf\xC3\xA9.csv", "caf\xC3\xA9.csv"},   // UTF-8 stays as it is
        {"a\\xE9.txt", "a\\x5CxE9.txt"},           // a real backslash before "xE9"
        {"a\\x41\\b.txt", "a\\x41\\b.txt"},        // no byte of no character: as it is
        {"\xFF", "\\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The round trip goes bytes to wide name, wide name to shown text, then shown text back to
        // a wide name and to bytes; it must give back the exact original bytes.
        const std::wstring name = platform::file_name_to_wide(c.bytes);
        EXPECT_EQ(platform::shown_name(name), c.shown);
        EXPECT_EQ(platform::file_name_bytes(platform::name_from_shown(platform::file_name_to_wide(c.shown))),
                  c.bytes);
    }
    // Typed in lower case, or as the UTF-8 bytes of a character.
    EXPECT_EQ(platform::file_name_bytes(platform::name_from_shown(L"d\\xfcmp")), "d\xFCmp");
    // Escapes typed as "\xC3\xA9" are taken as UTF-8 and decode to the single character é, not to
    // two raw bytes.
    EXPECT_EQ(platform::name_from_shown(L"caf\\xC3\\xA9"), L"caf\u00e9");
    // Over a message whose name is held as its bytes.
    EXPECT_EQ(platform::shown_text("Could not find file 'd\xFCmp.xls'."), "Could not find file 'd\\xFCmp.xls'.");
}
