#include "PageMaker.h"

#include "Messages.h"
#include "RawFile.h"

#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace yb::maker {

namespace {

// The loaders a maker's input may reach; libvips has many more (some unsafe on hostile files).
constexpr const char *AllowedLoaders[] = {"jpegload_source", "pngload_source",  "tiffload_source",
                                          "heifload_source", "webpload_source", "pdfload_source"};
constexpr const char *PictureExtensions[] = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".heif", ".webp"};
// A PDF with more pages than this is not a yearbook (and would only exhaust the disk).
constexpr int MaxPdfPages = 100'000;

struct Unref
{
    void operator()(void *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Image = std::unique_ptr<VipsImage, Unref>;
using Source = std::unique_ptr<VipsSource, Unref>;

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// libvips keeps one error buffer for the process: its last line is this failure's reason.
std::string vipsReason()
{
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (const size_t nl = text.rfind('\n'); nl != std::string::npos)
        text = text.substr(nl + 1);
    return text.empty() ? std::string("libvips gave no reason") : text;
}

bool isPicture(const std::string &name)
{
    const std::string lower = lowerAscii(name);
    return std::any_of(std::begin(PictureExtensions), std::end(PictureExtensions),
                       [&](const char *ext) { return lower.size() > std::strlen(ext) && lower.ends_with(ext); });
}

// A source on a file opened as every input is: regular files only, never blocking. The file
// stays open with the source (libvips takes its own descriptor).
struct Opened
{
    RawFile file;
    Source source;
    std::string loader;
};

bool openSource(const std::string &path, Opened &out, std::string &why)
{
    out.file = RawFile::openRead(path, &why);
    if (!out.file.isOpen())
        return false;
    out.source.reset(vips_source_new_from_descriptor(out.file.fd()));
    if (!out.source) {
        why = vipsReason();
        return false;
    }
    const char *loader = vips_foreign_find_load_source(out.source.get());
    if (!loader) {
        vips_error_clear();
        why = "it is not a picture libvips can read (JPEG, PNG, TIFF, HEIF, WebP or PDF)";
        return false;
    }
    // The class's nickname (jpegload_source, ...) names the format whichever library reads it.
    const GType type = g_type_from_name(loader);
    gpointer cls = type ? g_type_class_ref(type) : nullptr;
    out.loader = cls ? VIPS_OBJECT_CLASS(cls)->nickname : loader;
    if (cls)
        g_type_class_unref(cls);
    if (std::none_of(std::begin(AllowedLoaders), std::end(AllowedLoaders),
                     [&](const char *name) { return out.loader == name; })) {
        why = "its format (" + out.loader + ") is not one the maker takes: JPEG, PNG, TIFF, HEIF, WebP or PDF";
        return false;
    }
    return true;
}

// Why a PDF can't be opened, in the maker's words: an encrypted one needs a different fix.
std::string pdfProblem(const std::string &reason)
{
    const std::string lower = lowerAscii(reason);
    if (lower.find("encrypt") != std::string::npos || lower.find("password") != std::string::npos)
        return "the PDF is encrypted (protected by a password); export it again without protection";
    return "the PDF is damaged or not a PDF (" + reason + ")";
}

std::string pixels(std::int64_t w, std::int64_t h)
{
    return std::to_string(w) + " x " + std::to_string(h) + " pixels";
}

std::string megapixels(std::int64_t n)
{
    return std::to_string(n / 1'000'000) + " megapixels";
}

// Onto the background, in 8-bit sRGB, fitted into the shape (centred) when one is given, then
// written as a JPEG without metadata.
bool finishAndSave(Image img, const MakeSettings &s, const PageShape *shape, const std::string &path, std::string &why)
{
    VipsArrayDouble *bg =
        vips_array_double_newv(3, double(s.background[0]), double(s.background[1]), double(s.background[2]));
    const auto freeBg = std::unique_ptr<VipsArrayDouble, void (*)(VipsArrayDouble *)>(
        bg, [](VipsArrayDouble *area) { vips_area_unref(VIPS_AREA(area)); });
    VipsImage *out = nullptr;
    if (vips_image_hasalpha(img.get())) {
        if (vips_flatten(img.get(), &out, "background", bg, nullptr))
            return why = vipsReason(), false;
        img.reset(out);
    }
    if (vips_image_guess_interpretation(img.get()) != VIPS_INTERPRETATION_sRGB || img->Bands != 3) {
        if (vips_colourspace(img.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr))
            return why = vipsReason(), false;
        img.reset(out);
    }
    if (img->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(img.get(), &out, VIPS_FORMAT_UCHAR, nullptr))
            return why = vipsReason(), false;
        img.reset(out);
    }
    if (shape && (img->Xsize != shape->width || img->Ysize != shape->height)) {
        if (vips_gravity(img.get(), &out, VIPS_COMPASS_DIRECTION_CENTRE, shape->width, shape->height, "extend",
                         VIPS_EXTEND_BACKGROUND, "background", bg, nullptr))
            return why = vipsReason(), false;
        img.reset(out);
    }
    if (vips_jpegsave(img.get(), path.c_str(), "Q", s.quality, "strip", TRUE, nullptr))
        return why = vipsReason(), false;
    return true;
}

bool thumbnail(Opened &in, const PageRef &page, int width, int height, bool onlyDown, bool toSrgb, Image &out,
               std::string &why)
{
    VipsImage *img = nullptr;
    const std::string options = page.pdfPage >= 0 ? "page=" + std::to_string(page.pdfPage) : std::string();
    const int rc = toSrgb ? vips_thumbnail_source(in.source.get(), &img, width, "height", height, "size",
                                                  onlyDown ? VIPS_SIZE_DOWN : VIPS_SIZE_BOTH, "option_string",
                                                  options.c_str(), "export_profile", "srgb", nullptr)
                          : vips_thumbnail_source(in.source.get(), &img, width, "height", height, "size",
                                                  onlyDown ? VIPS_SIZE_DOWN : VIPS_SIZE_BOTH, "option_string",
                                                  options.c_str(), nullptr);
    if (rc) {
        why = vipsReason();
        return false;
    }
    out.reset(img);
    return true;
}

} // namespace

