/*
 * Gives each database its own folder name: the file name of its real path, made plain, plus a
 * 16-digit hex key of that whole path. That name places a state folder and a runtime folder under
 * their roots, and an alias text gets a file of the same form in the state root's "names" folder.
 * Each folder is created and checked again at every call.
 */
#include "cycle/CycleState.h"

#include "core/Format.h"
#include "platform/FileLock.h"
#include "platform/PrivateFolder.h"

#include <cstdint>

namespace morvane {

std::uint64_t PathKey(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        // The xor comes before the multiply, as FNV-1a needs; swapping them changes every key, so
        // existing folders would no longer be found.
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

namespace {

// A file name as a folder name: what is not a plain character becomes "_".
std::string PlainName(const std::string& name)
{
    std::string plain;
    // Only the first 64 bytes are kept; the key suffix still tells longer names apart. For
    // example, "my db.fdb" gives "my_db.fdb".
    for (const unsigned char c : name.substr(0, 64))
        plain += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
                     ? static_cast<char>(c)
                     : '_';
    return plain;
}

std::string PrivateFolderNamed(const std::string& root, const std::string& stateName)
{
    // The root is checked before the child is created inside it.
    platform::EnsurePrivateFolder(root);
    const std::string folder = root + "/" + stateName;
    platform::EnsurePrivateFolder(folder);
    return folder;
}

} // namespace

std::string DatabaseStateName(const std::string& databasePath)
{
    // The link is followed before both the name and the key are taken, so two spellings of one
    // file give one folder.
    const std::string real = platform::FollowedFilePath(databasePath);
    const std::size_t slash = real.find_last_of('/');
    return PlainName(slash == std::string::npos ? real : real.substr(slash + 1)) +
           FormatText("-%016llx", static_cast<unsigned long long>(PathKey(real)));
}

std::string CycleStateFolder(const std::string& databasePath)
{
    return CycleStateFolderNamed(DatabaseStateName(databasePath));
}

std::string CycleStateFolderNamed(const std::string& stateName)
{
    return PrivateFolderNamed(platform::StateRoot(), stateName);
}

std::string CycleRuntimeFolder(const std::string& databasePath)
{
    return PrivateFolderNamed(platform::RuntimeRoot(), DatabaseStateName(databasePath));
}

std::string RememberedDatabaseFilePath(const std::string& dbFileText)
{
    const std::string root = platform::StateRoot();
    platform::EnsurePrivateFolder(root);
    const std::string folder = root + "/names";
    platform::EnsurePrivateFolder(folder);
    // The key is taken from the text as typed, since an alias names no path that could be
    // followed.
    return folder + "/" + PlainName(dbFileText) +
           FormatText("-%016llx", static_cast<unsigned long long>(PathKey(dbFileText)));
}

} // namespace morvane
