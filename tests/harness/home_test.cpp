// The suite runs in a home folder of its own (tests/CMakeLists.txt), so what
// the programs and the libraries under them write there (the settings store,
// Qt's file-dialog settings) or read (~/.my.cnf) never meets the user's.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(TestHome, TheSuiteRunsInAHomeOfItsOwn)
{
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(home, nullptr) << "run the tests through ctest, which gives them a home of their own";
    ASSERT_NE(config, nullptr) << "run the tests through ctest, which gives them a home of their own";
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    namespace fs = std::filesystem;
    EXPECT_NE(fs::weakly_canonical(home), fs::weakly_canonical(user->pw_dir))
        << "run the tests through ctest, which gives them a home of their own";
    EXPECT_EQ(fs::path(config), fs::path(home) / ".config");
    EXPECT_TRUE(fs::is_directory(config)) << config;
}
