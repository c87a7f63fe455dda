#pragma once

#include "core/CancelToken.h"
#include "search/IndexFile.h"
#include "search/OcrHelper.h"
#include "search/SearchMessages.h"
#include "search/WordSearch.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QThread;

namespace yb {

class PageReader;
struct OcrPage;
struct OcrWatch;

// The largest page that is read for its words.
inline constexpr std::int64_t MaxOcrPageBytes = 256LL << 20;

// The folder the viewer keeps its indexes in, inside its cache folder ($XDG_CACHE_HOME/yearbook-viewer).
inline std::string indexCacheFolder(const std::string &viewerCacheFolder)
{
    return viewerCacheFolder + "/index";
}

// The viewer's values come from its settings file; these are the defaults.
struct IndexerSettings
{
    // The largest number of workers a setting may ask for: each holds an engine and a page.
    static constexpr int MaxWorkers = 64;
    static constexpr int MaxStartDelayMs = 3'600'000;

    std::string languages = "eng+deu";
    // Where the index is kept: a private folder in the user's cache (made when missing), or, when
    // empty, beside the package (what yb index does).
    std::string cacheFolder;
    // 0: one per core. One by default: each worker's engine and page take a few hundred MB.
    int workers = 1;
    std::int32_t autoIndexPages = 2000; // a larger book is indexed only when start() is called
    // Indexing that open() starts by itself waits this long first: a reader who opens a book to
    // leaf through it is not met by OCR fighting the first turns for the cores and memory.
    int startDelayMs = 5000;
    // For the window that drives it: how long after a spread shows indexing stays paused, so that
    // a reader leafing on meets no OCR between turns.
    int quietAfterTurnMs = 1500;
    int saveEveryPages = 8;   // how much work a kill can cost
    bool idlePriority = true; // workers and helpers run only when the cores are free
    // The reading helper's executable (OcrHelper.h): each worker reads its pages through one. Empty:
    // in this process (what yb index does).
    std::string ocrHelper;
    int ocrMemoryMiB = DefaultOcrMemoryMiB;
    int ocrPageDeadlineMs = DefaultOcrPageDeadlineMs;
    bool reindexOtherLanguages = false; // an index beside the package read with other languages is redone
};

// A helper that ends on a page leaves that page unread and is started anew for the next ones; after
// this many new starts for a book the next ending stops its indexing.
inline constexpr int MaxOcrHelperRestarts = 3;

// The words of one book: the index that came with the book or was kept in the cache when one
// matches the package, and OCR of the pages still missing, on idle-priority workers, one page at a
// time each. Searches see what is indexed so far. Signals come from the workers' threads (queued to
// receivers living elsewhere).
class BookIndexer : public QObject
{
    Q_OBJECT
public:
    BookIndexer(std::string packagePath, IndexerSettings settings, CancelToken cancel = {}, QObject *parent = nullptr);
    ~BookIndexer() override; // cancels and waits for the workers

    // Learns the package's identity and takes up a matching index (beside the package first, then
    // the cache). Indexing starts, startDelayMs later, unless the book is complete or larger than
    // autoIndexPages. Languages asked for that are not installed are said (IndexNote::MissingLanguages)
    // and the pages read with those that are. False
    // when the package can't be indexed at all; problems() then says why. Notes about indexes
    // not used are in problems() too. It reads files (a 1,000-page index of 400 words a page
    // takes a few tenths of a second): a window calls it from a worker, once, before the rest.
    bool open();
    // Instead of open(), for a book whose package is not on this computer: the words that came
    // with it, as they are. No page is read, so pages the index lacks are not searched.
    void useWords(BookWords words);
    // After open(): an index that came from elsewhere (beside the package on the server), taken up
    // when it is of this package as one beside it must be; its pages are then not read again.
    // Refused and said (IndexNote::Mismatched) when it is not.
    bool takeWords(BookWords found, const std::string &where);
    // Starts (or goes on with) indexing: a large book's on request.
    void start();
    // A turn decoding: the workers stop between words until resume(); helpers are stopped at once
    // (SIGSTOP), from the caller's thread, not when their idle workers next get a core.
    void pause();
    void resume();
    void cancel();
    // Blocks until the workers have ended (the yb tool, tests).
    void wait();

    // Blocks the indexer's workers while it runs (a search is bounded: MaxPostingsVisited); a
    // window calls it from a worker.
    SearchAnswer search(std::string_view query, std::size_t maxHits = MaxHits, bool similar = true) const;
    std::int32_t pageCount() const;
    std::int32_t pagesDone() const;
    bool waitsForRequest() const; // a large book not asked for yet
    bool running() const;
    BookWords words() const;
    PackageIdentity identity() const; // of the package (after open())
    std::vector<IndexProblem> problems() const;
    std::string indexPath() const; // where the index is kept

signals:
    void progress(int done, int total);
    void problem(yb::IndexProblem problem);
    // The workers ended: complete is true when every page is indexed and the index is saved.
    void finished(bool complete);

private:
    void begin(std::chrono::milliseconds delay);
    void work();
    std::unique_ptr<PageReader> makeReader() const;
    bool startEngine(PageReader &reader, const OcrWatch &watch);
    // A helper that ended on the page: said and counted; false once it has ended too often.
    bool helperEnded(const OcrPage &read, std::int32_t page);
    bool nextPage(std::int32_t &page);
    bool waitWhilePaused();
    void save(bool force);
    void note(IndexProblem p);
    bool adopt(const std::string &path, bool requireLanguages);
    // The words' pages not read yet become the queue (m_mutex held).
    void queueUnread();

    const std::string m_package;
    const IndexerSettings m_settings;
    // The languages the pages are read with: those of the settings that are installed. Tesseract
    // is asked which those are only when a page is to be read (or an index read with others is
    // met), not when the book opens: a reader who only turns pages never loads it.
    // `check`: ask Tesseract first, once; without it, the languages as they stand.
    std::string readingLanguages(bool check);
    std::mutex m_languagesMutex;
    std::string m_languages;
    bool m_languagesChecked = false;
    CancelToken m_cancel;
    std::string m_indexPath;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    BookWords m_words;
    WordFinder m_finder;
    std::vector<std::int32_t> m_queue;
    std::size_t m_next = 0;
    std::int32_t m_done = 0;
    int m_unsaved = 0;
    bool m_paused = false;
    std::chrono::steady_clock::time_point m_startAt; // no page is read before
    bool m_opened = false;
    bool m_saveFailed = false;
    bool m_ocrFailed = false; // the engine could not start: no worker goes on
    int m_helperEndings = 0;
    std::vector<int> m_helpers; // the workers' helper processes, stopped at once by pause()
    std::vector<IndexProblem> m_problems;
    std::mutex m_saveMutex;
    std::vector<QThread *> m_threads;
    std::atomic_int m_running{0};
};

// Why an index read as `read` from `path` is refused; nothing when it was read (or is not there).
std::optional<IndexProblem> refusal(const IndexReadResult &read, const std::string &path);

} // namespace yb

Q_DECLARE_METATYPE(yb::IndexProblem)
