/*
 * Gathers the words of one book and reads the pages that lack them on worker threads. open() takes
 * up a stored index that matches the package and queues the unread pages, begin() starts the
 * workers, and each of them loops in work(): take a page, read it, store it, save now and then.
 * m_mutex guards the words, the finder, the queue and the flags, and is released before files are
 * read or written and before signals are emitted. Where two locks are needed, m_languagesMutex or
 * m_saveMutex is taken first and m_mutex second. open() or useWords() has to come before start(),
 * which does nothing until then.
 */
#include "search/BookIndexer.h"

#include "core/PageFile.h"
#include "core/Platform.h"
#include "core/RawFile.h"
#include "package/PackageReader.h"
#include "search/BookIdentity.h"
#include "search/PageReader.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <malloc.h>
#include <omp.h>
#include <optional>

namespace yb {

BookIndexer::BookIndexer(std::string packagePath, IndexerSettings settings, CancelToken cancel, QObject *parent)
    : QObject(parent), m_package(std::move(packagePath)), m_settings(std::move(settings)), m_cancel(std::move(cancel))
{
    // The signal problem() carries this type across threads, and a queued connection can only copy
    // types that Qt has registered.
    qRegisterMetaType<yb::IndexProblem>();
}

BookIndexer::~BookIndexer()
{
    // The workers use this object's members through `this`, so they must have ended before the
    // members go. Without the cancel, wait() would last until the whole queue is read.
    cancel();
    wait();
}

// Takes m_mutex itself, so it must not be called with that lock held.
void BookIndexer::note(IndexProblem p)
{
    {
        std::lock_guard lock(m_mutex);
        m_problems.push_back(p);
    }
    // Emitted after the lock is released: a directly connected slot may call problems() or another
    // getter that locks m_mutex.
    emit problem(p);
}

// Reads the index at `path` into a local and swaps it in only when it was read in full, so a
// refused file leaves m_words as it was. The file is read without m_mutex, which the languages
// check below may need to take itself.
bool BookIndexer::adopt(const std::string &path, bool requireLanguages)
{
    BookWords found;
    IndexWanted wanted;
    {
        std::lock_guard lock(m_mutex);
        wanted.package = m_words.package;
    }
    // Read with other languages: indexed again with the ones asked for.
    if (requireLanguages)
        wanted.languages = [this](const std::string &languages) {
            // The order spares loading Tesseract: an index in the languages asked for matches the
            // first test. Only another one makes the second ask what is installed. With "eng+deu"
            // asked for and only eng installed, an index read with "eng" is then accepted.
            return languages == readingLanguages(false) || languages == readingLanguages(true);
        };
    const IndexReadResult read = readIndexFile(path, found, &wanted);
    // Having no index is the ordinary case and passes silently; only an entry that exists but
    // can't be opened is worth a note.
    if (read.status == IndexReadStatus::CantOpen && entryExists(path))
        note({IndexNote::CantRead, path, read.detail});
    if (const auto refused = refusal(read, path)) {
        note(*refused);
        return false;
    }
    // What is left here are the silent cases: no file, or other languages. The caller goes on with
    // the words it has.
    if (read.status != IndexReadStatus::Read)
        return false;
    std::lock_guard lock(m_mutex);
    m_words = std::move(found);
    return true;
}

// Other languages give no problem because the pages are simply read again, and for CantOpen
// adopt() decides by itself whether there is something to say.
std::optional<IndexProblem> refusal(const IndexReadResult &read, const std::string &path)
{
    switch (read.status) {
    case IndexReadStatus::Read:
    case IndexReadStatus::CantOpen:
    case IndexReadStatus::OtherLanguages: return std::nullopt;
    case IndexReadStatus::OtherPackage: return IndexProblem{IndexNote::Mismatched, path, {}};
    case IndexReadStatus::NotIndex: return IndexProblem{IndexNote::Damaged, path, "it is no word index"};
    case IndexReadStatus::NewerFormat: return IndexProblem{IndexNote::NewerFormat, path, read.detail};
    case IndexReadStatus::Damaged: return IndexProblem{IndexNote::Damaged, path, read.detail};
    }
    return std::nullopt;
}

// The queue stays empty, so begin() returns early and no worker is ever started for these words.
void BookIndexer::useWords(BookWords words)
{
    std::lock_guard lock(m_mutex);
    m_words = std::move(words);
    m_finder.setBook(m_words);
    m_queue.clear();
    m_next = 0;
    // Pages found unreadable count as done too, here as in queueUnread(): they are not tried
    // again.
    m_done = std::int32_t(std::count_if(m_words.pages.begin(), m_words.pages.end(),
                                        [](const PageWords &p) { return p.state != PageState::NotRead; }));
    m_opened = true;
}

// Called after m_words was replaced: the finder, the queue and the count are all rebuilt from it.
// Workers already running take their next page from the new queue, since they index it under the
// same lock.
void BookIndexer::queueUnread()
{
    m_finder.setBook(m_words);
    m_queue.clear();
    m_next = 0;
    m_done = 0;
    for (std::size_t p = 0; p < m_words.pages.size(); ++p) {
        if (m_words.pages[p].state == PageState::NotRead)
            m_queue.push_back(std::int32_t(p));
        else
            ++m_done;
    }
}

bool BookIndexer::takeWords(BookWords found, const std::string &where)
{
    bool taken = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_opened && found.package == m_words.package) {
            // Pages read here meanwhile that it lacks are kept.
            for (std::size_t p = 0; p < found.pages.size(); ++p)
                if (found.pages[p].state == PageState::NotRead)
                    found.pages[p] = std::move(m_words.pages[p]);
            m_words = std::move(found);
            queueUnread();
            // save() returns at once when nothing is unsaved, so the index taken up is counted as
            // one unsaved change.
            ++m_unsaved;
            taken = true;
        }
    }
    // Both note() and save() lock m_mutex, which is why the outcome is carried out of the block in
    // `taken`.
    if (!taken) {
        note({IndexNote::Mismatched, where, {}});
        return false;
    }
    save(true); // kept in the cache: not fetched again
    return true;
}

