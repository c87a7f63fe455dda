/*
 * Runs OCR in a child process and talks to it over a socket pair, with both ends of the
 * conversation here. On the viewer's side start() spawns the program and waits for its Ready
 * frame, and read() sends one request and waits for one answer; both wait in await(), which also
 * applies the watch and the deadline. Ending a helper goes through end(), which resets socket,
 * frame buffer and flags, so start() must succeed again before the next read(). On the helper's
 * side runOcrHelper() limits its own process, announces Ready and answers requests until its input
 * closes.
 */
#include "search/OcrHelper.h"

#include <QString>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <new>
#include <omp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn() in start(), so the helper runs with the viewer's environment.
extern char **environ;

namespace yb {

namespace {

// How often a wait for the helper looks at the watch.
constexpr std::chrono::milliseconds WatchSlice{50};
constexpr std::size_t ReceiveChunk = 64 * 1024;

// A helper's text shown to the reader: valid UTF-8, no control characters.
std::string plainText(std::string_view bytes)
{
    // Invalid UTF-8 becomes replacement characters here, and simplified() then trims the ends and
    // folds runs of spaces. Text made of nothing but control characters comes out empty, which
    // read() allows for.
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text.simplified().toStdString();
}

// How a process ended, as waitpid says: "SIGSEGV", "exit code 1".
std::string endedHow(int status)
{
    if (WIFSIGNALED(status)) {
        // The abbreviation comes without its prefix ("SEGV") and is null for a signal that has
        // none, such as a real-time one; the number is shown then.
        const char *name = sigabbrev_np(WTERMSIG(status));
        return name ? std::string("SIG") + name : "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
}

// A stream socket may take part of the bytes at a time, so this goes on from where the last write
// stopped. False means the other end can't be written to any more.
bool writeAll(int fd, const std::string &bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

// The results are not looked at: where the system refuses a step, the helper still reads, at
// whatever priority it has.
void lowerPriority()
{
    // SCHED_IDLE runs it only when a core has nothing else to do; nice 19 where that is refused.
    sched_param none{};
    ::sched_setscheduler(0, SCHED_IDLE, &none);
    ::setpriority(PRIO_PROCESS, 0, 19);
#ifdef SYS_ioprio_set
    // The C library has no wrapper or constants for this call. The class sits above 13 bits of
    // class data: 3 << 13 = 24576 is the idle class.
    constexpr int WhoProcess = 1, ClassIdle = 3, ClassShift = 13;
    ::syscall(SYS_ioprio_set, WhoProcess, 0, ClassIdle << ClassShift);
#endif
}

// Takes the whole text as one decimal number within min and max: "512" passes, "512x" and "" do
// not. `out` keeps its old value on failure, and errno is cleared first because strtol() reports
// overflow only there.
bool number(const char *text, long min, long max, long &out)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

HelperReader::HelperReader(OcrHelperSettings settings) : m_settings(std::move(settings)) {}

HelperReader::~HelperReader()
{
    end(false);
}

bool HelperReader::send(const std::string &bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A helper gone: an error here, not SIGPIPE for the viewer.
        const ssize_t n = ::send(m_socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

// Can be called at any time, also with no helper running, when it returns 0. Closing the socket is
// what tells the helper to finish, since its read of standard input then returns 0. With
// `waitForExit` it has the grace to do so and its own exit status is kept; without, it is killed
// at once and the status says little.
int HelperReader::end(bool waitForExit)
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_ready = false;
    // Bytes left over from this helper must not be taken for the first answer of the next one.
    m_frames = OcrFrameReader();
    if (m_pid <= 0)
        return 0;
    // Not reaped yet, so its number is not another's while the announcement is taken back.
    if (m_announce)
        m_announce(int(m_pid), false);
    // Continued whoever stopped it: one that is told to end by its input closing must run to end.
    ::kill(m_pid, SIGCONT);
    m_stopped = false;
    int status = 0;
    bool reaped = false;
    if (waitForExit) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(OcrHelperExitGraceMs);
        while (!reaped && std::chrono::steady_clock::now() < until) {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid)
                reaped = true;
            else if (r < 0 && errno != EINTR)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!reaped) {
        ::kill(m_pid, SIGKILL);
        // SIGKILL can't be caught, so this wait is short; it must still be done, or the dead
        // helper would stay behind as a zombie.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    return status;
}

// Looks at frames already received before it polls, so an answer that is complete wins over a stop
// or a deadline. Callers must end() the helper on any result but Message.
HelperReader::Wait HelperReader::await(OcrMessage &kind, std::string &body, const OcrWatch &watch,
                                       std::chrono::milliseconds deadline)
{
    using namespace std::chrono;
    std::vector<char> chunk(ReceiveChunk);
    auto last = steady_clock::now();
    milliseconds used{0};
    for (;;) {
        switch (m_frames.next(kind, body)) {
        case OcrFrameReader::Result::Message: return Wait::Message;
        case OcrFrameReader::Result::Bad: return Wait::Garbled;
        case OcrFrameReader::Result::NeedMore: break;
        }
        if (watch.stopping && watch.stopping())
            return Wait::Stopped;
        // Stopped while a turn decodes: it then takes neither a core nor the memory bus.
        const bool pause = watch.paused && watch.paused();
        // Signals go out only on a change. m_stopped outlasts the call: if an answer arrives just
        // as the helper is paused, it stays stopped until the next await() finds the pause over
        // and continues it.
        if (pause != m_stopped) {
            ::kill(m_pid, pause ? SIGSTOP : SIGCONT);
            m_stopped = pause;
        }
        const auto now = steady_clock::now();
        // Time counts towards the deadline only while the helper runs, but `last` moves on either
        // way. Otherwise the whole pause would be charged at once on resuming.
        if (!m_stopped)
            used += duration_cast<milliseconds>(now - last);
        last = now;
        if (used >= deadline)
            return Wait::TooSlow;
        // Near the deadline the slice shrinks: with 20 ms left, poll() gets 21 rather than 51.
        // While paused the deadline stands still, so the full slice is used to notice the resume.
        const milliseconds slice = m_stopped ? WatchSlice : std::min(WatchSlice, deadline - used);
        pollfd p{m_socket, POLLIN, 0};
        const int n = ::poll(&p, 1, int(slice.count()) + 1);
        if (n < 0 && errno != EINTR)
            return Wait::Ended;
        if (n <= 0)
            continue;
        const ssize_t got = ::recv(m_socket, chunk.data(), chunk.size(), 0);
        // A helper that died makes the socket readable too: what it sent before is received first,
        // then 0 says it has ended.
        if (got > 0)
            m_frames.add(chunk.data(), std::size_t(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            return Wait::Ended;
    }
}

// `why` must point to a string. On failure it holds the reason, or is empty when the watch asked
// to stop, which is how a caller tells the two apart.
bool HelperReader::start(const std::string &languages, const OcrWatch &watch, std::string *why)
{
    end(false);
    const std::string who = "the reading helper " + m_settings.program;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = who + " can't be started: " + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // One socket serves as both standard input and output. The pair is close-on-exec, but the
    // duplicates made here are not, so the new program keeps just these two.
    posix_spawn_file_actions_adddup2(&files, pair[1], 0);
    posix_spawn_file_actions_adddup2(&files, pair[1], 1);
    // Its signals as a new program's: no mask or ignored SIGPIPE inherited from this thread.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The helper accepts the same range and exits on anything else, so a setting of 100 is passed
    // as 256 instead of failing the start.
    const std::string memory = std::to_string(std::clamp(m_settings.memoryMiB, MinOcrMemoryMiB, MaxOcrMemoryMiB));
    const std::string parent = std::to_string(::getpid());
    // These are pointers into the strings above, which therefore have to live until posix_spawn()
    // has returned.
    std::vector<const char *> args = {m_settings.program.c_str(),
                                      "--languages",
                                      languages.c_str(),
                                      "--memory-mib",
                                      memory.c_str(),
                                      "--parent",
                                      parent.c_str()};
    if (m_settings.idlePriority)
        args.push_back("--idle");
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int spawned =
        ::posix_spawn(&pid, m_settings.program.c_str(), &files, &attr, const_cast<char *const *>(args.data()), environ);
    // The viewer's copy of the helper's end is closed next. If it stayed open, the helper's death
    // would never show as end of stream in await().
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        *why = who + " can't be started: " + std::strerror(spawned);
        return false;
    }
    m_pid = pid;
    m_socket = pair[0];
    m_announce = watch.helper;
    if (m_announce)
        m_announce(int(m_pid), true);
    OcrMessage kind{};
    std::string body;
    const Wait w = await(kind, body, watch, std::chrono::milliseconds(OcrHelperStartDeadlineMs));
    if (w == Wait::Message && kind == OcrMessage::Ready) {
        m_ready = true;
        return true;
    }
    if (w == Wait::Stopped) {
        end(false);
        why->clear();
        return false;
    }
    if (w == Wait::Message && kind == OcrMessage::CantStart) {
        end(true);
        *why = plainText(body);
        return false;
    }
    // Only a helper that ended by itself has a status worth waiting for; a slow or garbled one is
    // killed right away.
    const int status = end(w == Wait::Ended);
    *why = w == Wait::Ended     ? who + " ended (" + endedHow(status) + ") while it loaded the OCR languages"
           : w == Wait::TooSlow ? who + " took longer than " + std::to_string(OcrHelperStartDeadlineMs / 1000) +
                                      " seconds to load the OCR languages"
                                : who + " answered what is not an answer";
    return false;
}

OcrPage HelperReader::read(const std::string &package, std::int32_t page, const OcrWatch &watch)
{
    OcrPage out;
    // Assumed until an answer proves otherwise, so the paths below that end the helper for a bad
    // answer or a deadline need not set it.
    out.status = OcrStatus::HelperEnded;
    if (!m_ready) {
        out.why = "the reading helper is not running";
        return out;
    }
    // parseReadPage() would refuse such a path and the helper would exit over it. Refused here, it
    // costs one page and the loaded engine stays.
    if (package.size() > MaxOcrPathBytes || package.find('\0') != std::string::npos) {
        out.status = OcrStatus::Unreadable;
        out.why = "the package's path is too long";
        return out;
    }
    OcrMessage kind{};
    std::string body;
    const int deadlineMs = std::clamp(m_settings.pageDeadlineMs, MinOcrPageDeadlineMs, MaxOcrPageDeadlineMs);
    const Wait w = send(ocrReadPage(page, package)) ? await(kind, body, watch, std::chrono::milliseconds(deadlineMs))
                                                    : Wait::Ended;
    switch (w) {
    case Wait::Message:
        if (kind == OcrMessage::PageRead) {
            std::optional<PageReadAnswer> answer = parsePageRead(body, &out.why);
            if (answer) {
                out.status = OcrStatus::Read;
                out.words = std::move(answer->words);
                out.width = answer->width;
                out.height = answer->height;
                return out;
            }
        } else if (kind == OcrMessage::Unreadable) {
            // The page failed but the helper is in order: it keeps running and takes the next
            // request.
            out.status = OcrStatus::Unreadable;
            out.why = plainText(body);
            if (out.why.empty())
                out.why = "OCR could not read it";
            return out;
        } else {
            out.why = "it answered out of turn";
        }
        // Reached by words that failed parsePageRead(), which has filled in the reason, and by a
        // message of another kind.
        end(false);
        out.ended = HelperEnd::Garbled;
        return out;
    case Wait::Garbled:
        end(false);
        out.ended = HelperEnd::Garbled;
        out.why = "its answer is not framed as one";
        return out;
    case Wait::TooSlow:
        end(false);
        out.ended = HelperEnd::TooSlow;
        // The unit of `amount` goes with `ended`: seconds here (300000 ms gives 300), MiB for
        // OverLimit, the signal number or 0 for Crashed.
        out.amount = deadlineMs / 1000;
        return out;
    case Wait::Stopped:
        end(false);
        out.status = OcrStatus::Cancelled;
        return out;
    case Wait::Ended: break;
    }
    // A failed send also lands here. The grace lets the helper's own exit code arrive, which alone
    // tells a memory limit from a crash.
    const int status = end(true);
    if (WIFEXITED(status) && WEXITSTATUS(status) == OcrHelperExitOverLimit) {
        out.ended = HelperEnd::OverLimit;
        out.amount = std::clamp(m_settings.memoryMiB, MinOcrMemoryMiB, MaxOcrMemoryMiB);
    } else {
        out.ended = HelperEnd::Crashed;
        out.amount = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        out.why = endedHow(status);
    }
    return out;
}

int runOcrHelper(int argc, char **argv, PageReader &reader)
{
    std::string languages;
    long memoryMiB = DefaultOcrMemoryMiB, parent = 0;
    bool idle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--languages" && value && plausibleLanguages(value))
            languages = argv[++i];
        else if (a == "--memory-mib" && number(value, MinOcrMemoryMiB, MaxOcrMemoryMiB, memoryMiB))
            ++i;
        else if (a == "--parent" && number(value, 1, INT32_MAX, parent))
            ++i;
        else if (a == "--idle")
            idle = true;
        else
            return OcrHelperExitProtocol;
    }
    // Nothing of the viewer's but the socket and standard error: files, its display's connection.
    ::close_range(3, ~0U, 0);
    // Ended with the thread that started it: a viewer that crashes leaves no helper behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl() took effect, and then no signal would come. A
    // changed parent process gives that away.
    if (parent > 0 && ::getppid() != pid_t(parent))
        return OcrHelperExitDone;
    if (idle)
        lowerPriority();
    // One page at a time on one core: Tesseract's own threads would take the others.
    omp_set_max_active_levels(0);
    // MiB to bytes: 1536 << 20 = 1610612736. Set before the engine loads, so the language data
    // counts too; with the hard limit equal, the helper can't raise it again without privilege.
    const rlim_t bytes = rlim_t(memoryMiB) << 20;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        writeAll(1, ocrWhy(OcrMessage::CantStart, std::string("its memory can't be bounded: ") + std::strerror(errno)));
        return OcrHelperExitCantStart;
    }
    std::string why;
    try {
        // The empty watch is enough here: the viewer pauses this process with signals and stops it
        // by closing the socket.
        if (!reader.start(languages, {}, &why)) {
            writeAll(1, ocrWhy(OcrMessage::CantStart, why));
            return OcrHelperExitCantStart;
        }
    } catch (const std::bad_alloc &) {
        return OcrHelperExitOverLimit;
    }
    if (!writeAll(1, ocrFrame(OcrMessage::Ready, {})))
        return OcrHelperExitDone;
    OcrFrameReader frames;
    std::vector<char> chunk(ReceiveChunk);
    for (;;) {
        OcrMessage kind{};
        std::string body;
        const OcrFrameReader::Result r = frames.next(kind, body);
        if (r == OcrFrameReader::Result::Bad)
            return OcrHelperExitProtocol;
        if (r == OcrFrameReader::Result::NeedMore) {
            const ssize_t n = ::read(0, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return OcrHelperExitDone;
            frames.add(chunk.data(), std::size_t(n));
            continue;
        }
        const std::optional<ReadPageRequest> request =
            kind == OcrMessage::ReadPage ? parseReadPage(body) : std::nullopt;
        if (!request)
            return OcrHelperExitProtocol;
        std::string answer;
        try {
            const OcrPage page = reader.read(request->packagePath, request->page, {});
            answer = page.status == OcrStatus::Read
                         ? ocrPageRead(page.width, page.height, page.words)
                         : ocrWhy(OcrMessage::Unreadable, page.why.empty() ? "OCR could not read it" : page.why);
        } catch (const std::bad_alloc &) {
            // Leaves without an answer, since the heap is exhausted; read() on the viewer's side
            // turns this exit code into HelperEnd::OverLimit.
            return OcrHelperExitOverLimit;
        }
        if (!writeAll(1, answer))
            return OcrHelperExitDone;
        // The page's working memory back to the system: the limit counts what the heap keeps.
        ::malloc_trim(0);
    }
}

} // namespace yb
