#pragma once

#include "search/OcrProtocol.h"
#include "search/PageReader.h"

#include <chrono>
#include <string>
#include <sys/types.h>

// Reading pages in a helper process (yearbook-ocr): the viewer's own memory stays what turning
// pages needs, and a picture that crashes, hangs or swells the engine costs only the helper.
namespace yb {

// The helper's executable name, installed beside the viewer's other files.
inline constexpr const char *OcrHelperName = "yearbook-ocr";
// The address space a helper may take: Tesseract with two languages on a page of 2480 x 3508
// stays far below the default.
inline constexpr int DefaultOcrMemoryMiB = 1536;
inline constexpr int MinOcrMemoryMiB = 256;
inline constexpr int MaxOcrMemoryMiB = 1 << 16;
// How long a helper may read one page (paused time not counted) before it is ended: a page of
// small print takes seconds, on a busy machine at idle priority perhaps a minute.
inline constexpr int DefaultOcrPageDeadlineMs = 300'000;
inline constexpr int MinOcrPageDeadlineMs = 100;
inline constexpr int MaxOcrPageDeadlineMs = 3'600'000;
// Loading the language data: a fraction of a second from a warm disk.
inline constexpr int OcrHelperStartDeadlineMs = 120'000;
// After its socket closes, how long a helper has to be gone before it is ended.
inline constexpr int OcrHelperExitGraceMs = 2000;

struct OcrHelperSettings
{
    std::string program; // the helper's executable
    int memoryMiB = DefaultOcrMemoryMiB;
    int pageDeadlineMs = DefaultOcrPageDeadlineMs;
    bool idlePriority = true;
};

// The viewer's side: starts the helper, sends it one page at a time and takes its answers as
// hostile input, on the thread that reads (no window's). A helper that ends, answers nonsense or
// reads past the deadline is ended, and the page's answer says how (OcrStatus::HelperEnded);
// started() is then false until start() runs it anew. While the watch says paused the helper is
// stopped (SIGSTOP) and its deadline waits too.
class HelperReader : public PageReader
{
public:
    explicit HelperReader(OcrHelperSettings settings);
    ~HelperReader() override; // ends the helper
    HelperReader(const HelperReader &) = delete;
    HelperReader &operator=(const HelperReader &) = delete;

    bool start(const std::string &languages, const OcrWatch &watch, std::string *why) override;
    bool started() const override { return m_ready; }
    OcrPage read(const std::string &package, std::int32_t page, const OcrWatch &watch) override;

    pid_t pid() const { return m_pid; } // of the helper running, else -1

private:
    enum class Wait { Message, Ended, Garbled, TooSlow, Stopped };
    // Until the helper's next message, its end, the deadline or the watch's stop.
    Wait await(OcrMessage &kind, std::string &body, const OcrWatch &watch, std::chrono::milliseconds deadline);
    // Ends the helper (when it has not ended by itself within the grace) and says how it ended:
    // its exit status as waitpid gives it.
    int end(bool waitForExit);
    bool send(const std::string &bytes);

    const OcrHelperSettings m_settings;
    std::function<void(int pid, bool running)> m_announce; // the watch's, from start()
    pid_t m_pid = -1;
    int m_socket = -1;
    bool m_ready = false;
    bool m_stopped = false; // SIGSTOP sent, no SIGCONT yet
    OcrFrameReader m_frames;
};

// The helper's side: its main. Arguments: --languages L --memory-mib N [--idle] [--parent PID].
// Bounds its own memory, lowers its own priority, ends with its parent, loads the engine through
// `reader`, then reads the pages asked for on standard input until that closes. Returns the exit
// code (OcrHelperExit...).
int runOcrHelper(int argc, char **argv, PageReader &reader);

} // namespace yb