bool BookIndexer::open()
{
    // Set before adopt(), whose languages check compares against it.
    m_languages = m_settings.languages;
    PackageIdentity identity;
    std::string why;
    if (!packageIdentity(m_package, identity, &why)) {
        note({IndexNote::CantIndex, m_package, why});
        return false;
    }
    {
        // adopt() takes the identity it demands of an index from here. If no index is adopted,
        // these empty pages are what queueUnread() goes through.
        std::lock_guard lock(m_mutex);
        m_words.package = identity;
        m_words.languages = m_languages;
        m_words.pages.assign(identity.pageCount, PageWords{});
    }
    const std::string beside = indexPathBeside(m_package);
    if (m_settings.cacheFolder.empty()) {
        m_indexPath = beside;
        adopt(beside, m_settings.reindexOtherLanguages);
    } else {
        // The book's own index is used whatever its languages; the cache keeps what this viewer read.
        std::string reason;
        // The folders above are made first, and the last one is left to ensurePrivateFolder(). If
        // that fails, m_indexPath stays empty: the book is still indexed and searched, but save()
        // writes nothing.
        QDir().mkpath(QFileInfo(QString::fromStdString(m_settings.cacheFolder)).absolutePath());
        if (!ensurePrivateFolder(m_settings.cacheFolder, &reason))
            note({IndexNote::CantSave, m_settings.cacheFolder, reason});
        else
            m_indexPath = m_settings.cacheFolder + "/" + identityFileName(identity);
        // adopt() replaces the words as a whole and merges nothing. The cached index is therefore
        // tried only when the one beside the package is absent, refused or has unread pages.
        bool complete = false;
        if (adopt(beside, false)) {
            std::lock_guard lock(m_mutex);
            complete = std::none_of(m_words.pages.begin(), m_words.pages.end(),
                                    [](const PageWords &p) { return p.state == PageState::NotRead; });
        }
        if (!complete && !m_indexPath.empty())
            adopt(m_indexPath, true);
    }
    bool startNow = false;
    {
        std::lock_guard lock(m_mutex);
        queueUnread();
        m_opened = true;
        // With the default limit, a book of 2000 pages starts by itself and one of 2001 waits for
        // start().
        startNow = !m_queue.empty() && std::int64_t(m_words.pages.size()) <= m_settings.autoIndexPages;
    }
    // Outside the block above because begin() locks m_mutex itself. The clamp turns a negative
    // delay into none.
    if (startNow)
        begin(std::chrono::milliseconds(std::clamp(m_settings.startDelayMs, 0, IndexerSettings::MaxStartDelayMs)));
    return true;
}

