/*
 * Undoes two effects of a failed cycle. MoveFileBack returns a file the cycle moved away to its
 * original path through the cycle's folders, and BringBackOnline asks the server to reopen the
 * database, retrying, then judges the result by the header attributes. Both are noexcept and
 * report through the log and the journal instead of raising, since they run while a failure is
 * being handled.
 */
#include "cycle/CycleUndo.h"

#include "cycle/CycleFiles.h"
#include "cycle/CycleSteps.h"
#include "session/ProgramLog.h"

namespace morvane {

namespace {
// A request still finishing on the file (a backup whose reader went away) holds
// the database a few seconds at most.
constexpr int OnlineTries = 5;
} // namespace

bool MoveFileBack(const CycleFolders& folders, const std::string& original, const std::string& moved,
                  TCycleJournal* journal, JournalStep step, const std::string& what) noexcept
{
    // The rebuilt database already took the path (an error came after the swap).
    if (folders.Exists(original))
        return true;
    // The step is journalled as not done before the move and as done only once Move succeeds, so a
    // failed move leaves it recorded as unfinished.
    JournalQuietly(journal, step, false);
    if (folders.Move(moved, original, CycleFolders::Direction::Back)) {
        JournalQuietly(journal, step, true);
        ProgramLogQuietly(what + " remise à sa place : " + moved + " => " + original, 1);
        return true;
    }
    ProgramLogQuietly(what + " : impossible de la remettre à sa place : " + moved + " => " + original, 1);
    return false;
}

bool BringBackOnline(const BackOnlineRequest& request, TCycleJournal* journal) noexcept
{
    // With no file at its path, online is never tried.
    if (!FileExists(request.databasePath)) {
        ProgramLogQuietly("La base " + request.databaseName + " n'est pas à sa place: elle n'a pas été remise en ligne",
                          1);
        return false;
    }
    std::string error;
    // At most OnlineTries (5) tries: a try that succeeds clears the error an earlier one left and
    // stops the loop.
    for (int attempt = 1; attempt <= OnlineTries; ++attempt) {
        try {
            request.online();
            error.clear();
            break;
        } catch (const std::exception& e) {
            error = e.what();
        }
        // No pause follows the fifth try, since nothing comes after it.
        if (attempt < OnlineTries && request.pauseBeforeRetry) {
            try {
                request.pauseBeforeRetry();
            } catch (const std::exception&) {
                // A pause that fails only shortens the wait.
            }
        }
    }
    // The header is read whatever the tries gave: success needs a clean last try and backAsItWas
    // agreeing.
    std::string attributes;
    try {
        attributes = request.attributes();
    } catch (const std::exception& e) {
        attributes = std::string("en-tête illisible: ") + e.what();
        // An unreadable header becomes the error only when online itself succeeded, so the log
        // always gives a reason.
        if (error.empty())
            error = attributes;
    }
    bool asItWas = false;
    try {
        asItWas = request.backAsItWas(attributes);
    } catch (const std::exception&) {
        asItWas = false;
    }
    if (error.empty() && asItWas) {
        ProgramLogQuietly("Base remise en ligne après l'échec du cycle : " + request.databaseName + " => Attributes " +
                              attributes,
                          1);
        JournalQuietly(journal, JournalStep::BackOnline, true);
        return true;
    }
    ProgramLogQuietly("La base " + request.databaseName + " n'a pas pu être remise en ligne" +
                          (error.empty() ? std::string() : ": " + error) + " (Attributes " + attributes + ")",
                      1);
    return false;
}

} // namespace morvane