bool startVips(const char *argv0)
{
    if (VIPS_INIT(argv0))
        return false;
    // Pages run side by side on workers of our own, one page each, memory bounded by streaming;
    // nothing is kept between pages.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoadPdf", FALSE);
    return true;
}

bool naturalLess(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0')
                ++ei;
            while (ej < b.size() && b[ej] == '0')
                ++ej;
            size_t ni = ei, nj = ej;
            while (ni < a.size() && std::isdigit(static_cast<unsigned char>(a[ni])))
                ++ni;
            while (nj < b.size() && std::isdigit(static_cast<unsigned char>(b[nj])))
                ++nj;
            if (ni - ei != nj - ej)
                return ni - ei < nj - ej;
            if (const int c = a.compare(ei, ni - ei, b, ej, nj - ej); c != 0)
                return c < 0;
            i = ni;
            j = nj;
            continue;
        }
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb)
            return la < lb;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // equal but for case or leading zeros: a fixed order all the same
}

std::string pageName(const PageRef &page)
{
    const std::string file = msg::shownName(page.file);
    return page.pdfPage < 0 ? file : file + " page " + std::to_string(page.pdfPage + 1);
}

bool listPages(const std::vector<std::string> &sources, const MakeSettings &settings, std::vector<PageRef> &pages,
               const Reporter &say)
{
    auto addFile = [&](const std::string &path) {
        std::string why;
        Opened in;
        if (!openSource(path, in, why)) {
            say(msg::shownName(path) + ": can't read it: " + why);
            return false;
        }
        VipsImage *img = nullptr;
        if (in.loader == "pdfload_source") {
            if (vips_pdfload_source(in.source.get(), &img, nullptr)) {
                say(msg::shownName(path) + ": " + pdfProblem(vipsReason()));
                return false;
            }
            const Image header(img);
            const int n = vips_image_get_n_pages(img);
            if (n < 1 || n > MaxPdfPages) {
                say(msg::shownName(path) + ": the PDF has " + std::to_string(n) + " pages; a book has 1 to " +
                    std::to_string(MaxPdfPages));
                return false;
            }
            for (int p = 0; p < n; ++p)
                pages.push_back(PageRef{path, p});
            return true;
        }
        if (!(img = vips_image_new_from_source(in.source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr))) {
            say(msg::shownName(path) + ": can't read the picture: " + vipsReason());
            return false;
        }
        const Image header(img);
        const std::int64_t count = std::int64_t(img->Xsize) * img->Ysize;
        if (count > settings.maxPixels) {
            say(msg::shownName(path) + ": the picture is " + pixels(img->Xsize, img->Ysize) +
                ", more than the limit of " + megapixels(settings.maxPixels));
            return false;
        }
        pages.push_back(PageRef{path, -1});
        return true;
    };
    for (const std::string &source : sources) {
        std::error_code ec;
        const fs::file_status st = fs::status(source, ec);
        if (fs::is_directory(st)) {
            std::vector<std::string> names;
            for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                std::error_code typeEc;
                if (name.starts_with('.') || !it->is_regular_file(typeEc))
                    continue;
                if (isPicture(name))
                    names.push_back(name);
            }
            if (ec) {
                say(msg::shownName(source) + ": can't list the folder: " + ec.message());
                return false;
            }
            if (names.empty()) {
                say(msg::shownName(source) + ": the folder holds no pictures (JPEG, PNG, TIFF, HEIF or WebP)");
                return false;
            }
            std::sort(names.begin(), names.end(), naturalLess);
            for (const std::string &name : names)
                if (!addFile((fs::path(source) / name).string()))
                    return false;
        } else if (fs::exists(st)) {
            if (!addFile(source))
                return false;
        } else {
            say(msg::shownName(source) + ": no such file or folder");
            return false;
        }
    }
    return true;
}

