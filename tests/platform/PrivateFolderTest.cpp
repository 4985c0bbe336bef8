#include "platform/PrivateFolder.h"

#include "core/Exception.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;

// A state folder is only as private as the folders above it: one another user could
// rename lets that user put a folder of their own in its place, whatever the last
// folder's own mode says. A sticky folder (/tmp) is fine: others may only remove
// what is theirs there.
TEST(PrivateFolder, AFolderAboveThatAnotherUserCouldChangeIsRefused)
{
    ASSERT_EQ(::geteuid(), 0u) << "another user's folder is made with chown";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const struct {
        const char* name;
        std::function<void(const std::string&)> open;
        bool refused;
    } cases[] = {
        {"closed to others", [](const std::string&) {}, false},
        {"sticky and open to all", [](const std::string& above) { ::chmod(above.c_str(), 01777); }, false},
        {"open to all, not sticky", [](const std::string& above) { ::chmod(above.c_str(), 0777); }, true},
        {"another user's", [&](const std::string& above) { ::chown(above.c_str(), nobody->pw_uid, 0); }, true},
        {"reached through a link to another user's folder",
         [&](const std::string& above) {
             fs::rename(above, above + ".real");
             ::chown((above + ".real").c_str(), nobody->pw_uid, 0);
             fs::create_directory_symlink(above + ".real", above);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder top;
        const std::string above = top.File("above");
        fs::create_directory(above);
        ::chmod(above.c_str(), 0755);
        c.open(above);
        if (c.refused)
            EXPECT_THROW(EnsurePrivateFolder(above + "/state/morvane"), EOSError);
        else
            EXPECT_NO_THROW(EnsurePrivateFolder(above + "/state/morvane"));
    }
}

// Started by a scheduler without HOME, another user's run keeps its state in its own
// home, never in a folder of /tmp anybody could have made first.
TEST(PrivateFolder, WithoutHomeTheStateGoesToTheAccountsOwnHome)
{
    ASSERT_EQ(::geteuid(), 0u) << "the run is another user's";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string expected = std::string(nobody->pw_dir) + "/.local/state/morvane";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("HOME");
        ::unsetenv("XDG_STATE_HOME");
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        try {
            ::_exit(StateRoot() == expected ? 0 : 1);
        } catch (...) { // the child only reports
            ::_exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace morvane::platform
