// libvips (glib) before Qt, whose keyword macros glib's headers would trip over.
#include <vips/vips.h>

#include "maker/WebEdition.h"

#include "core/Messages.h"
#include "core/RawFile.h"
#include "maker/MakerSettings.h"
#include "package/PackageReader.h"
#include "search/BookIdentity.h"
#include "search/IndexFile.h"
#include "search/PeopleIndex.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yb::maker {

namespace {

constexpr const char *PicturesPrefix = "web-";
constexpr std::int64_t HashChunkBytes = 1 << 20;
constexpr const char *BookTemplate = "book.html";
// The reader's own files: few and small; anything else in its folder is not ours to publish.
constexpr int MaxReaderFiles = 64;
constexpr std::int64_t MaxReaderFileBytes = 1 << 20;
// Sixteen hex digits keep 64 bits of the SHA-256, which names both the pictures' folder and the
// reader's.
constexpr int ReaderHashChars = 16;
constexpr int MaxTitleChars = 200;
constexpr int MaxLinkChars = 2048; // the reader refuses a longer one
// The reader's layout, as its style sheet and code have it: the bar's height, and the screen width
// below which it shows one page.
constexpr int WebBarPixels = 44;
constexpr int WebSinglePageBelow = 700;

std::string vipsReason()
{
    // libvips adds to its error buffer until it is cleared, so it is emptied here; otherwise the
    // next failure would repeat this one's text. The copy must be taken before the clearing.
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "libvips failed" : text;
}

bool writeFile(const fs::path &path, const void *data, std::int64_t size, std::string &why)
{
    RawFile f = RawFile::createExclusive(path.string(), &why);
    if (!f.isOpen())
        return false;
    // close() is checked as well as the write, since a full disk or a network file system may
    // report its error only then. When errno holds nothing, EIO stands in, so that the message
    // still has a reason.
    if (!f.writeAll(data, size) || !f.close()) {
        why = "can't write " + msg::shownName(path.string()) + ": " + systemReason(errno ? errno : EIO);
        return false;
    }
    // The web server's account reads what publish writes.
    ::chmod(path.c_str(), 0644);
    return true;
}

bool writeFile(const fs::path &path, const QByteArray &bytes, std::string &why)
{
    return writeFile(path, bytes.constData(), bytes.size(), why);
}

// Owns a buffer that a libvips save call allocates, which has to go back through g_free. A null
// pointer is fine there, so a save that failed needs no special case. Don't copy one: both copies
// would free the same memory.
struct VipsBuffer
{
    void *data = nullptr;
    size_t size = 0;
    ~VipsBuffer() { g_free(data); }
};

using ImagePtr = std::unique_ptr<VipsImage, decltype(&g_object_unref)>;

std::string picName(int index, int count)
{
    // Pages are numbered from 1 and padded to at least five digits, or to as many as the count
    // has: index 0 of 12 pages gives p00001, and of 123456 pages p000001. So the names sort in
    // page order. The file names, book.json and the preload links all depend on this one function
    // and must be given the same count.
    const std::string digits = std::to_string(index + 1);
    const std::size_t width = std::max<std::size_t>(5, std::to_string(count).size());
    return "p" + std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// What one worker hands back for one page. An empty problem means success, and makePages judges by
// that alone; bytes adds up the picture files written for the page.
struct MadePage
{
    int width = 0, height = 0; // upright, as a browser shows it
    bool webp = false;
    std::int64_t bytes = 0;
    std::string problem;
};

// The page pictures' folder, named by what they are made from (the full-size package and how they are
// made), so that a browser may keep them for ever and a book published again with other pages gets
// another folder.
bool picturesFolderName(const std::string &fullPath, std::string &name, std::string &why)
{
    RawFile in = RawFile::openRead(fullPath, &why);
    if (!in.isOpen())
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Format, qualities and widths go into the hash ahead of the package, parted by spaces so that
    // neighbouring numbers can't run together. A change to one of them gives a new folder name
    // even when the package is the same.
    std::string recipe = std::to_string(WebEditionFormat) + " " + std::to_string(WebJpegQuality) + " " +
                         std::to_string(WebWebpQuality);
    for (const int width : WebPageWidths)
        recipe += " " + std::to_string(width);
    hash.addData(QByteArrayView(recipe.data(), qsizetype(recipe.size())));
    std::vector<char> chunk(HashChunkBytes);
    const std::int64_t size = in.size();
    // The package is hashed a chunk at a time, so memory stays at one mebibyte whatever its size.
    // A read may return less than was asked, hence the step by got; no bytes before the expected
    // end counts as a failure, or the loop would never finish.
    for (std::int64_t at = 0; at < size;) {
        const std::int64_t got = in.readAt(at, chunk.data(), std::min<std::int64_t>(HashChunkBytes, size - at));
        if (got <= 0) {
            why = "can't read " + msg::shownName(fullPath) + ": " + systemReason(errno ? errno : EIO);
            return false;
        }
        hash.addData(QByteArrayView(chunk.data(), qsizetype(got)));
        at += got;
    }
    name = PicturesPrefix + hash.result().toHex().left(ReaderHashChars).toStdString();
    return true;
}

// One page: its full-size bytes as they are, and each web width in JPEG and WebP (WebP kept only
// when the page's WebP pictures together are the smaller).
MadePage makePage(const OpenPackage &full, int index, const std::string &pic, const fs::path &folder)
{
    MadePage made;
    const PageBytes page = readPageBytes(full, index, MaxWebSourceBytes);
    if (page.result != FetchResult::Done || !page.complete || page.tooLarge || page.bytes.empty()) {
        made.problem = "can't read page " + std::to_string(index + 1) + " of the full-size package";
        return made;
    }
    if (!writeFile(folder / (pic + ".jpg"), page.bytes.data(), std::int64_t(page.bytes.size()), made.problem))
        return made;
    made.bytes += std::int64_t(page.bytes.size());
    // libvips reads from page.bytes in place and takes no copy. page is declared before source, so
    // it is destroyed after it, and that order must stay.
    ImagePtr source(vips_image_new_from_buffer(page.bytes.data(), page.bytes.size(), "", nullptr), g_object_unref);
    if (!source) {
        made.problem = "page " + std::to_string(index + 1) + " is no picture libvips reads: " + vipsReason();
        return made;
    }
    // An orientation tag with a quarter turn swaps the sides: a picture stored as 3000x2000 is
    // recorded as 2000x3000. The thumbnails below are turned upright by libvips too, so the widths
    // compared in the loop are upright ones.
    const bool turned = vips_image_get_orientation_swap(source.get());
    made.width = turned ? source->Ysize : source->Xsize;
    made.height = turned ? source->Xsize : source->Ysize;

    struct Made
    {
        int width;
        QByteArray jpeg, webp;
    };
    std::vector<Made> sizes;
    std::int64_t jpegBytes = 0, webpBytes = 0;
    for (const int width : WebPageWidths) {
        // Breaking off, not skipping, relies on WebPageWidths being in rising order. A width equal
        // to the page's own is left out as well, since the full-size file already serves it.
        // firstSpreadPreload repeats this test to know which files exist, so the two must change
        // together.
        if (width >= made.width)
            break;
        VipsImage *scaled = nullptr;
        // The height limit is set as high as libvips allows, so the width alone decides the scale,
        // and VIPS_SIZE_DOWN forbids enlarging. The const_cast is there for the C signature; the
        // input is only read.
        if (vips_thumbnail_buffer(const_cast<char *>(page.bytes.data()), page.bytes.size(), &scaled, width, "height",
                                  VIPS_MAX_COORD, "size", VIPS_SIZE_DOWN, nullptr)) {
            made.problem = "can't scale page " + std::to_string(index + 1) + ": " + vipsReason();
            return made;
        }
        // Two encodings read the picture twice; a thumbnail streams its source only once.
        ImagePtr streamed(scaled, g_object_unref);
        ImagePtr image(vips_image_copy_memory(streamed.get()), g_object_unref);
        if (!image) {
            made.problem = "can't scale page " + std::to_string(index + 1) + ": " + vipsReason();
            return made;
        }
        VipsBuffer jpeg, webp;
        // The save calls return nonzero on failure, and || stops at the first one; whatever was
        // already encoded is freed by its VipsBuffer.
        if (vips_jpegsave_buffer(image.get(), &jpeg.data, &jpeg.size, "Q", WebJpegQuality, "strip", TRUE,
                                 "optimize_coding", TRUE, "interlace", TRUE, nullptr) ||
            vips_webpsave_buffer(image.get(), &webp.data, &webp.size, "Q", WebWebpQuality, "strip", TRUE, nullptr)) {
            made.problem = "can't write page " + std::to_string(index + 1) + ": " + vipsReason();
            return made;
        }
        // QByteArray copies the bytes here, so the libvips buffers can go at the end of each
        // round.
        sizes.push_back({width, QByteArray(static_cast<const char *>(jpeg.data), qsizetype(jpeg.size)),
                         QByteArray(static_cast<const char *>(webp.data), qsizetype(webp.size))});
        jpegBytes += std::int64_t(jpeg.size);
        webpBytes += std::int64_t(webp.size);
    }
    // The choice is made once for the whole page, because book.json has a single WebP flag for it.
    // With JPEGs of 300 and 500 KB and WebPs of 320 and 450 KB, 770 beats 800 and both sizes get a
    // WebP, though the first is larger. A tie, or a page with no scaled sizes, stays with JPEG.
    made.webp = !sizes.empty() && webpBytes < jpegBytes;
    // Nothing scaled is written before this point, since the totals over all sizes decide whether
    // the WebP files are wanted.
    for (const Made &m : sizes) {
        const std::string stem = pic + "-" + std::to_string(m.width);
        if (!writeFile(folder / (stem + ".jpg"), m.jpeg, made.problem) ||
            (made.webp && !writeFile(folder / (stem + ".webp"), m.webp, made.problem)))
            return made;
        made.bytes += m.jpeg.size() + (made.webp ? m.webp.size() : 0);
    }
    return made;
}

bool makePages(const WebEditionPlan &plan, const OpenPackage &full, int pageCount, std::vector<MadePage> &made,
               const fs::path &folder, std::string &why)
{
    // The vector gets its full length before a thread starts. Each worker then writes only the
    // elements whose index it drew, so no lock is needed and nothing is reallocated under another
    // worker.
    made.assign(std::size_t(pageCount), MadePage{});
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // hardware_concurrency may answer 0, which the line above turns into 1. There are never more
    // workers than pages: 3 pages on 8 cores get 3.
    const int workers = std::clamp(plan.threads > 0 ? plan.threads : cores, 1, std::max(1, pageCount));
    std::atomic_int next{0};
    std::atomic_bool failed{false};
    auto work = [&] {
        // next++ hands each index to one worker only. After a failure no new page is begun, but
        // those under way are finished; pages never begun keep an empty problem, so the check
        // after the joins must look at the whole vector.
        for (int i = next++; i < pageCount && !failed; i = next++) {
            made[std::size_t(i)] = makePage(full, i, picName(i, pageCount), folder);
            if (!made[std::size_t(i)].problem.empty())
                failed = true;
        }
        // Threads that libvips didn't start itself have to release its per-thread data before they
        // end. The calling thread runs this too, as it is one of the workers.
        vips_thread_shutdown();
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread does a share of the work itself.
    for (int t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    // If several pages failed, the first in page order is reported, which need not be the first
    // that failed in time.
    for (const MadePage &m : made)
        if (!m.problem.empty()) {
            why = m.problem;
            return false;
        }
    return true;
}

// The words of the full-size pages as the reader searches them; false (nothing written) when the
// made book has no index of its own full-size package.
bool writeWords(const WebEditionPlan &plan, const fs::path &bookFolder, const Reporter &say, std::string &why)
{
    // False has two meanings, told apart by why: left alone, the book merely goes without search;
    // filled in, a file couldn't be written and publishing must stop. The caller relies on why
    // being empty before this call.
    const std::string package = (fs::path(plan.outdir) / FullPackage).string();
    const std::string indexPath = indexPathBeside(package);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(indexPath, ec)))
        return false;
    BookWords words;
    const IndexReadResult read = readIndexFile(indexPath, words);
    PackageIdentity identity;
    // packageIdentity is called without why on purpose: a reason left there would turn a missing
    // search into a failed publish.
    if (read.status != IndexReadStatus::Read || !packageIdentity(package, identity) || !(identity == words.package)) {
        say("the word index " + msg::shownName(indexPath) + " is not one of this book's; the web reader gets no search");
        return false;
    }
    QJsonArray pages;
    for (const PageWords &page : words.pages) {
        QJsonArray flat;
        // Six values in a row for each word, with no array or keys around them, which keeps the
        // file small. Whoever reads it must step by six, so adding a value means changing the
        // reader too.
        for (const OcrWord &w : page.words)
            flat << w.left << w.top << w.width << w.height << int(w.line) << QString::fromStdString(w.text);
        pages.append(flat);
    }
    const QJsonObject root{{"format", WebEditionFormat}, {"pages", pages}};
    if (!writeFile(bookFolder / "words.json", QJsonDocument(root).toJson(QJsonDocument::Compact), why))
        return false;
    // The index of names, for the reader's list of people: where each stands, to mark it there.
    QJsonArray people;
    for (const Person &person : findPeople(words).people) {
        QJsonArray on;
        // Each place is page, left, top, width and height, with the page as findPeople gives it.
        for (const NamePlace &place : person.places)
            on.append(QJsonArray{place.page, place.box.left, place.box.top, place.box.width, place.box.height});
        people.append(QJsonArray{QString::fromStdString(person.name), on});
    }
    const QJsonObject names{{"format", WebEditionFormat}, {"people", people}};
    return writeFile(bookFolder / "people.json", QJsonDocument(names).toJson(QJsonDocument::Compact), why);
}

QString htmlText(const std::string &text)
{
    // The cut comes before the escaping; the other way round it could split an entity such as
    // &amp;amp; in the middle.
    return QString::fromStdString(text).left(MaxTitleChars).toHtmlEscaped();
}

// The reader's files under a folder named by their content, made beside and renamed into place, so a
// browser may keep them for ever and a book's index.html never points at a half-copied reader.
bool publishReader(const WebEditionPlan &plan, const fs::path &source, std::string &folderName, std::string &why)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(source, ec)) {
        const std::string name = e.path().filename().string();
        // The template is left out because it is filled in for each book and never served as it
        // is, so a change to it alone doesn't give the reader a new folder.
        if (!e.is_regular_file(ec) || name == BookTemplate || name.starts_with('.'))
            continue;
        files.push_back(e.path());
        // Exactly 64 files pass; the 65th ends the scan, so a wrong source folder is refused
        // before its contents are read.
        if (int(files.size()) > MaxReaderFiles) {
            why = msg::shownName(source.string()) + " holds more files than the web reader has";
            return false;
        }
    }
    if (ec || files.empty()) {
        why = "the web reader's files are not in " + msg::shownName(source.string());
        return false;
    }
    // A directory is listed in no fixed order. Without sorting, the same files could hash to
    // different folder names.
    std::sort(files.begin(), files.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<std::string> contents;
    for (const fs::path &f : files) {
        std::string bytes;
        if (!readBounded(f.string(), MaxReaderFileBytes, bytes, &why))
            return false;
        const std::string name = f.filename().string();
        // The length takes in the string's closing NUL, which parts the name from the contents.
        // Otherwise a file "a" holding "bc" and a file "ab" holding "c" would add the same bytes
        // to the hash.
        hash.addData(QByteArrayView(name.data(), qsizetype(name.size() + 1)));
        hash.addData(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        // The bytes are kept and later written from memory, so what is published is what was
        // hashed even if the source changes meanwhile.
        contents.push_back(std::move(bytes));
    }
    folderName = hash.result().toHex().left(ReaderHashChars).toStdString();
    const fs::path root(plan.readerRoot);
    const fs::path place = root / folderName;
    // A link planted in the web root would have publish write, or trust, what lies elsewhere.
    if (fs::is_directory(fs::symlink_status(place, ec)))
        return true;
    if (fs::is_symlink(fs::symlink_status(root, ec)) || fs::is_symlink(fs::symlink_status(place, ec))) {
        why = msg::shownName(fs::is_symlink(fs::symlink_status(root, ec)) ? root.string() : place.string()) +
              " is a link, not the web reader's folder";
        return false;
    }
    // create_directory makes one level only: the parent of readerRoot has to exist.
    if (!fs::is_directory(fs::symlink_status(root, ec)) && !fs::create_directory(root, ec)) {
        why = "can't create " + msg::shownName(root.string()) + ": " + ec.message();
        return false;
    }
    ::chmod(root.c_str(), 0755);
    // The work folder lies in the same root as its final place, because a rename can't cross file
    // systems. The process id keeps two publishes at once apart, and the next line clears what an
    // earlier process with the same id may have left.
    const fs::path work = root / (".part-" + std::to_string(::getpid()) + "-" + folderName);
    fs::remove_all(work, ec);
    if (!fs::create_directory(work, ec)) {
        why = "can't create " + msg::shownName(work.string()) + ": " + ec.message();
        return false;
    }
    ::chmod(work.c_str(), 0755);
    bool ok = true;
    for (std::size_t i = 0; ok && i < files.size(); ++i)
        ok = writeFile(work / files[i].filename(), contents[i].data(), std::int64_t(contents[i].size()), why);
    if (ok && ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, place.c_str(), RENAME_NOREPLACE) != 0 &&
        !fs::is_directory(fs::symlink_status(place, ec))) { // another publish may have put the same reader there first
        why = "can't create " + msg::shownName(place.string()) + ": " + systemReason(errno);
        ok = false;
    }
    // After a successful rename there is nothing left under this name. Otherwise this removes a
    // half-made copy, or the one made needlessly because another publish was first.
    fs::remove_all(work, ec);
    return ok;
}

// The first spread's pictures, asked for with the page itself (before the reader's code has run), with
// the sizes the reader gives them: a page beside the bar's height at its own shape, half the width of
// a wide screen, the whole width of a narrow or portrait one (where only the first page shows).
QString firstSpreadPreload(const std::vector<MadePage> &made, int pageCount, const std::string &folder)
{
    QString links;
    for (int i = 0; i < std::min(2, pageCount); ++i) {
        const MadePage &m = made[std::size_t(i)];
        const std::string pic = folder + "/" + picName(i, pageCount);
        QStringList srcset;
        // These names must be the ones makePage wrote: the same width test, and WebP only where
        // the page's flag is set. The full-size picture added after the loop is a JPEG in either
        // case.
        for (const int width : WebPageWidths)
            if (width < m.width)
                srcset << QString::fromStdString(pic + "-" + std::to_string(width) + (m.webp ? ".webp " : ".jpg ") +
                                                 std::to_string(width) + "w");
        srcset << QString::fromStdString(pic + ".jpg " + std::to_string(m.width) + "w");
        // The width a page takes when it fills the height under the bar: a 2000x3000 page gives
        // calc((100vh - 44px) * 0.6667).
        const QString height = QStringLiteral("calc((100vh - %1px) * %2)")
                                   .arg(WebBarPixels)
                                   .arg(double(m.width) / double(m.height), 0, 'f', 4);
        // max-width is 699px so that it meets the second page's min-width of 700px with no width
        // in both or in neither.
        const QString sizes = QStringLiteral("(max-width: %1px) or (orientation: portrait) min(100vw, %2), min(50vw, %2)")
                                  .arg(WebSinglePageBelow - 1)
                                  .arg(height);
        // One arg call with all three strings fills the places in a single pass, so a percent sign
        // and digit within an address are not taken for a place to fill. The first page has no
        // media condition because it shows in both layouts.
        links += QStringLiteral("<link rel=\"preload\" as=\"image\" imagesrcset=\"%1\" imagesizes=\"%2\"%3>\n")
                     .arg(srcset.join(QStringLiteral(", ")).toHtmlEscaped(), sizes,
                          i == 0 ? QString()
                                 : QStringLiteral(" media=\"(min-width: %1px) and (orientation: landscape)\"")
                                       .arg(WebSinglePageBelow));
    }
    return links;
}

} // namespace

