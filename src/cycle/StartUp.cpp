#include "cycle/StartUp.h"

#include "core/Exception.h"
#include "core/Component.h"
#include "cycle/BatchCommand.h"
#include "cycle/CycleContext.h"
#include "cycle/CycleDatabaseFile.h"
#include "cycle/CycleExitStatus.h"
#include "cycle/CycleFiles.h"
#include "cycle/CycleJournal.h"
#include "cycle/CycleLock.h"
#include "cycle/CyclePreflight.h"
#include "cycle/DatabaseControl.h"
#include "cycle/DatabaseState.h"
#include "session/DatabaseLocation.h"
#include "cycle/SettingsWrite.h"
#include "global/Global_Utils.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFolder.h"
#include "platform/RegistryStore.h"
#include "logger/LogFileTrust.h"
#include "logger/uApplicationLogger.h"
#include "session/JobSettings.h"
#include "session/ProgramLog.h"
#include "fib/IB_ServicesProperties.h"
#include "fib/pFIBDatabase.h"
#include "fib/pFIBProps.h"

#include <chrono>
#include <thread>

namespace morvane {

std::optional<StartUpRefusal> RootRunRefusal(const std::string& profilePath, const ProfileDatabase* profile,
                                             bool unattended)
{
    if (!platform::RunningAsRoot())
        return std::nullopt;
    const auto refusal = [](const std::string& file, const std::string& reason) {
        return StartUpRefusal{ExitPreflightRefused,
                              "Lancé par root, le programme refuse " + file + ": " + reason +
                                  ". Un fichier qu'un autre utilisateur peut changer déciderait de ce que root "
                                  "renomme et exécute: rendez-le à root seul (chown root, chmod go-w), lui et "
                                  "ses dossiers"};
    };
    // The program itself, and the registry export read when the job settings are absent.
    std::vector<std::string> files{ProgramFileName(), ProgramFolder() + "AppLogger.xml", JobSettingsFileName(),
                                   profilePath, platform::RegistryFileLocation()};
    for (const std::string& file : files)
        if (const std::optional<std::string> reason = platform::ChangeableByOthersThanRoot(file))
            return refusal(file, *reason);
    // The password is read from it: the night is not the run that leaves it open.
    if (unattended && !profilePath.empty() && platform::ReadableByGroupOrOthers(profilePath))
        return StartUpRefusal{ExitPreflightRefused,
                              "Lancé par root, le programme refuse " + profilePath +
                                  ": il contient le mot de passe de la base et d'autres utilisateurs peuvent le "
                                  "lire. Fermez-le: chmod 600 " + profilePath};
    if (profile == nullptr)
        return std::nullopt;
    // A batch file is checked where the run will look for it, there or not yet:
    // nobody but root may be able to put one there between this check and its turn.
    bool sectionFound = false;
    const TJobSettings settings = JobSettingsOfDatabase(profile->dbFile, sectionFound);
    for (const std::string* batch :
         {&settings.batchFileBeforeBackup, &settings.batchFileAfterBackup, &settings.batchFileAfterRestore}) {
        if (batch->empty())
            continue;
        const BatchCommand command = ResolveBatchCommand(*batch, ProgramFolder());
        if (command.file.empty())
            return refusal(*batch, "sa commande n'est connue qu'une fois lancée (une expansion du shell, des "
                                   "guillemets non fermés), root ne peut la vérifier; écrivez le chemin du fichier");
        if (const std::optional<std::string> reason =
                platform::ChangeableByOthersThanRoot(command.file, platform::MissingFile::CheckWhereItWouldBe))
            return refusal(command.file, *reason);
    }
    return std::nullopt;
}

std::optional<StartUpRefusal> RootLogRefusal()
{
    if (const std::optional<std::string> reason = LogFileOthersCouldReach(AppLogger()))
        return StartUpRefusal{ExitPreflightRefused,
                              "Lancé par root, le programme refuse d'écrire le journal " + *reason +
                                  ". Un autre utilisateur pourrait le lire, le remplacer ou le faire écrire "
                                  "ailleurs: placez-le dans un dossier de root seul (FileName dans AppLogger.xml)"};
    return std::nullopt;
}

std::optional<StartUpRefusal> PrepareDatabaseAtStartUp(const ProfileDatabase& profile, bool unattended,
                                                       const std::function<void(const std::string&)>& log)
{
    // Said before the window attaches anything in a form the client would refuse.
    if (std::optional<std::string> refusal = ConnectionFormPreflightRefusal(profile.dbFile))
        return StartUpRefusal{ExitPreflightRefused, std::move(*refusal)};
    const DatabaseLocation location = SplitDatabaseLocation(profile.dbFile);
    if (location.path.empty())
        return std::nullopt;
    // The lock and the journal belong to the file the text leads to: a link followed,
    // an alias as the server says, or as it said last time when its file is away.
    const std::string database = DatabaseFileAtStartUp(profile).real;
    // Held while the journal is read and acted on, let go when start-up is done.
    std::optional<CycleLockHold> lock;
    std::string ownJournal;
    try {
        CycleLockAttempt attempt = TryHoldCycleLock(database);
        if (!attempt.hold) {
            if (unattended)
                return StartUpRefusal{ExitAlreadyRunning, CycleLockRefusal(database, attempt.holder)};
            // A journal on disk is that cycle's own, still being written: only the
            // window opens, and its buttons wait for that cycle's end.
            ProgramLog("Un cycle Morvane d'un autre processus travaille sur la base " + database + " (" +
                           attempt.holder + "): la fenêtre s'ouvre sans toucher à son journal",
                       5);
            return std::nullopt;
        }
        lock = std::move(attempt.hold);
        ownJournal = CycleJournalPath(database);
    } catch (const Exception& error) {
        // State folders that cannot be trusted: nothing is read from them or done.
        return StartUpRefusal{ExitStartUpError, error.Message()};
    }

    const auto withControl = [&](const std::string& databasePath,
                                 const std::function<void(TDatabaseControl&, const std::string&)>& request) {
        TComponent root;
        root.SetName("FormMorvane");
        auto& config = root.CreateOwned<fib::TpFIBConfigService>();
        config.SetName("ConfigService1");
        config.SetLoginPrompt(false);
        auto& statistics = root.CreateOwned<fib::TpFIBStatisticalService>();
        statistics.SetName("FIBStatisticalService");
        statistics.SetLoginPrompt(false);
        statistics.Options = fib::TStatOptions{fib::TStatOption::HeaderPages};
        TDatabaseControl control(config, statistics,
                                 ServiceUserParams(profile.credentials.user, profile.credentials.password), {}, 3);
        request(control, JoinDatabaseLocation(location, databasePath));
    };
    const auto bringOnline = [&](const std::string& databasePath) {
        withControl(databasePath, [](TDatabaseControl& control, const std::string& connection) {
            control.BringOnline(connection);
            const std::string attributes = control.Attributes(connection);
            if (AttributesSayShutDown(attributes))
                throw Exception("Attributes " + attributes);
        });
    };
    // Readers may be attached again already: they are cut for the switch back.
    const auto putReadWriteBack = [&](const std::string& databasePath) {
        withControl(databasePath, [](TDatabaseControl& control, const std::string& connection) {
            StateRequests requests;
            requests.attributes = [&] { return control.Attributes(connection); };
            requests.shutdown = [&](fib::TShutdownMode mode) {
                control.Shutdown(connection, mode, fib::TShutdownWait::Force, 0);
            };
            requests.online = [&](fib::TShutdownMode mode) { control.BringOnlineFromShutdown(connection, mode); };
            requests.access = [&](bool readOnly) { control.SetReadOnly(connection, readOnly); };
            requests.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
            const StateOutcome outcome = DriveDatabaseState(requests, DatabaseState{});
            if (!outcome.reached)
                throw Exception("Attributes " + outcome.attributes +
                                (outcome.lastError.empty() ? std::string() : ": " + outcome.lastError));
        });
    };
    // The database's own journal first, then those earlier versions left where
    // another user could have written them: acted on only when they are the run's
    // own and name only this database's paths, as its job settings make them.
    bool sectionFound = false;
    const ExpectedJournalPaths ownPaths{
        location.path, JobSettingsOfDatabase(profile.dbFile, sectionFound, database).renamePath,
        location.path + NewDatabaseSuffix};
    std::vector<std::pair<std::string, const ExpectedJournalPaths*>> journals{{ownJournal, nullptr}};
    for (const std::string& legacy : LegacyCycleJournalPaths(location.path))
        journals.emplace_back(legacy, &ownPaths);
    for (const auto& [journal, expected] : journals) {
        std::optional<std::string> unresolved;
        try {
            unresolved = ResolveLeftJournal(journal, log, bringOnline, expected, putReadWriteBack,
                                            [](const std::string& line) { ProgramLog(line, 5); });
        } catch (const Exception& error) {
            // A journal that cannot be read is left for the administrator, never guessed at.
            unresolved = error.Message();
        }
        if (unresolved)
            return StartUpRefusal{ExitStartUpError, *unresolved};
    }
    return std::nullopt;
}

} // namespace morvane