void BookIndexer::start()
{
    begin(std::chrono::milliseconds(0));
}

// Starts one set of workers at most: m_threads stays filled, even after the workers have ended,
// until wait() empties it. A call with nothing queued, after a cancel or after OCR has failed does
// nothing.
void BookIndexer::begin(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    if (!m_opened || m_next >= m_queue.size() || !m_threads.empty() || m_cancel.cancelled() || m_ocrFailed)
        return;
    m_startAt = std::chrono::steady_clock::now() + delay;
    const int cores = std::max(1, QThread::idealThreadCount());
    const int workers = std::min(m_settings.workers > 0 ? m_settings.workers : cores, IndexerSettings::MaxWorkers);
    // No more workers than pages left: with 3 pages queued and 8 workers allowed, 3 are started.
    const std::size_t count = std::min<std::size_t>(m_queue.size() - m_next, std::size_t(workers));
    // Set to the full count before the first thread starts. Counted up one by one, a quick worker
    // could bring it to 0 and announce the end while others are still being started.
    m_running = int(count);
    for (std::size_t i = 0; i < count; ++i) {
        QThread *thread = QThread::create([this] { work(); });
        m_threads.push_back(thread);
        thread->start(m_settings.idlePriority ? QThread::IdlePriority : QThread::InheritPriority);
    }
}

void BookIndexer::pause()
{
    std::lock_guard lock(m_mutex);
    m_paused = true;
    // The flag and the signals go under one lock, so a helper that registers at the same moment is
    // either in this list or sees m_paused in work()'s watch.helper.
    for (const int pid : m_helpers)
        stopProcess(pid);
}

void BookIndexer::resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
        for (const int pid : m_helpers)
            continueProcess(pid);
    }
    m_wake.notify_all();
}