std::string webReaderSource()
{
    // The environment variable wins if it isn't empty, then a web-reader folder beside the
    // program, then the installed place: /usr/bin/yb leads to /usr/share/yb/web-reader. That last
    // path is returned unchecked; if it is missing, writeWebEdition finds out when it reads the
    // template.
    if (const char *env = std::getenv("YB_WEB_READER"); env && *env)
        return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const fs::path beside = exe.parent_path() / "web-reader";
    if (fs::is_directory(beside, ec))
        return beside.string();
    return (exe.parent_path().parent_path() / "share" / "yb" / "web-reader").string();
}

bool writeWebEdition(const WebEditionPlan &plan, WebEditionResult &result, const Reporter &say, std::string &why)
{
    const fs::path source = plan.readerSource.empty() ? fs::path(webReaderSource()) : fs::path(plan.readerSource);
    std::string page;
    // The template is read first, though it is used last, so that a missing reader is reported
    // before the long work on the pictures.
    if (!readBounded((source / BookTemplate).string(), MaxReaderFileBytes, page, &why)) {
        why = "can't read the web reader's page " + msg::shownName((source / BookTemplate).string()) + ": " + why;
        return false;
    }
    const std::string fullPath = (fs::path(plan.outdir) / FullPackage).string();
    const OpenPackage full = holdPackage(fullPath, &why);
    if (!full.isOpen())
        return false;
    const OpenInfo info = openYearbook(full, [](const Report &) {});
    if (!info.opened || info.pageCount < 1 || info.firstDamagedPage >= 0) {
        why = msg::shownName(fullPath) + " is not a whole package";
        return false;
    }
    if (!startVips("yb")) {
        why = "libvips can't start: " + vipsReason();
        return false;
    }
    std::string picturesFolder;
    if (!picturesFolderName(fullPath, picturesFolder, why))
        return false;
    const fs::path book(plan.bookFolder);
    const fs::path pictures = book / picturesFolder;
    std::error_code ec;
    // create_directory also returns false for a folder that is already there, so bookFolder must
    // exist but not yet hold these pictures.
    if (!fs::create_directory(pictures, ec)) {
        why = "can't create " + msg::shownName(pictures.string()) + ": " + ec.message();
        return false;
    }
    ::chmod(pictures.c_str(), 0755);
    std::vector<MadePage> made;
    if (!makePages(plan, full, info.pageCount, made, pictures, why))
        return false;
    // An empty why after false means there is no usable index; publishing goes on and book.json
    // then names no search files.
    const bool searchable = writeWords(plan, book, say, why);
    if (!searchable && !why.empty())
        return false;
    if (!publishReader(plan, source, result.readerFolder, why))
        return false;

    QJsonArray sizes, pages;
    for (const int width : WebPageWidths)
        sizes << width;
    for (int i = 0; i < info.pageCount; ++i) {
        const MadePage &m = made[std::size_t(i)];
        // Only the base name is listed; the reader builds the file names from it with the sizes
        // and the last value, which is 1 where WebP files exist. The running total below adds to
        // what result already holds, so it should come in fresh.
        pages.append(QJsonArray{QString::fromStdString(picName(i, info.pageCount)), m.width, m.height, m.webp ? 1 : 0});
        result.pictureBytes += m.bytes;
        if (m.webp)
            result.pagesInWebp.push_back(picName(i, info.pageCount));
    }
    QJsonObject data{{"format", WebEditionFormat},
                     {"title", QString::fromStdString(plan.title).left(MaxTitleChars)},
                     {"firstNumber", info.firstPageNumber},
                     {"link", QString::fromStdString(plan.link.empty() ? publishSite(makerSettingsPath()) : plan.link)
                                  .left(MaxLinkChars)},
                     {"pictures", QString::fromStdString(picturesFolder) + QLatin1Char('/')},
                     {"sizes", sizes},
                     {"pages", pages}};
    // Both keys depend on the one flag, as writeWords returns true only when both files are
    // written.
    if (searchable) {
        data.insert("words", "words.json");
        data.insert("people", "people.json");
    }
    if (!writeFile(book / "book.json", QJsonDocument(data).toJson(QJsonDocument::Compact), why))
        return false;

    // readerFromPage is joined as it stands, so it must be empty or end in a slash: "../" gives
    // "../", the folder name and "/". dataFromPage is joined to the pictures' folder in the same
    // way below.
    const QString reader = QString::fromStdString(plan.readerFromPage + result.readerFolder + "/").toHtmlEscaped();
    const QString html =
        QString::fromStdString(page)
            .replace(QStringLiteral("@READER@"), reader)
            .replace(QStringLiteral("@DATA@"), QString::fromStdString(plan.dataFromPage).toHtmlEscaped())
            .replace(QStringLiteral("@TITLE@"), htmlText(plan.title))
            .replace(QStringLiteral("@PRELOAD@"),
                     firstSpreadPreload(made, info.pageCount, plan.dataFromPage + picturesFolder));
    const fs::path pageFolder = plan.pageFolder.empty() ? book : fs::path(plan.pageFolder);
    // index.html is written last, when the pictures, the reader and book.json are in place, so a
    // failure earlier on leaves no new page pointing at an unfinished book.
    return writeFile(pageFolder / "index.html", html.toUtf8(), why);
}

} // namespace yb::maker
