#pragma once

#include <functional>
#include <string>

namespace yb {

// The per-user private folder for the viewer's temporary files: created with mode 0700 and
// checked to be a real folder owned by this user, so no other user can plant a link there.
// $XDG_RUNTIME_DIR/yearbook-viewer, else $XDG_CACHE_HOME or ~/.cache. Returns an empty string
// when no such folder can be had; `why` then says what to set.
std::string privateTempFolder(std::string *why = nullptr);

// Makes dir (one level) when missing and accepts it only as a real folder of this user's, not a
// link, that nobody else can enter (its mode is narrowed to 0700). False, and why, otherwise.
bool ensurePrivateFolder(const std::string &dir, std::string *why = nullptr);

// A folder of this process's own inside the private folder ("run-PID", then "run-PID-N" for
// further windows of the same process), so that several viewers of one user never share a
// temporary file. Created empty: whatever a dead process of the same id left
// there is removed first. Empty when it cannot be made (`why` says why).
std::string sessionFolder(const std::string &privateFolder, std::string *why = nullptr);

// Removes a session folder and everything in it (files only; nothing is followed through a link).
// A file named `keep` stays, and with it the folder.
void removeSessionFolder(const std::string &folder, const std::string &keep = std::string());

// Removes the session folders of viewers that no longer run.
void removeStaleSessions(const std::string &privateFolder);

// Calls visit with the open folder and each name in it but "." and "..". A folder reached through
// a link is read only when followLink.
void forEachFolderEntry(const std::string &folder, bool followLink,
                        const std::function<void(int dirFd, const char *name)> &visit);

// True when a process of that id runs (also one of another user's).
bool processRuns(long pid);

// The page file's name inside a session folder.
inline constexpr const char *PageFileName = "linkend.jpg";

// The page file of this process: "linkend.jpg" in its session folder (empty when there is none).
std::string pageFilePath();

// A folder to download into that no other user can plant files in: `candidate` (the TEMP
// variable) when it is a real folder of ours that others cannot write, else the private folder.
std::string privateDownloadFolder(const std::string &candidate, const std::string &privateFolder);

} // namespace yb
