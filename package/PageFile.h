#pragma once

#include <string>

namespace yb {

// The per-user private folder for the viewer's temporary files (the page file, mail attachments):
// created with mode 0700 and checked to be a real folder owned by this user, so no other user can
// plant a link there. Returns an empty string when no such folder can be had.
std::string privateTempFolder();

// The one page file that every user of a fetched page shares: "linkend.jpg" in the private folder
// (empty when that folder cannot be had: then every fetch fails with its message).
std::string pageFilePath();

} // namespace yb