void BookIndexer::cancel()
{
    m_cancel.cancel();
    // Taken after the flag is set, so a worker about to wait either sees it or is woken.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

void BookIndexer::wait()
{
    std::vector<QThread *> threads;
    {
        std::lock_guard lock(m_mutex);
        // The list is taken out under the lock but waited on without it, because the workers need
        // m_mutex to finish. A later call finds the list empty and returns.
        threads.swap(m_threads);
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
}

// Holds a worker back during a pause and until m_startAt. Cancelling or a failed engine ends the
// wait even while paused, and the result false tells the worker to stop.
bool BookIndexer::waitWhilePaused()
{
    std::unique_lock lock(m_mutex);
    // The token may belong to the whole book and be set without a notify: look again now and then.
    while ((m_paused || std::chrono::steady_clock::now() < m_startAt) && !m_cancel.cancelled() && !m_ocrFailed)
        m_wake.wait_for(lock, std::chrono::milliseconds(200));
    return !m_cancel.cancelled() && !m_ocrFailed;
}

bool BookIndexer::nextPage(std::int32_t &page)
{
    if (!waitWhilePaused())
        return false;
    std::lock_guard lock(m_mutex);
    if (m_next >= m_queue.size())
        return false;
    // Taken and advanced under the lock, so two workers never get the same queue position.
    page = m_queue[m_next++];
    return true;
}

// Returns the languages as they stand or, with `check`, narrows them once to those that can be
// used. It locks m_languagesMutex and may lock m_mutex, so neither may be held by the caller.
std::string BookIndexer::readingLanguages(bool check)
{
    std::string asked;
    {
        std::lock_guard lock(m_languagesMutex);
        if (m_languagesChecked || !check)
            return m_languages;
        asked = m_languages;
    }
    // Tesseract is asked without the lock held: nobody who only reads the languages waits on it.
    std::optional<OcrLanguages> found;
    if (plausibleLanguages(asked))
        found = checkOcrLanguages(asked);
    std::optional<IndexProblem> missing;
    std::string languages;
    {
        std::lock_guard lock(m_languagesMutex);
        // Several workers may have asked Tesseract at the same time; the exchange lets only the
        // first answer count, so the languages change once and the note is given once.
        if (!std::exchange(m_languagesChecked, true) && found && !found->missing.empty() && !found->usable.empty()) {
            // Read with the languages there are; with none, the workers say so when they start.
            missing = {IndexNote::MissingLanguages, found->folder,
                       describeMissing(*found) + "; " + found->usable + " is used"};
            m_languages = found->usable;
            std::lock_guard words(m_mutex);
            // The index records the languages its pages were really read with. For "eng+deu"
            // without deu that is "eng", and a later open() compares against it.
            m_words.languages = m_languages;
        }
        languages = m_languages;
    }
    if (missing)
        note(*missing);
    return languages;
}

std::unique_ptr<PageReader> BookIndexer::makeReader() const
{
    if (m_settings.ocrHelper.empty())
        return std::make_unique<InProcessReader>();
    return std::make_unique<HelperReader>(OcrHelperSettings{m_settings.ocrHelper, m_settings.ocrMemoryMiB,
                                                            m_settings.ocrPageDeadlineMs, m_settings.idlePriority});
}

bool BookIndexer::startEngine(PageReader &reader, const OcrWatch &watch)
{
    // One page at a time per worker: Tesseract's own threads (ten for some steps) would take
    // the cores and a heap arena each from the reader's turns.
    omp_set_max_active_levels(0);
    std::string why;
    // An empty `why` after a failure is how the reader tells being stopped from a real error, and
    // only the error is noted and ends OCR for all workers.
    if (reader.start(readingLanguages(true), watch, &why))
        return true;
    if (why.empty())
        return false; // given up while it started
    // Said once, by the first worker that meets it; the others stop too (the token is the book's).
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = !m_ocrFailed;
        m_ocrFailed = true;
    }
    m_wake.notify_all();
    if (first)
        note({IndexNote::CantRunOcr, m_package, why});
    return false;
}

// Says why the helper ended and counts it for the whole book, over all workers. With
// MaxOcrHelperRestarts at 3, the first three endings return true and the fourth sets m_ocrFailed,
// which makes the other workers leave waitWhilePaused().
bool BookIndexer::helperEnded(const OcrPage &read, std::int32_t page)
{
    IndexProblem ended{IndexNote::HelperCrashed, m_package, read.why};
    switch (read.ended) {
    case HelperEnd::Crashed: ended.note = IndexNote::HelperCrashed; break;
    case HelperEnd::OverLimit: ended.note = IndexNote::HelperOverLimit; break;
    case HelperEnd::TooSlow: ended.note = IndexNote::HelperTooSlow; break;
    case HelperEnd::Garbled: ended.note = IndexNote::HelperGarbled; break;
    }
    ended.page = page;
    ended.amount = read.amount;
    note(ended);
    int endings = 0;
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        endings = ++m_helperEndings;
        if (endings <= MaxOcrHelperRestarts)
            return true;
        first = !m_ocrFailed;
        m_ocrFailed = true;
    }
    m_wake.notify_all();
    if (first) {
        IndexProblem gaveUp{IndexNote::HelperGaveUp, m_package, {}};
        gaveUp.amount = endings;
        note(gaveUp);
    }
    return false;
}

