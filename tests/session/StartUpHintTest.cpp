/*
 * Checks that StartUpErrorHint adds guidance to known start-up failures and adds nothing to other
 * errors. Each case supplies a server error code (0 for the program's own file errors), the
 * message and a StartUpSituation. The hint must contain every expected phrase; these phrases are
 * built from the situation's profile path, program folder, connection string and user.
 */
#include "session/StartUpHint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using ::testing::HasSubstr;

// Each start-up mistake an administrator makes gets the key, file or account to
// change; an error that says it all gets nothing added.
TEST(StartUpHint, NamesWhatTheAdministratorMustChange)
{
    const StartUpSituation site{"/opt/morvane/Database.ini", "", "/opt/morvane/", "127.0.0.1/3051:/srv/BD.FDB",
                                "GESTION"};
    // A copy with profileParam set, so the hint names the DATABASEINI value instead of the default
    // profile.
    StartUpSituation mistyped = site;
    mistyped.profileParam = "comtpa.ini";
    const struct {
        const char* name;
        std::int32_t code;
        std::string message;
        StartUpSituation situation;
        std::vector<std::string> said; // empty: nothing added
    } cases[] = {
        {"wrong password", 335544472, "Your user name and password are not defined", site,
         {"user_name ou password dans le profil /opt/morvane/Database.ini", "l'utilisateur GESTION"}},
        {"wrong port", 335544721, "Unable to complete network request to host \"127.0.0.1\"", site,
         {"le serveur 127.0.0.1/3051 ne répond pas", "DatabaseName dans le profil /opt/morvane/Database.ini"}},
        {"no file there", 335544344, "I/O error during \"open\" operation", site,
         {"le chemin de la base dans DatabaseName", "127.0.0.1/3051:/srv/BD.FDB"}},
        {"mistyped profile", 0, "Le fichier \"comtpa.ini/Database.ini\" est inexistant.", mistyped,
         {"DATABASEINI=comtpa.ini doit nommer un fichier du dossier du programme /opt/morvane/"}},
        {"no profile at all", 0, "Le fichier \"/opt/morvane/Database.ini\" est inexistant.", site,
         {"mettez le profil Database.ini dans le dossier du programme /opt/morvane/"}},
        {"another error", 335544569, "Dynamic SQL Error", site, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> hint = StartUpErrorHint(c.code, c.message, c.situation);
        // An empty phrase list means no hint at all; otherwise each phrase must appear somewhere
        // in the hint, in any order.
        ASSERT_EQ(hint.has_value(), !c.said.empty());
        for (const std::string& text : c.said)
            EXPECT_THAT(*hint, HasSubstr(text));
    }
}

} // namespace
} // namespace morvane
