#pragma once
// The folders a cycle moves files in, the database's and the rename path's, held
// from the start of the cycle on (see platform/HeldFolder.h). A file of one of them
// is moved, removed or looked for relative to the held folder; a path in any other
// folder by its name, as before.

#include "platform/HeldFolder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

class CycleFolders {
public:
    CycleFolders() = default;
    // Holds the folders of these files as they are now (a folder that cannot be held
    // is left to moves by name; the checks have refused a missing one already).
    explicit CycleFolders(const std::vector<std::string>& files);

    // A move away from where the file was (forward) must find each folder still at its
    // path: a folder renamed and replaced meanwhile stops it, and why says so. A move
    // back puts the file into the folder it was taken from, wherever that is now.
    enum class Direction { Forward, Back };
    bool Move(const std::string& from, const std::string& to, Direction direction, std::string* why = nullptr) const;
    // Removes a file; a missing file is no error. False when a file is still there.
    bool Remove(const std::string& file) const;
    // A file is at that path (in its held folder when it has one).
    bool Exists(const std::string& file) const;

private:
    // The folder as the file's path names it, and that folder held.
    const platform::HeldFolder* HeldFolderOf(const std::string& file) const;

    std::vector<std::pair<std::string, platform::HeldFolder>> held_;
};

} // namespace morvane