void BookIndexer::work()
{
    // One engine (or helper) for all of this worker's pages, loaded only once there is a page to
    // read: a worker waiting out the start delay or a turn holds no language data.
    std::unique_ptr<PageReader> reader = makeReader();
    OcrWatch watch;
    watch.goOn = [this] { return waitWhilePaused(); };
    watch.paused = [this] {
        std::lock_guard lock(m_mutex);
        return m_paused;
    };
    watch.stopping = [this] {
        std::lock_guard lock(m_mutex);
        return m_cancel.cancelled() || m_ocrFailed;
    };
    watch.helper = [this](int pid, bool running) {
        std::lock_guard lock(m_mutex);
        // A helper that starts during a pause was not yet listed when pause() sent its signals, so
        // it is stopped here.
        if (running && m_paused)
            stopProcess(pid);
        if (running)
            m_helpers.push_back(pid);
        else
            std::erase(m_helpers, pid);
    };
    std::int32_t page = 0;
    while (nextPage(page)) {
        if (!reader->started() && !startEngine(*reader, watch))
            break;
        OcrPage read = reader->read(m_package, page, watch);
        // Nothing is stored, so the page stays NotRead and is queued again when the book is next
        // opened.
        if (read.status == OcrStatus::Cancelled)
            break;
        // A page its helper ended on is left unread, as a page the engine can't read is: the
        // picture that crashed or swelled it would do so again.
        const bool goOn = read.status != OcrStatus::HelperEnded || helperEnded(read, page);
        if (read.status == OcrStatus::Unreadable)
            note({IndexNote::PageUnreadable, m_package, "page index " + std::to_string(page) + ": " + read.why});
        if (read.status != OcrStatus::Read) {
            // Any words read so far are dropped, because an index entry that is not Read but has
            // words is refused by decodeTable().
            read.words = PageWords{};
            read.words.state = PageState::Unreadable;
        }
        int done = 0, total = 0;
        {
            std::lock_guard lock(m_mutex);
            // An index taken up while the page was read already holds it.
            if (m_words.pages[std::size_t(page)].state == PageState::NotRead) {
                m_words.pages[std::size_t(page)] = std::move(read.words);
                // The finder is given the stored page, since read.words was moved from in the line
                // before.
                m_finder.setPage(std::size_t(page), m_words.pages[std::size_t(page)]);
                ++m_done;
                ++m_unsaved;
            }
            done = m_done;
            total = std::int32_t(m_words.pages.size());
        }
        emit progress(done, total);
        save(false);
        // A page's working memory goes back to the system, not kept in this thread's heap for the next.
        ::malloc_trim(0);
        if (!goOn)
            break;
    }
    // A helper ends as soon as its worker has no more pages for it.
    reader.reset();
    // The counter is atomic, so exactly one worker, the last, sees 0. It writes what the others
    // left unsaved and emits finished() once.
    if (--m_running == 0) {
        save(true);
        bool complete = false;
        {
            std::lock_guard lock(m_mutex);
            // Without a place to save, m_unsaved never falls back to 0, so a book indexed only in
            // memory is reported as not complete.
            complete = m_done == std::int32_t(m_words.pages.size()) && !m_saveFailed && m_unsaved == 0;
        }
        emit finished(complete);
    }
}

void BookIndexer::save(bool force)
{
    // Held from encoding to writing, so that an older state can't replace a newer one when two
    // workers save at once.
    std::lock_guard saving(m_saveMutex);
    std::string bytes;
    int unsaved = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_indexPath.empty() || m_unsaved == 0 || (!force && m_unsaved < m_settings.saveEveryPages))
            return;
        // Encoded under m_mutex for a consistent state, then written without it, so searches and
        // other workers don't wait on the disk.
        bytes = encodeIndex(m_words);
        unsaved = m_unsaved;
    }
    std::string why;
    bool saved = replaceAtomically(m_indexPath, bytes, &why);
    if (saved && m_settings.cacheFolder.empty()) {
        // An index beside the package travels with it: readable by all, as a package is.
        RawFile index = RawFile::openRead(m_indexPath);
        index.makeReadableByAll();
    }
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        if (saved)
            m_unsaved -= unsaved;
        // A full disk would fail at every save; only the first failure is noted.
        first = !saved && !m_saveFailed;
        m_saveFailed = m_saveFailed || !saved;
    }
    if (first)
        note({IndexNote::CantSave, m_indexPath, why});
}

SearchAnswer BookIndexer::search(std::string_view query, std::size_t maxHits, bool similar) const
{
    std::lock_guard lock(m_mutex);
    return m_finder.find(query, m_words, maxHits, similar);
}

std::int32_t BookIndexer::pageCount() const
{
    std::lock_guard lock(m_mutex);
    return std::int32_t(m_words.pages.size());
}

std::int32_t BookIndexer::pagesDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool BookIndexer::waitsForRequest() const
{
    std::lock_guard lock(m_mutex);
    // Also true after wait() has cleared the threads of a cancelled run that left pages in the
    // queue.
    return m_opened && m_threads.empty() && m_next < m_queue.size();
}

bool BookIndexer::running() const
{
    return m_running > 0;
}

BookWords BookIndexer::words() const
{
    std::lock_guard lock(m_mutex);
    return m_words;
}

PackageIdentity BookIndexer::identity() const
{
    std::lock_guard lock(m_mutex);
    return m_words.package;
}

std::vector<IndexProblem> BookIndexer::problems() const
{
    std::lock_guard lock(m_mutex);
    return m_problems;
}

std::string BookIndexer::indexPath() const
{
    return m_indexPath;
}

} // namespace yb
