#include "maker/LibraryMessages.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>

// Poppler's own error reporting (poppler/Error.h, not part of poppler-glib's headers): without a
// callback it writes every complaint about a damaged file straight to stderr.
enum ErrorCategory
{
    errSyntaxWarning,
    errSyntaxError,
    errConfig,
    errCommandLine,
    errIO,
    errNotAllowed,
    errUnimplemented,
    errInternal
};
void setErrorCallback(void (*callback)(ErrorCategory category, long long position, const char *message));

namespace yb::maker {

namespace {

// A damaged PDF can complain once per object; a run shows this many and counts the rest.
constexpr std::size_t MaxLibraryMessages = 20;
// Bytes of one message's text that are kept.
constexpr std::size_t MaxLibraryMessageBytes = 200;

thread_local const std::string *t_context = nullptr;

struct Caught
{
    std::mutex lock;
    std::vector<std::string> lines; // not yet taken
    std::vector<std::string> shown; // all kept this run, so a repeat is not said again
    std::size_t dropped = 0;
};

Caught &caught()
{
    static Caught c;
    return c;
}

// One line of printable text: controls (line breaks, escapes) become spaces, runs of spaces one,
// cut at a character boundary within the bound.
std::string cleaned(const char *text)
{
    std::string out;
    for (const char *p = text; p && *p && out.size() < MaxLibraryMessageBytes; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool control = c < 0x20 || c == 0x7F;
        if (control || c == ' ') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() >= MaxLibraryMessageBytes) {
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
            out.pop_back();
        out += "...";
    }
    // Poppler writes the line end it puts after some messages as "<0a>".
    while (!out.empty() && (out.back() == ' ' || out.ends_with("<0a>")))
        out.erase(out.size() - (out.back() == ' ' ? 1 : 4));
    return out;
}

void keep(const char *who, const char *text)
{
    if (!t_context)
        return;
    const std::string line = *t_context + ": " + who + " reports: " + cleaned(text);
    Caught &c = caught();
    std::lock_guard guard(c.lock);
    // Every worker meets a damaged file's faults again: each is said once.
    if (std::find(c.shown.begin(), c.shown.end(), line) != c.shown.end())
        return;
    if (c.shown.size() < MaxLibraryMessages) {
        c.shown.push_back(line);
        c.lines.push_back(line);
    } else {
        ++c.dropped;
    }
}

void onPopplerError(ErrorCategory, long long, const char *message)
{
    keep("the PDF library", message);
}

void onGLibMessage(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    // Only what is worth a maker's attention; debug chatter is dropped.
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
        keep(domain && std::string_view(domain) == "VIPS" ? "libvips" : "the PDF library", message);
}

} // namespace

void catchLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Poppler makes its process-wide settings (and sets its GLib layer's error callback) with
        // the first document and drops them with the last: one document kept for the process keeps
        // them, and the callback set below, from being remade while workers open and close theirs.
        // fontconfig's configuration is made here too, on one thread, not raced by the workers.
        FcInit();
        static const char Blank[] = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n"
                                    "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n"
                                    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>\nendobj\nxref\n0 4\n"
                                    "0000000000 65535 f \n0000000009 00000 n \n0000000054 00000 n \n"
                                    "0000000105 00000 n \ntrailer\n<</Size 4/Root 1 0 R>>\nstartxref\n166\n%%EOF\n";
        GBytes *bytes = g_bytes_new_static(Blank, sizeof Blank - 1);
        static PopplerDocument *const keeper = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
        (void)keeper;
        g_bytes_unref(bytes);
        // After the first document: Poppler's GLib layer may set a callback of its own then.
        setErrorCallback(onPopplerError);
        g_log_set_default_handler(onGLibMessage, nullptr);
        for (const char *domain : {"VIPS", "Poppler", "GLib", "GLib-GObject"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                              onGLibMessage, nullptr);
    });
}

std::vector<std::string> takeLibraryMessages()
{
    Caught &c = caught();
    std::lock_guard guard(c.lock);
    std::vector<std::string> lines = std::move(c.lines);
    c.lines.clear();
    if (c.dropped)
        lines.push_back("the PDF library reported " + std::to_string(c.dropped) + " more problems");
    c.dropped = 0;
    return lines;
}

LibraryContext::LibraryContext(std::string what) : m_previous(t_context), m_what(std::move(what))
{
    t_context = &m_what;
}

LibraryContext::~LibraryContext()
{
    t_context = m_previous;
}

} // namespace yb::maker
