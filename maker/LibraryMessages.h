#pragma once

#include <string>
#include <vector>

// What the libraries the maker draws with (Poppler, GLib, libvips) would print on their own: caught
// once for the process, cleaned and bounded, and handed to the command that shows them as its own
// lines, so nothing of theirs reaches stdout or stderr raw.
namespace yb::maker {

// Installs the handlers and initialises the libraries' shared state (Poppler's settings,
// fontconfig) once, before any worker starts. Safe to call more than once.
void catchLibraryMessages();

// The messages caught since the last call, each one line "WHAT: the PDF library reports: TEXT" (or libvips),
// at most MaxLibraryMessages of them (a last line says how many more were dropped).
std::vector<std::string> takeLibraryMessages();

// Names what the calling thread is working on (a PDF and its page) while it lives, so a message
// the library reports meanwhile says where it came from; messages with no name are dropped.
class LibraryContext
{
public:
    explicit LibraryContext(std::string what);
    ~LibraryContext();
    LibraryContext(const LibraryContext &) = delete;
    LibraryContext &operator=(const LibraryContext &) = delete;

private:
    const std::string *m_previous;
    std::string m_what;
};

} // namespace yb::maker
