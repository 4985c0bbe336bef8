/*
 * Reads a database's shutdown level and access mode out of the header's attribute text, picks the
 * single server request that moves it nearer a wanted state, and runs the loop that alternates
 * header reads with such requests. Each round, DriveDatabaseState reads attributes, parses them
 * with StateOfAttributes, asks NextStateChange for a step and sends it through the shutdown,
 * online or access callback, adding its answer time to the trace. Only the header read at the
 * start of a round decides success, never a request's return. The last round only reads, so 12
 * rounds send at most 11 requests.
 */
#include "cycle/DatabaseState.h"

#include <chrono>

namespace morvane {

namespace {

// From the most open to the most closed.
int Closure(fib::TShutdownMode mode)
{
    // Ranks modes so NextStateChange can tell a shutdown (more closed) from a return online.
    switch (mode) {
    case fib::TShutdownMode::Normal: return 0;
    case fib::TShutdownMode::Multi: return 1;
    case fib::TShutdownMode::Single: return 2;
    case fib::TShutdownMode::Full: return 3;
    }
    // A value outside the four cases ranks as Normal.
    return 0;
}

const char* ModeText(fib::TShutdownMode mode)
{
    switch (mode) {
    case fib::TShutdownMode::Normal: return "online";
    case fib::TShutdownMode::Multi: return "multi-user maintenance";
    case fib::TShutdownMode::Single: return "single-user maintenance";
    case fib::TShutdownMode::Full: return "full shutdown";
    }
    return "";
}

// The text used for one request in the trace.
std::string StateChangeText(const StateChange& change)
{
    switch (change.kind) {
    case StateChange::Kind::Shutdown: return ModeText(change.mode);
    case StateChange::Kind::Online: return change.mode == fib::TShutdownMode::Normal ? "online" : ModeText(change.mode);
    case StateChange::Kind::Access: return change.readOnly ? "read only" : "read-write";
    case StateChange::Kind::None: break;
    }
    return "";
}

} // namespace

DatabaseState StateOfAttributes(const std::string& attributes)
{
    DatabaseState state;
    // Checked from most closed to least, so the most closed level named wins; text naming none
    // leaves Normal. "force write, multi-user maintenance, read only" gives Multi and read only.
    if (attributes.find("full shutdown") != std::string::npos)
        state.mode = fib::TShutdownMode::Full;
    else if (attributes.find("single-user maintenance") != std::string::npos)
        state.mode = fib::TShutdownMode::Single;
    else if (attributes.find("multi-user maintenance") != std::string::npos)
        state.mode = fib::TShutdownMode::Multi;
    state.readOnly = attributes.find("read only") != std::string::npos;
    return state;
}

std::string StateText(const DatabaseState& state)
{
    return std::string(ModeText(state.mode)) + (state.readOnly ? ", read only" : ", read-write");
}

// Example: now Normal read-write, wanted Normal read only: Shutdown to Multi; then Multi
// read-write gives Access read only; then Multi read only gives Online Normal (0 below 1); then
// None.
StateChange NextStateChange(const DatabaseState& now, const DatabaseState& wanted)
{
    using Kind = StateChange::Kind;
    using fib::TShutdownMode;
    if (now.readOnly != wanted.readOnly) {
        if (now.mode == TShutdownMode::Normal)
            return {Kind::Shutdown, TShutdownMode::Multi, false};
        // Access cannot change under Full, so the database first comes up to Multi.
        if (now.mode == TShutdownMode::Full)
            return {Kind::Online, TShutdownMode::Multi, false};
        // Under Multi or Single, the access mode changes at the current level.
        return {Kind::Access, now.mode, wanted.readOnly};
    }
    if (now.mode == wanted.mode)
        return {};
    if (Closure(wanted.mode) > Closure(now.mode))
        return {Kind::Shutdown, wanted.mode, false};
    return {Kind::Online, wanted.mode, false};
}

StateOutcome DriveDatabaseState(const StateRequests& requests, const DatabaseState& wanted) noexcept
{
    StateOutcome outcome;
    // The request asked in this round, until its answer is noted in the trace.
    std::string asked;
    std::chrono::steady_clock::time_point askedAt;
    // An empty asked means the exception came before any request was sent (a failed header read),
    // so nothing is added.
    const auto noteAnswer = [&](bool refused) {
        if (asked.empty())
            return;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - askedAt);
        outcome.trace += (outcome.trace.empty() ? "" : ", ") + asked + " " + std::to_string(took.count()) + " ms" +
                         (refused ? " (refusée)" : "");
        asked.clear();
    };
    for (int round = 1; round <= requests.rounds; ++round) {
        bool failed = false;
        try {
            // When this read raises, attributes and last keep the previous round's values, empty
            // on the first.
            outcome.attributes = requests.attributes();
            outcome.last = StateOfAttributes(outcome.attributes);
            const StateChange change = NextStateChange(outcome.last, wanted);
            if (change.kind == StateChange::Kind::None) {
                outcome.reached = true;
                return outcome;
            }
            // The last round only reads: a request sent now could not be checked.
            if (round == requests.rounds)
                break;
            // Counted before the call, so refused requests count too.
            ++outcome.requests;
            asked = StateChangeText(change);
            askedAt = std::chrono::steady_clock::now();
            switch (change.kind) {
            case StateChange::Kind::Shutdown: requests.shutdown(change.mode); break;
            case StateChange::Kind::Online: requests.online(change.mode); break;
            case StateChange::Kind::Access: requests.access(change.readOnly); break;
            case StateChange::Kind::None: break;
            }
            noteAnswer(false);
        } catch (const std::exception& error) {
            // The header read next says whether it took effect all the same.
            outcome.lastError = error.what();
            noteAnswer(true);
            failed = true;
        }
        // Only a refused request or failed read pauses; an answered request leads straight to the
        // next header read.
        if (failed && requests.pause) {
            try {
                requests.pause();
            } catch (const std::exception&) {
                // A pause that fails only shortens the wait.
            }
        }
    }
    // With rounds at zero or fewer the loop never runs and reached stays false with empty
    // attributes.
    return outcome;
}

} // namespace morvane
