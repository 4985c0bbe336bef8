/*
 * Turns a failed start into a one-line French hint naming what the administrator must correct,
 * built from the error code, the message and the profile path, DATABASEINI value, program folder,
 * database name and user. Known client-library codes are matched first. The message text decides
 * only when the code is 0. Any other case yields no hint.
 */
#include "session/StartUpHint.h"

#include "session/DatabaseLocation.h"

namespace morvane {

namespace {
// The client library's codes for the failures a first start meets.
constexpr std::int32_t LoginRefused = 335544472;  // isc_login
constexpr std::int32_t NetworkError = 335544721;  // isc_network_error
constexpr std::int32_t InputOutput = 335544344;   // isc_io_error
constexpr std::int32_t Unavailable = 335544375;   // isc_unavailable
} // namespace

std::optional<std::string> StartUpErrorHint(std::int32_t serverErrorCode, const std::string& message,
                                            const StartUpSituation& situation)
{
    const std::string profile = "le profil " + situation.profilePath;
    switch (serverErrorCode) {
    case LoginRefused:
        // An empty profile user is shown as SYSDBA in the hint.
        return "À corriger : user_name ou password dans " + profile + " (le serveur refuse l'utilisateur " +
               (situation.user.empty() ? std::string("SYSDBA") : situation.user) + " avec ce mot de passe).";
    case NetworkError:
    case Unavailable: {
        // The hint names the server part of DatabaseName, or "local" when that part is empty.
        const std::string server = SplitDatabaseLocation(situation.dbFile).server;
        return "À corriger : le serveur " + (server.empty() ? std::string("local") : server) +
               " ne répond pas; vérifiez qu'il tourne, et le serveur et le port de DatabaseName dans " + profile +
               " (serveur/port:chemin, port 3050 sans /port).";
    }
    case InputOutput:
        return "À corriger : le chemin de la base dans DatabaseName du profil " + situation.profilePath + " (" +
               situation.dbFile + ").";
    default:
        break;
    }
    // A code of 0 with a "does not exist" message gets a hint about where the profile is looked
    // for. The hint depends on whether DATABASEINI was given.
    if (serverErrorCode == 0 && message.find("est inexistant") != std::string::npos)
        return situation.profileParam.empty()
                   ? "À corriger : mettez le profil Database.ini dans le dossier du programme " +
                         situation.programFolder + ", ou nommez-le par DATABASEINI=FICHIER."
                   : "À corriger : DATABASEINI=" + situation.profileParam +
                         " doit nommer un fichier du dossier du programme " + situation.programFolder +
                         ", ou un chemin de fichier (absolu, ou depuis le dossier courant).";
    // Other codes and messages get no hint, so the error is shown alone.
    return std::nullopt;
}

} // namespace morvane
