/*
 * File helpers over POSIX calls: durable whole-file writes, path checks, syncs and a private
 * temporary file. A durable write goes through a TemporaryFile beside the target: the text is
 * written in full, group and mode are set, the file is synced, closed and renamed over the target,
 * and the containing folder is synced so the rename itself survives a crash. Write failures raise
 * EOSError carrying the errno.
 */
#include "platform/DurableFile.h"

#include "core/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace morvane::platform {

namespace {

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int code)
{
    throw EOSError(what + " " + path + " : " + std::strerror(code), code);
}

// umask can only be read by replacing it: the mask is swapped for 0 and the old one put back at
// once, so 022 is returned and left in place.
mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The temporary file of a durable write: closed, and removed unless it was renamed.
class TemporaryFile {
public:
    // mkostemp replaces the six X with a unique suffix and creates the file exclusively, in the
    // target's own folder, so the later rename stays within one file system.
    explicit TemporaryFile(const std::string& target) : path_(target + ".XXXXXX")
    {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            RaiseFileError("Impossible de créer le fichier", path_, errno);
    }
    // Runs on every exit, exceptions included: the descriptor is closed unless CommitAs already
    // did, and the temporary is unlinked unless the rename succeeded, so the target is left
    // untouched.
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renamed_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // write may take only part of the text, so the loop resumes at the offset reached; a call
    // interrupted before writing anything is retried.
    void Write(const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                RaiseFileError("Impossible d'écrire le fichier", path_, errno);
            done += static_cast<std::size_t>(n);
        }
    }

    // Group and mode are set while the file still has its temporary name, and fsync makes the data
    // durable before the rename exposes it under the target name. Passing -1 as the user leaves
    // the owner unchanged.
    void CommitAs(const std::string& target, mode_t mode, std::optional<gid_t> group = std::nullopt)
    {
        if (group && ::fchown(fd_, static_cast<uid_t>(-1), *group) != 0)
            RaiseFileError("Impossible de donner le fichier au groupe", path_, errno);
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
            RaiseFileError("Impossible d'écrire le fichier", path_, errno);
        // fd_ is cleared before close, so the destructor never closes it a second time, whether
        // close fails or not.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            RaiseFileError("Impossible d'écrire le fichier", path_, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0)
            RaiseFileError("Impossible de renommer le fichier", path_ + " => " + target, errno);
        renamed_ = true;
    }

private:
    std::string path_;
    int fd_{-1};
    bool renamed_{false};
};

} // namespace

// Text before the last slash: "a/b/c" gives "a/b", "/c" gives "/", a bare name gives "." and
// "a/b/" gives "a/b".
std::string FolderOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// The inner block ends the TemporaryFile before the folder sync, so a throw while writing or
// committing removes the temporary and skips the folder.
void WriteAndSync(const std::string& path, const std::string& text, mode_t mode, std::optional<gid_t> group)
{
    {
        TemporaryFile file(path);
        file.Write(text);
        file.CommitAs(path, mode, group);
    }
    // The rename is only durable once the folder's entry is on disk too.
    const std::string folder = FolderOfPath(path);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        RaiseFileError("Impossible d'ouvrir le dossier", folder, errno);
    const int synced = ::fsync(dir);
    // errno is kept before close, which may change it.
    const int code = errno;
    ::close(dir);
    if (synced != 0)
        RaiseFileError("Impossible d'écrire le dossier", folder, code);
}

} // namespace

// With no mode given, an existing target keeps all its mode bits, set-ID and sticky included; a
// new one gets what a plain create would, e.g. 0666 under umask 022 gives 0644. The owner and
// group of the old file are not carried over.
void WriteFileDurably(const std::string& path, const std::string& text, std::optional<mode_t> mode)
{
    if (!mode) {
        struct stat info {};
        mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : (0666 & ~CurrentUmask());
    }
    WriteAndSync(path, text, *mode, std::nullopt);
}

void WriteFileDurablyForGroup(const std::string& path, const std::string& text, mode_t mode, gid_t group)
{
    WriteAndSync(path, text, mode, group);
}

