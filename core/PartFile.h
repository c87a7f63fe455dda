#pragma once

#include "core/RawFile.h"

#include <functional>
#include <string>
#include <string_view>

// Files written beside their target under a name of this process's own, "TARGET.part-PID-N", and
// renamed over the target only when whole: a reader never meets half a file, and a part file left
// by a process that was killed can be told from one still being written.
namespace yb {

// Creates a new part file for target (never through a link, never an existing file); `path` gets
// its name, which is noted for the signal handlers (notePartFile) until the caller clears it. Not
// open when that fails (errno and `why` say why).
RawFile createPartFile(const std::string &target, std::string &path, std::string *why = nullptr);

// Removes from folder the part files of processes that no longer run: names "NAME.part-PID-N" with
// a NAME that isOurName accepts, regular files of this user's with no other name. A part file of a
// process that runs, or of another user, stays.
void removeDeadPartFiles(const std::string &folder, const std::function<bool(std::string_view)> &isOurName);

// The part file a signal is to remove (empty: none). Nothing is noted unless removePartFileOnSignals
// ran, so programs that handle their signals themselves are not touched.
void notePartFile(const std::string &path);

// For programs of one thread without a window: SIGINT, SIGTERM and SIGHUP remove the noted part
// file, then end the program as the signal would have (a signal ignored at the start stays ignored).
void removePartFileOnSignals();

} // namespace yb
