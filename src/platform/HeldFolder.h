#pragma once
// A folder held by descriptor from the moment the checks saw it. The database's
// folder and the rename path's lie where the server's user may rename a folder and
// put a link at its name: a move made by name would then land wherever the link
// leads. A move made relative to the held folder lands in the folder the file was
// taken from, wherever that folder is now, and the run can tell that the name no
// longer leads there.

#include <string>

namespace morvane::platform {

class HeldFolder {
public:
    // Opens the folder at path (absolute, without links: a real path), one component
    // at a time, none followed if it is a link. Raises EOSError when it cannot.
    explicit HeldFolder(const std::string& path);
    // The folder a path leads to now, its links followed this once (realpath).
    static HeldFolder WhereItLeadsNow(const std::string& path);
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&&) = delete;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const std::string& Path() const noexcept { return path_; }
    // True while the path, walked again without following links, still reaches this
    // very folder (device and inode).
    bool StillAtItsPath() const noexcept;

    // Renames name in this folder to newName in folder `to` without ever replacing a
    // file there. False when it fails (errno says why).
    bool RenameNoReplace(const std::string& name, const HeldFolder& to, const std::string& newName) const noexcept;
    // Removes the file name in this folder; a missing file is no error. False when a
    // file is still there.
    bool RemoveFile(const std::string& name) const noexcept;
    // A regular file named name is in this folder (not followed if it is a link).
    bool HoldsFile(const std::string& name) const noexcept;

private:
    std::string path_;
    int fd_{-1};
    unsigned long long device_{0};
    unsigned long long inode_{0};
};

} // namespace morvane::platform