// getgrnam_r stores the entry's strings in buffer; an unknown name, an empty one or a group too
// large for the buffer all give nothing.
std::optional<gid_t> GroupIdOf(const std::string& name)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (name.empty() || ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

void SyncFolderOf(const std::string& path) noexcept
{
    if (path.empty())
        return;
    const int fd = ::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

namespace {
// A regular file opened for a sync; -1 for anything else. The name may lie in a
// folder another user writes: a FIFO put there must not hold the run in its open,
// nor a link send it elsewhere.
int OpenRegularForSync(const std::string& path) noexcept
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info {};
    // The type is checked on the descriptor, not the name, so an object swapped in after the open
    // cannot pass as a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

void SyncFile(const std::string& path) noexcept
{
    const int fd = OpenRegularForSync(path);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Offset and length 0 ask for write-out of the whole file; unlike SyncFile it returns without
// waiting for the disk.
void StartWriteBack(const std::string& path) noexcept
{
    const int fd = OpenRegularForSync(path);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

// The device lets callers tell whether two folders share a file system; the free space is the
// bytes open to an unprivileged user, f_bavail times f_frsize, e.g. 1000 blocks of 4096 give
// 4096000.
std::optional<FileSystemSpace> FileSystemSpaceOf(const std::string& folder)
{
    struct stat info {};
    struct statvfs space {};
    if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &space) != 0)
        return std::nullopt;
    return FileSystemSpace{static_cast<unsigned long long>(info.st_dev),
                           static_cast<unsigned long long>(space.f_bavail) *
                               static_cast<unsigned long long>(space.f_frsize)};
}

// lstat, so a dangling symbolic link counts as existing; TargetExists follows links and answers
// false for it.
bool PathExists(const std::string& path) noexcept
{
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path) noexcept
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) noexcept
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// No empty-path test here; stat on an empty path fails with ENOENT, so the result is still false.
bool TargetExists(const std::string& path) noexcept
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<unsigned long long> DeviceOf(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<unsigned long long>(info.st_dev);
}

bool SameFile(const std::string& first, const std::string& second) noexcept
{
    struct stat a {};
    struct stat b {};
    return !first.empty() && !second.empty() && ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Adding an entry needs both write and search permission; access tests them with the real, not the
// effective, user and group IDs.
bool FolderWritable(const std::string& folder) noexcept
{
    return IsFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool CanExecute(const std::string& path) noexcept { return ::access(path.c_str(), X_OK) == 0; }

// A missing file and an empty path both count as removed; this is the callable BackgroundRemoval
// builds for a path.
bool RemoveFile(const std::string& path) noexcept
{
    if (path.empty())
        return true;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

PrivateFile::PrivateFile(const std::string& text)
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/morvane-XXXXXX";
    // mkstemp creates the file readable and writable by its owner only.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseFileError("Impossible de créer le fichier", name, errno);
    path_ = name;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A constructor that throws runs no destructor, so the half-written file is closed and
        // unlinked here first.
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(path_.c_str());
            RaiseFileError("Impossible d'écrire le fichier", path_, code);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

PrivateFile::~PrivateFile() { ::unlink(path_.c_str()); }

// lstat here, unlike FileSize: a symbolic link, even to a regular file, gives nothing.
std::optional<FileIdentity> RegularFileIdentity(const std::string& path) noexcept
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

std::optional<FileStamp> RegularFileStamp(const std::string& path) noexcept
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{
        {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)},
        static_cast<unsigned long long>(info.st_size),
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

// Copies owner, group and permission bits only while the file opened at to is still the one whose
// device and inode were checked; otherwise error holds the reason and false is returned.
bool CopyOwnerAndMode(const std::string& from, const std::string& to, const FileIdentity& expected,
                      std::string& error) noexcept
{
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
        error = std::string(from) + " n'est pas un fichier ordinaire";
        return false;
    }
    const int fd = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ELOOP ? to + " est un lien symbolique" : std::string(std::strerror(errno));
        return false;
    }
    struct stat target {};
    bool done = false;
    // All changes go through the open descriptor after the identity check, so renaming to in
    // between cannot redirect them.
    if (::fstat(fd, &target) != 0)
        error = std::strerror(errno);
    else if (!S_ISREG(target.st_mode) || static_cast<unsigned long long>(target.st_dev) != expected.device ||
             static_cast<unsigned long long>(target.st_ino) != expected.inode)
        error = to + " n'est plus le fichier vérifié";
    // The permission bits only: a set-user-ID, set-group-ID or sticky bit on the old
    // file (put there by whoever owns it) is not given to root's copy.
    else if (::fchown(fd, source.st_uid, source.st_gid) != 0 || ::fchmod(fd, source.st_mode & 0777) != 0)
        error = std::strerror(errno);
    else
        done = true;
    ::close(fd);
    return done;
}

std::string OwnerAndModeText(const std::string& path) noexcept
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(info.st_uid),
                  static_cast<unsigned>(info.st_gid), static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

bool ReadableByGroupOrOthers(const std::string& path) noexcept
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::optional<long long> FileSize(const std::string& path) noexcept
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<long long>(info.st_size);
}

// The regular-file check comes before opening, so a FIFO or folder never reaches the stream;
// binary mode keeps line ends as they are.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    if (!IsRegularFile(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return data;
}

} // namespace morvane::platform
