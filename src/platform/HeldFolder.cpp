/*
 * Keeps a folder open by descriptor and works on entries relative to it, so a later swap of a path
 * component for a link cannot redirect the work. The folder is reached from the root one component
 * at a time without following links, and its device and inode are kept so StillAtItsPath can tell
 * whether the path still leads to the same folder. Names given to the operations must be single
 * entries without a slash.
 */
#include "platform/HeldFolder.h"

#include "core/Exception.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

// The folder at an absolute path, each component opened relative to the one before
// it and none followed if it is a link; -1 with errno set when it cannot.
int OpenFolderWithoutLinks(const std::string& path) noexcept
{
    // Only absolute paths, since the walk starts at the root; O_PATH descriptors allow the lookups
    // and fstat the walk needs.
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 1;
    while (fd >= 0 && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Empty parts from doubled or trailing slashes, and ".", are skipped; ".." is opened like
        // any name and leads to the parent.
        if (part.empty() || part == ".")
            continue;
        const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is kept across close so the caller sees why openat failed.
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

} // namespace

HeldFolder::HeldFolder(const std::string& path) : path_(path)
{
    fd_ = OpenFolderWithoutLinks(path);
    if (fd_ < 0)
        throw EOSError("Dossier introuvable sans suivre de lien: " + path + " (" + std::strerror(errno) + ")", errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        throw EOSError("Dossier illisible: " + path, error);
    }
    device_ = static_cast<unsigned long long>(info.st_dev);
    inode_ = static_cast<unsigned long long>(info.st_ino);
}

// realpath resolves every link as it stands now, and the result is then held as if written without
// links.
HeldFolder HeldFolder::WhereItLeadsNow(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        throw EOSError("Dossier introuvable: " + path + " (" + std::strerror(errno) + ")", errno);
    return HeldFolder(resolved);
}

HeldFolder::~HeldFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The moved-from object gets -1, so its destructor closes nothing.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), device_(other.device_), inode_(other.inode_)
{
    other.fd_ = -1;
}

bool HeldFolder::StillAtItsPath() const noexcept
{
    const int fd = OpenFolderWithoutLinks(path_);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool same = ::fstat(fd, &info) == 0 && static_cast<unsigned long long>(info.st_dev) == device_ &&
                      static_cast<unsigned long long>(info.st_ino) == inode_;
    ::close(fd);
    return same;
}

bool HeldFolder::RenameNoReplace(const std::string& name, const HeldFolder& to, const std::string& newName) const noexcept
{
    if (name.empty() || newName.empty() || name.find('/') != std::string::npos ||
        newName.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    if (::renameat2(fd_, name.c_str(), to.fd_, newName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS is taken as the flag or call being unsupported; any other error, EEXIST
    // included, is returned as is.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link fails on an existing
    // target just the same, and the old name is dropped only once the new one exists.
    if (::linkat(fd_, name.c_str(), to.fd_, newName.c_str(), 0) != 0)
        return false;
    // If unlinking fails, the file stays under both names and false is returned.
    return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

bool HeldFolder::RemoveFile(const std::string& name) const noexcept
{
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool HeldFolder::HoldsFile(const std::string& name) const noexcept
{
    struct stat info {};
    return !name.empty() && name.find('/') == std::string::npos &&
           ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

} // namespace morvane::platform
