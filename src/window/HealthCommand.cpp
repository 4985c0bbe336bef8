/*
 * Reads a database's health in two places: the --health command and the check before a night's
 * rebuild. Both take the profile's database, read the tables and thresholds from its job settings,
 * measure the transaction gap and back versions, and turn them into rebuild advice.
 * RunHealthCommand resolves the profile and refuses to go on when root checks fail. It then prints
 * the report and advice, logs one summary line and sets the exit status from the advice.
 * HealthyNightStatus returns a status only when automatic checking is on and no rebuild is needed.
 */
#include "window/HealthCommand.h"

#include "core/Text.h"
#include "cycle/CycleExitStatus.h"
#include "cycle/SettingsWrite.h"
#include "cycle/StartUp.h"
#include "database/Global_FIB.h"
#include "global/Global_Utils.h"
#include "logger/uLogTextFile.h"
#include "session/HealthAdvice.h"
#include "session/HealthReading.h"
#include "session/HealthSettings.h"
#include "session/JobSettings.h"
#include "session/ProfileDatabase.h"
#include "session/ProgramLog.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace morvane {

namespace {

// The measured figures, paired with the advice derived from them.
struct HealthReading {
    DatabaseHealth health;
    HealthAdvice advice;
};

// The job settings of the profile's database, the figures and the advice. Raises
// what the settings or the server raise.
HealthReading ReadHealth(const ProfileDatabase& profile)
{
    bool sectionFound = false;
    const HealthSettings settings = HealthSettingsOf(JobSettingsOfDatabase(profile.dbFile, sectionFound));
    HealthReading reading;
    reading.health = ReadDatabaseHealth(ServiceUserParams(profile.credentials.user, profile.credentials.password),
                                        profile.dbFile, settings.tables);
    // The advice is derived from the figures just read and the settings' thresholds.
    reading.advice = AdviseRebuild(reading.health, settings.thresholds);
    return reading;
}

std::string LogLine(const ProfileDatabase& profile, const HealthReading& reading)
{
    // The gap can be absent and is then written as "?". With a gap of 1500 the line reads "écart
    // de transactions 1500".
    const std::optional<std::int64_t> gap = reading.health.TransactionGap();
    std::string line = "Santé de la base " + profile.dbFile + " : écart de transactions " +
                       (gap ? std::to_string(*gap) : std::string("?"));
    // Back versions are reported only when the tables were actually read.
    if (reading.health.tablesRead)
        line += ", " + std::to_string(reading.health.BackVersions()) + " versions anciennes";
    line += reading.advice.rebuild ? " ; reconstruction conseillée : " : " ; aucune reconstruction nécessaire";
    // The first reason follows the separator text directly, and later ones are joined with " ; ".
    // Reasons A and B give "…conseillée : A ; B".
    for (std::size_t i = 0; i < reading.advice.reasons.size(); ++i)
        line += (i == 0 ? "" : " ; ") + reading.advice.reasons[i];
    return line;
}

} // namespace

bool HealthRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view word(argv[i]);
        // Only the part before '=' is compared, so "--health" and "--health=x" both match. argv[0]
        // is never looked at.
        if (SameText(word.substr(0, word.find('=')), "--health"))
            return true;
    }
    return false;
}

int RunHealthCommand()
{
    // The night's log stays as it is: lines are added to it, nothing else.
    KeepLogFilesAsTheyAre();
    std::string profileName;
    GetParamValue("DATABASEINI", profileName);
    std::string profilePath;
    try {
        // Resolving the path can raise an error. Its message is printed and the start-up exit
        // status returned.
        profilePath = GlobalFIB().ConnectionProfilePath(profileName);
    } catch (const std::exception& error) {
        WriteConsoleLine(stderr, error.what());
        return ExitStartUpError;
    }
    // As root, a file someone else could change decides nothing, not even where the log goes.
    std::optional<StartUpRefusal> untrusted = RootRunRefusal(profilePath, nullptr, true);
    if (!untrusted)
        untrusted = RootLogRefusal();
    if (untrusted) {
        WriteConsoleLine(stderr, untrusted->message);
        return untrusted->exitStatus;
    }
    const std::optional<ProfileDatabase> profile = ReadProfileDatabase(profileName);
    if (!profile) {
        WriteConsoleLine(stderr, "Profil de connexion illisible : " + profilePath);
        return ExitStartUpError;
    }
    if (const std::optional<StartUpRefusal> refusal = RootRunRefusal(profilePath, &*profile, true)) {
        WriteConsoleLine(stderr, refusal->message);
        return refusal->exitStatus;
    }
    HealthReading reading;
    try {
        // Any failure of the settings or the server ends with the start-up status. It is also
        // logged at level 1.
        reading = ReadHealth(*profile);
    } catch (const std::exception& error) {
        const std::string message = "Santé de la base " + profile->dbFile + " non lue : " + error.what();
        WriteConsoleLine(stderr, message);
        ProgramLogQuietly(message, 1);
        return ExitStartUpError;
    }
    // The whole report is built first and written with a single fputs.
    std::string text = ConsoleLine("Base :\t\t\t\t" + profile->dbFile) + "\n";
    for (const std::string& line : HealthReportLines(reading.health))
        text += ConsoleLine(line) + "\n";
    for (const std::string& line : AdviceLines(reading.advice))
        text += ConsoleLine(line) + "\n";
    std::fputs(text.c_str(), stdout);
    ProgramLogQuietly(LogLine(*profile, reading), 100);
    // A failed flush, such as a closed output, turns the result into an error status even though
    // the report was produced.
    if (std::fflush(stdout) != 0)
        return ExitStartUpError;
    // The exit status tells the caller whether a rebuild is advisable.
    return reading.advice.rebuild ? ExitRebuildAdvisable : 0;
}

std::optional<int> HealthyNightStatus(const ProfileDatabase& profile)
{
    try {
        bool sectionFound = false;
        // With automatic checking off, nothing is read and the rebuild proceeds as usual.
        if (!HealthSettingsOf(JobSettingsOfDatabase(profile.dbFile, sectionFound)).checkAuto)
            return std::nullopt;
        const HealthReading reading = ReadHealth(profile);
        ProgramLog(LogLine(profile, reading), 100);
        if (reading.advice.rebuild)
            return std::nullopt;
        ProgramLog("Nuit sans reconstruction (HealthCheckAuto) : la base n'en a pas besoin, rien n'a été touché", 100);
        // Only this path skips the night's rebuild.
        return ExitHealthyNightSkipped;
    } catch (const std::exception& error) {
        ProgramLogQuietly(std::string("Test de santé avant la nuit impossible, la reconstruction a lieu : ") +
                              error.what(),
                          1);
        return std::nullopt;
    }
}

} // namespace morvane
