#include "platform/HeldFolder.h"

#include "core/Exception.h"
#include "support/FileText.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;

// A folder renamed and replaced by a link while it is held: the held folder knows it
// is no longer at its path, and what is moved in it lands in the folder itself.
TEST(HeldFolder, MovesLandInTheFolderHeldWhateverIsAtItsNameNow)
{
    test::TemporaryFolder top;
    const std::string data = top.File("data"), elsewhere = top.File("elsewhere");
    fs::create_directory(data);
    fs::create_directory(elsewhere);
    test::WriteFileText(data + "/BD.FDB", "base");
    const HeldFolder held(data);
    EXPECT_TRUE(held.StillAtItsPath());
    EXPECT_TRUE(held.HoldsFile("BD.FDB"));

    fs::rename(data, top.File("data.moved"));
    fs::create_directory_symlink(elsewhere, data);
    EXPECT_FALSE(held.StillAtItsPath());
    EXPECT_TRUE(held.RenameNoReplace("BD.FDB", held, "BD.FIB.BKP"));
    EXPECT_TRUE(fs::exists(top.File("data.moved/BD.FIB.BKP")));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Never over a file that is there, never a name with a folder in it.
    test::WriteFileText(top.File("data.moved/other"), "x");
    EXPECT_FALSE(held.RenameNoReplace("BD.FIB.BKP", held, "other"));
    EXPECT_FALSE(held.RenameNoReplace("BD.FIB.BKP", held, "../escape"));
    EXPECT_EQ(test::ReadFileText(top.File("data.moved/other")), "x");
    EXPECT_TRUE(held.RemoveFile("other"));
    EXPECT_TRUE(held.RemoveFile("other")) << "a missing file is no error";

    // A path that goes through a link is not held as written; where it leads, once.
    EXPECT_THROW(HeldFolder{data}, EOSError);
    EXPECT_EQ(HeldFolder::WhereItLeadsNow(data).Path(), fs::canonical(elsewhere).string());
}

} // namespace
} // namespace morvane::platform
