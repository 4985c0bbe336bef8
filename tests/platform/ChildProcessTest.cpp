#include "platform/ChildProcess.h"

#include "platform/ProcessPrivacy.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace morvane::platform {
namespace {

std::string ReadAll(ChildProcess& child)
{
    std::string output;
    std::array<char, 7> buffer{}; // small on purpose: output spans many reads
    for (;;) {
        const auto read = child.Read(buffer);
        if (read.status != ChildProcess::ReadStatus::Data) {
            EXPECT_EQ(read.status, ChildProcess::ReadStatus::EndOfOutput);
            return output;
        }
        output.append(buffer.data(), read.count);
    }
}

TEST(ChildProcess, MergesOutputAndErrorsInTheOrderWritten)
{
    ChildProcess child("echo one; echo two >&2; echo three", "");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(ReadAll(child), "one\ntwo\nthree\n");
}

// How a batch file ended is what the night reports of it, never "ok" by default;
// and a program that keeps its own memory out of core dumps does not take that from
// what it starts.
TEST(ChildProcess, TellsHowTheCommandEnded)
{
    const struct {
        const char* command;
        std::optional<int> exitCode;
        int signal;
    } cases[] = {
        {"exit 0", 0, 0},
        {"echo x; exit 3", 3, 0},
        {"kill -TERM $$", 128 + 15, 15},
        {"no-such-command-here", 127, 0},
        {"exec >/dev/null 2>&1; sleep 5", std::nullopt, 0}, // its output ended, it runs on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ChildProcess child(c.command, "");
        ReadAll(child);
        const std::optional<ChildProcess::Ending> ending = child.WaitForEnd(std::chrono::milliseconds(300));
        ASSERT_EQ(ending.has_value(), c.exitCode.has_value());
        if (ending) {
            EXPECT_EQ(ending->exitCode, *c.exitCode);
            EXPECT_EQ(ending->signal, c.signal);
        }
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        KeepMemoryPrivate();
        ChildProcess child("exit 0", "");
        ReadAll(child);
        const auto ending = child.WaitForEnd(std::chrono::seconds(5));
        ::_exit(::prctl(PR_GET_DUMPABLE) == 0 && ending && ending->exitCode == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildProcess, RunsInTheWorkingFolderAndSeesItsInputClosed)
{
    test::TemporaryFolder folder;
    // cat would wait for ever on an open input.
    ChildProcess child("pwd; cat; echo done", folder.Path());
    EXPECT_EQ(ReadAll(child), folder.Path() + "\ndone\n");
}

TEST(ChildProcess, AMissingWorkingFolderStartsNothingAndGivesNoOutput)
{
    ChildProcess child("echo never", "/nonexistent/morvane/folder");
    EXPECT_FALSE(child.Started());
    EXPECT_EQ(ReadAll(child), "");
}

} // namespace
} // namespace morvane::platform