bool renderPage(const PageRef &page, const MakeSettings &s, const std::string &widePath, const std::string &smallPath,
                const std::string &fullPath, std::string &why)
{
    Opened in;
    if (!openSource(page.file, in, why))
        return false;
    // The full size: a PDF page at the dpi, a picture at its own size; either within maxSide.
    VipsImage *img = nullptr;
    const bool pdf = page.pdfPage >= 0;
    const int rc =
        pdf ? vips_pdfload_source(in.source.get(), &img, "page", page.pdfPage, "dpi", double(s.dpi), nullptr)
            : !(img = vips_image_new_from_source(in.source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (rc) {
        why = pdf ? pdfProblem(vipsReason()) : "can't read the picture: " + vipsReason();
        return false;
    }
    const Image header(img);
    const std::int64_t w = img->Xsize, h = img->Ysize;
    if (w * h > s.maxPixels) {
        why = (pdf ? "at " + std::to_string(s.dpi) + " dpi the page is " : "the picture is ") + pixels(w, h) +
              ", more than the limit of " + megapixels(s.maxPixels);
        return false;
    }
    const bool toSrgb = vips_image_get_typeof(img, VIPS_META_ICC_NAME) != 0;
    int boxW = s.maxSide, boxH = s.maxSide;
    if (pdf) {
        const double scale = std::min(1.0, double(s.maxSide) / double(std::max(w, h)));
        boxW = std::max(1, int(w * scale + 0.5));
        boxH = std::max(1, int(h * scale + 0.5));
    }
    Image out;
    if (!thumbnail(in, page, boxW, boxH, !pdf, toSrgb, out, why) ||
        !finishAndSave(std::move(out), s, nullptr, fullPath, why))
        return false;
    for (const auto &[shape, path] : {std::pair{&WideShape, &widePath}, std::pair{&SmallShape, &smallPath}}) {
        if (!thumbnail(in, page, shape->width, shape->height, false, toSrgb, out, why) ||
            !finishAndSave(std::move(out), s, shape, *path, why))
            return false;
    }
    return true;
}

bool renderAll(const std::vector<PageRef> &pages, const MakeSettings &settings,
               const std::function<std::string(std::size_t index, int size)> &pathFor, const std::atomic_bool &cancel,
               const std::function<void(std::size_t done)> &progress, const Reporter &say)
{
    const unsigned workers =
        std::max(1u, std::min<unsigned>(settings.threads > 0 ? unsigned(settings.threads)
                                                             : std::max(1u, std::thread::hardware_concurrency()),
                                        unsigned(std::max<std::size_t>(1, pages.size()))));
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic_bool failed{false};
    std::mutex lock;
    std::condition_variable wake;
    std::string firstProblem;
    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= pages.size() || failed || cancel)
                break;
            std::string why;
            if (!renderPage(pages[i], settings, pathFor(i, 0), pathFor(i, 1), pathFor(i, 2), why)) {
                std::lock_guard guard(lock);
                if (!failed.exchange(true))
                    firstProblem = pageName(pages[i]) + ": " + why;
                break;
            }
            ++done;
            wake.notify_one();
        }
        vips_thread_shutdown();
        wake.notify_one();
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back(work);
    std::size_t shown = std::size_t(-1);
    for (;;) {
        {
            std::unique_lock guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(200));
        }
        const std::size_t now = done;
        if (now != shown && progress)
            progress(shown = now);
        if (now == pages.size() || failed || cancel)
            break;
    }
    for (auto &t : threads)
        t.join();
    if (failed)
        say(firstProblem);
    return !failed && !cancel && done == pages.size();
}

std::vector<std::string> entryNames(std::size_t count, std::size_t front)
{
    const int width = std::max<int>(5, int(std::to_string(count).size()));
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string number = std::to_string(i + 1);
        number.insert(0, std::size_t(width) - number.size(), '0');
        names.push_back((i < front ? "A" : "P") + number + ".jpg");
    }
    return names;
}

} // namespace yb::maker
