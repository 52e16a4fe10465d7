#pragma once
// The history in the core and its file, when another program (a backup tool, a scanner at
// log-on) held "history.json" for longer than start-up waited. The empty history the program
// then starts with is not the user's: the entries of this session are kept in memory and
// nothing is written over the file. Before each write (and when the page asks for the history)
// the file is read again; once it reads, the history becomes this session's entries in front
// of the file's, and is written.
#include "app/core.hpp"
#include "records/history.hpp"

namespace kestrin {

// With the history lock held: while the file has not been read since it was held at start-up,
// reads it again. Once it reads (or turns out absent or damaged, when it has no entries to give
// as at any start), core.history becomes `history_with_session` of the two, the file's entries
// left out if the history was cleared meanwhile, and the answer is true. False otherwise
// (nothing was held, or it still is).
[[nodiscard]] bool adopt_held_history(Core& core);

// With the history lock held, after a change of core.history: adopts a file held at start-up
// if it reads now, then writes core.history to the file, unless the file has still not been
// read since it was held.
void store_history(Core& core);

// With the history lock held: empties the history; while the file has not been read since it
// was held, its entries are not taken back once it reads.
void clear_history_entries(Core& core);

// This session's entries (newest first) in front of the file's, within HISTORY_LIMIT.
[[nodiscard]] History history_with_session(History session, const History& file);

} // namespace kestrin
