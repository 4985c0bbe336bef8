/*
 * Finds the account the local Firebird server runs as and asks, as that account, whether it may
 * write a folder. LocalServerUser first scans /proc for a process whose command name is "firebird"
 * and takes the owner of its /proc entry, else looks up the account named "firebird"; UserOf turns
 * either passwd entry into a ServerUser with its supplementary groups. FolderWritableAs puts the
 * question to a forked child that takes that identity, so the calling process keeps its own.
 */
#include "platform/ServerUser.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

std::optional<ServerUser> UserOf(const passwd* entry)
{
    if (entry == nullptr)
        return std::nullopt;
    ServerUser user{entry->pw_name, entry->pw_uid, entry->pw_gid, {}};
    // getgrouplist fills at most 64 groups; when the user has more it returns a negative value and
    // sets count to the number needed, so the vector is grown to that size and asked again.
    int count = 64;
    user.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &count) < 0) {
        user.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &count);
    }
    // The vector is cut to the number of groups filled; max keeps a negative count from turning
    // into a huge size.
    user.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return user;
}

// The owner of the first process whose program is the server's.
std::optional<uid_t> RunningServerOwner()
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return std::nullopt;
    std::optional<uid_t> owner;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only the numeric entries of /proc are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string name;
        // A process that ended after readdir leaves name empty and is skipped.
        std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
        struct stat info {};
        // The owner of /proc/<pid> is the process's user.
        if (name == "firebird" && ::stat(("/proc/" + pid).c_str(), &info) == 0) {
            owner = info.st_uid;
            break;
        }
    }
    ::closedir(proc);
    return owner;
}

} // namespace

std::optional<ServerUser> LocalServerUser()
{
    if (const std::optional<uid_t> owner = RunningServerOwner())
        return UserOf(::getpwuid(*owner));
    return UserOf(::getpwnam("firebird"));
}

bool FolderWritableAs(const ServerUser& user, const std::string& folder) noexcept
{
    // Only what is safe between fork and _exit in a process with threads: system calls.
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Groups and gid are changed before the uid: once the uid is dropped, the child may no
        // longer change them.
        const bool asUser = ::setgroups(user.groups.size(), user.groups.data()) == 0 &&
                            ::setresgid(user.gid, user.gid, user.gid) == 0 &&
                            ::setresuid(user.uid, user.uid, user.uid) == 0;
        ::_exit(asUser && ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child killed by a signal, or one whose change of identity failed, counts as not writable.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace morvane::platform
