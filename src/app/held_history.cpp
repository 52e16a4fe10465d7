/*
 * Keeps this session's history in memory while the file is held and merges it with the file's
 * entries once a reread succeeds. store_history tries adoption before each write, so nothing is
 * written over the file until it has been read.
 */
#include "app/held_history.hpp"

#include <utility>

#include "records/data_files.hpp"

namespace kestrin {

bool adopt_held_history(Core& core) {
    if (!core.history_held) {
        return false;
    }
    HistoryLoad load = core.stores().reread_history();
    if (load.held) {
        return false; // still held: the next write tries again
    }
    // After a clear, only the entries added since the clear are kept, and the file's entries are
    // dropped.
    if (!core.history_cleared_while_held) {
        core.history = history_with_session(std::move(core.history), load.history);
    }
    core.history_held = false;
    core.history_cleared_while_held = false;
    return true;
}

void store_history(Core& core) {
    (void)adopt_held_history(core);
    if (!core.history_held) {
        core.stores().write_history(core.history);
    }
}

void clear_history_entries(Core& core) {
    core.history.clear();
    if (core.history_held) {
        core.history_cleared_while_held = true;
    }
}

History history_with_session(History session, const History& file) {
    session.insert(session.end(), file.begin(), file.end());
    // The session entries stand in front, so the oldest of the file's entries are the first to be
    // cut.
    if (session.size() > HISTORY_LIMIT) {
        session.resize(HISTORY_LIMIT);
    }
    return session;
}

} // namespace kestrin
