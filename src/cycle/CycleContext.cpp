/*
 * Builds every path a cycle uses from its request, its backup file name and the database file the
 * DB File text resolves to, and opens the cycle's journal only when a step first asks for it. Each
 * connection string joins the DB File text's server part with one of these files, so all three
 * keep the text's own form. The constructor depends on member declaration order: request is moved
 * in first, paths is derived from it, and folders, stateName and backupSource then read paths.
 */
#include "cycle/CycleContext.h"

#include "cycle/CycleFiles.h"
#include "cycle/CycleState.h"
#include "session/DatabaseLocation.h"

namespace morvane {

CyclePaths CyclePathsOf(const CycleRequest& request, const std::string& backupFileName, const DatabaseFile& file)
{
    const DatabaseLocation location = SplitDatabaseLocation(request.dbFile);
    CyclePaths paths;
    paths.server = location.server;
    paths.named = file.named;
    paths.database = file.real;
    paths.rename = request.renamePath;
    paths.previous = PreviousCopyPath(request.renamePath);
    // The restore's target sits beside the database under a suffixed name: a real file
    // "/data/BD.FDB" gives "/data/BD.FDB_Morvane".
    paths.newDatabase = file.real + NewDatabaseSuffix;
    paths.backup = BackupFilePath(request.backupFolder, backupFileName);
    paths.backupName = backupFileName;
    paths.databaseConnection = JoinDatabaseLocation(location, paths.database);
    paths.movedConnection = JoinDatabaseLocation(location, paths.rename);
    paths.newConnection = JoinDatabaseLocation(location, paths.newDatabase);
    return paths;
}

std::string DatabaseNameText(const CyclePaths& paths) { return DatabaseNameText(paths.named, paths.database); }

CycleContext::CycleContext(CycleRequest cycleRequest, const std::string& backupFileName, const DatabaseFile& file)
    : request(std::move(cycleRequest)), paths(CyclePathsOf(request, backupFileName, file)),
      folders({paths.database, paths.rename, paths.backup}), stateName(DatabaseStateName(paths.database)),
      backupSource(paths.databaseConnection)
{
}

TCycleJournal& CycleContext::Journal()
{
    // The journal is created here on first use, with this cycle's three paths, so no journal file
    // exists until a step records something; HasJournal tells whether this has happened.
    if (!journal_)
        journal_ = std::make_unique<TCycleJournal>(StateFolder() + "/journal", paths.database, paths.rename,
                                                   paths.newDatabase);
    return *journal_;
}

} // namespace morvane
