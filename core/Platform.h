#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What the program asks of the operating system beyond the C++ library, in one place, so that a port
// writes this layer (with RawFile, PartFile and PageFile) instead of touching the tree. This is the
// POSIX one.
namespace yb {

// This process's id, for names of files only this process writes.
std::int64_t currentProcessId();
// True when no process has this id any more (files it left behind may go). False when it runs, or
// when that can't be told.
bool processGone(std::int64_t pid);
// Holds a process of ours where it is, and lets it go on (a helper paused while the reader turns).
bool stopProcess(std::int64_t pid);
bool continueProcess(std::int64_t pid);
// True when something of this name exists (a link that leads nowhere included).
bool entryExists(const std::string &path);
// Marks the entry as modified now (never through a link), so an oldest-first eviction takes it last.
bool touchEntry(const std::string &path);
// A new private file (0600) that must not exist yet, never reached through a link, as a stream to
// write; nullptr when it can't be made.
std::FILE *createPrivateStream(const std::string &path);

} // namespace yb
