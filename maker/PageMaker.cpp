#include "maker/PageMaker.h"

#include "core/Messages.h"
#include "core/RawFile.h"
#include "maker/DecodeCost.h"
#include "maker/LibraryMessages.h"
#include "maker/PdfDocument.h"

#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace yb::maker {

namespace {

// The loaders a maker's input may reach; libvips has many more (some unsafe on hostile files).
// PDFs are only recognised by libvips; Poppler draws them (PdfDocument).
constexpr const char *AllowedLoaders[] = {"jpegload_source", "pngload_source",  "tiffload_source",
                                          "heifload_source", "webpload_source", "pdfload_source"};
constexpr const char *PictureExtensions[] = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".heif", ".webp"};
// A PDF with more pages than this is not a yearbook (and would only exhaust the disk).
constexpr int MaxPdfPages = 100'000;
// How often a worker waiting for decoding memory looks whether the run was cancelled.
constexpr auto BudgetPoll = std::chrono::milliseconds(100);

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

// libvips keeps one error buffer for the process: its last line is this failure's reason. The
// buffer is cleared so the next failure does not carry this one's words.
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

std::string pixels(std::int64_t w, std::int64_t h)
{
    return std::to_string(w) + " x " + std::to_string(h) + " pixels";
}

std::string megapixels(std::int64_t n)
{
    return std::to_string(n / 1'000'000) + " megapixels";
}

// w x h fitted into boxW x boxH with its aspect kept; never larger when onlyDown.
std::pair<std::int64_t, std::int64_t> fitted(std::int64_t w, std::int64_t h, std::int64_t boxW, std::int64_t boxH,
                                             bool onlyDown)
{
    double scale = std::min(double(boxW) / double(w), double(boxH) / double(h));
    if (onlyDown)
        scale = std::min(scale, 1.0);
    return {std::max<std::int64_t>(1, std::llround(double(w) * scale)),
            std::max<std::int64_t>(1, std::llround(double(h) * scale))};
}

// A picture's header as libvips reads it, and what decoding it costs.
struct PictureHeader
{
    Image header;
    DecodeCost cost;
    bool hasProfile = false;
    bool cmyk = false;
};

// Reads the header through libvips (the size, bands, orientation and profile it will see) and the
// file's own header for how the decoder works, and adds what turning the picture upright holds: the
// full-size page in memory (libvips turns a shrunk picture from memory).
bool readHeader(Opened &in, const MakeSettings &s, PictureHeader &out, std::string &why)
{
    VipsImage *img = vips_image_new_from_source(in.source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!img) {
        why = "can't read the picture: " + vipsReason();
        return false;
    }
    out.header.reset(img);
    out.hasProfile = vips_image_get_typeof(img, VIPS_META_ICC_NAME) != 0;
    out.cmyk = vips_image_guess_interpretation(img) == VIPS_INTERPRETATION_CMYK;
    const std::int64_t w = img->Xsize, h = img->Ysize;
    const int bits = int(vips_format_sizeof(img->BandFmt)) * 8;
    const auto [fullW, fullH] = fitted(w, h, s.maxSide, s.maxSide, true);
    const ByteReader read = [&in](std::int64_t offset, void *buffer, std::int64_t len) {
        return in.file.readAt(offset, buffer, len);
    };
    bool known = false;
    if (in.loader == "pngload_source")
        known = pngCost(read, out.cost);
    else if (in.loader == "jpegload_source")
        known = jpegCost(read, out.cost);
    else if (in.loader == "tiffload_source")
        known = tiffCost(read, out.cost);
    else if (in.loader == "heifload_source") // the decoded planes and the picture made from them
        out.cost = wholeFrameCost(w, h, img->Bands, bits, w, h, 2 * img->Bands * (bits / 8)), known = true;
    else if (in.loader == "webpload_source") // decoded whole as RGBA at the size it is shrunk to
        out.cost = wholeFrameCost(w, h, img->Bands, bits, fullW + 1, fullH + 1, 4), known = true;
    // A header this can't read, or one that disagrees with the loader's: as if decoded whole.
    if (!known || out.cost.width != w || out.cost.height != h) {
        const DecodeCost whole = wholeFrameCost(w, h, img->Bands, bits, w, h, img->Bands * (bits / 8));
        out.cost = known && out.cost.bytes > whole.bytes ? out.cost : whole;
        out.cost.width = w;
        out.cost.height = h;
    }
    // Shrunk pictures with alpha are held as floats at that point, others in their own format.
    if (vips_image_get_orientation(img) > 1)
        out.cost.bytes += fullW * fullH * img->Bands * (vips_image_hasalpha(img) ? 4 : std::max(1, bits / 8));
    return true;
}

std::string tooMuchMemory(const DecodeCost &cost)
{
    return "the picture (" + describe(cost) + ") needs " + mebibytes(cost.bytes) +
           " of memory to decode, more than the " + mebibytes(MaxDecodeBytes) + " a page may take";
}

// A page picture's file: written by libvips through this, so a failing write keeps its errno
// (libvips' own file writer reports a full disk as an unknown error).
class PageFile
{
public:
    bool create(const std::string &path, std::string &why)
    {
        m_file = RawFile::createPrivate(path, &why);
        if (!m_file.isOpen()) {
            m_error = errno ? errno : EIO;
            return false;
        }
        m_target.reset(VIPS_TARGET(vips_target_custom_new()));
        g_signal_connect(m_target.get(), "write", G_CALLBACK(&PageFile::onWrite), this);
        return true;
    }
    VipsTarget *target() const { return m_target.get(); }
    int error() const { return m_error; }
    // The file's bytes reached the disk's buffers (close reports a delayed write error).
    bool close()
    {
        m_target.reset();
        if (!m_file.close() && !m_error)
            m_error = errno ? errno : EIO;
        return m_error == 0;
    }

private:
    static gint64 onWrite(VipsTargetCustom *, const void *data, gint64 length, PageFile *self)
    {
        if (self->m_error)
            return -1;
        if (!self->m_file.writeAll(data, length)) {
            self->m_error = errno ? errno : EIO;
            return -1;
        }
        return length;
    }

    RawFile m_file;
    std::unique_ptr<VipsTarget, Unref> m_target;
    int m_error = 0;
};

// What went wrong with one page.
struct PageFailure
{
    std::string text;
    int writeError = 0;
};

// Onto the background, in 8-bit sRGB, fitted into the shape (centred) when one is given, then
// written as a JPEG without metadata.
bool finishAndSave(Image img, const MakeSettings &s, const PageShape *shape, const std::string &path,
                   PageFailure &failure)
{
    VipsArrayDouble *bg =
        vips_array_double_newv(3, double(s.background[0]), double(s.background[1]), double(s.background[2]));
    const auto freeBg = std::unique_ptr<VipsArrayDouble, void (*)(VipsArrayDouble *)>(
        bg, [](VipsArrayDouble *area) { vips_area_unref(VIPS_AREA(area)); });
    VipsImage *out = nullptr;
    if (vips_image_hasalpha(img.get())) {
        if (vips_flatten(img.get(), &out, "background", bg, nullptr))
            return failure.text = vipsReason(), false;
        img.reset(out);
    }
    if (vips_image_guess_interpretation(img.get()) != VIPS_INTERPRETATION_sRGB || img->Bands != 3) {
        if (vips_colourspace(img.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr))
            return failure.text = vipsReason(), false;
        img.reset(out);
    }
    if (img->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(img.get(), &out, VIPS_FORMAT_UCHAR, nullptr))
            return failure.text = vipsReason(), false;
        img.reset(out);
    }
    if (shape && (img->Xsize != shape->width || img->Ysize != shape->height)) {
        if (vips_gravity(img.get(), &out, VIPS_COMPASS_DIRECTION_CENTRE, shape->width, shape->height, "extend",
                         VIPS_EXTEND_BACKGROUND, "background", bg, nullptr))
            return failure.text = vipsReason(), false;
        img.reset(out);
    }
    PageFile file;
    std::string why;
    if (!file.create(path, why)) {
        failure = {"can't write " + msg::shownName(path) + ": " + why, file.error()};
        return false;
    }
    const bool saved = vips_jpegsave_target(img.get(), file.target(), "Q", s.quality, "strip", TRUE, nullptr) == 0;
    const std::string reason = saved ? std::string() : vipsReason();
    if (!file.close() || !saved) {
        failure = file.error() ? PageFailure{"can't write " + msg::shownName(path) + ": " + systemReason(file.error()),
                                             file.error()}
                               : PageFailure{reason, 0};
        return false;
    }
    return true;
}

// How a picture's colours become sRGB.
enum class Colours
{
    Srgb,        // already sRGB or grey: as they are
    Profile,     // RGB (or other) with an ICC profile: through it
    Cmyk,        // CMYK without a profile: a standard press profile
    CmykProfile, // CMYK with an ICC profile: through it
};

Colours coloursOf(const PictureHeader &head)
{
    if (head.cmyk)
        return head.hasProfile ? Colours::CmykProfile : Colours::Cmyk;
    return head.hasProfile ? Colours::Profile : Colours::Srgb;
}

// CMYK ink amounts to sRGB as print tools show them: through the picture's own profile, or libvips'
// built-in press profile for the many photos a print shop sends without one (read as plain numbers
// they come out wrong). A profile of the picture's own is read perceptually, the intent every CMYK
// profile must carry; the press profile colorimetrically, as print tools convert by default.
bool cmykToSrgb(Image &img, bool ownProfile, std::string &why)
{
    // Into the profile connection space, then to sRGB by formula: exact where the colours fit, where
    // an sRGB profile's tables would move them too.
    VipsImage *lab = nullptr;
    if (vips_icc_import(img.get(), &lab, "input_profile", "cmyk", "embedded", ownProfile ? TRUE : FALSE, "intent",
                        ownProfile ? VIPS_INTENT_PERCEPTUAL : VIPS_INTENT_RELATIVE, nullptr)) {
        why = vipsReason();
        return false;
    }
    img.reset(lab);
    VipsImage *rgb = nullptr;
    if (vips_colourspace(img.get(), &rgb, VIPS_INTERPRETATION_sRGB, nullptr)) {
        why = vipsReason();
        return false;
    }
    img.reset(rgb);
    return true;
}

bool thumbnail(VipsSource *source, int width, int height, bool onlyDown, Colours colours, Image &out,
               std::string &why)
{
    VipsImage *img = nullptr;
    const VipsSize size = onlyDown ? VIPS_SIZE_DOWN : VIPS_SIZE_BOTH;
    int rc;
    if (colours == Colours::Cmyk || colours == Colours::CmykProfile) {
        // The thumbnail's own CMYK conversion ignores an embedded profile it can't use at its intent
        // and falls back to plain numbers: converted here first, then shrunk (and turned upright).
        Image cmyk(vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        if (!cmyk || !cmykToSrgb(cmyk, colours == Colours::CmykProfile, why)) {
            if (why.empty())
                why = vipsReason();
            return false;
        }
        rc = vips_thumbnail_image(cmyk.get(), &img, width, "height", height, "size", size, nullptr);
    } else if (colours == Colours::Profile) {
        rc = vips_thumbnail_source(source, &img, width, "height", height, "size", size, "export_profile", "srgb",
                                   nullptr);
    } else {
        rc = vips_thumbnail_source(source, &img, width, "height", height, "size", size, nullptr);
    }
    if (rc) {
        why = vipsReason();
        return false;
    }
    out.reset(img);
    return true;
}

// What one worker keeps between its pages: the PDF it is drawing from.
struct Worker
{
    std::unique_ptr<PdfDocument> pdf;

    const PdfDocument *document(const std::string &path, std::string &why)
    {
        if (!pdf || pdf->path() != path) {
            pdf.reset();
            pdf = PdfDocument::open(path, why);
        }
        return pdf.get();
    }
};

// A PDF page's full size at the dpi in pixels, and the scale (pixels per point) it is drawn at to fit
// within maxSide.
struct PdfPlacement
{
    std::int64_t width = 0, height = 0;
    double pointsWide = 0, pointsHigh = 0;
};

bool placePdfPage(const PdfDocument &doc, int index, const MakeSettings &s, PdfPlacement &out, std::string &why)
{
    if (!doc.pageSize(index, out.pointsWide, out.pointsHigh) || !(out.pointsWide < 1e6) || !(out.pointsHigh < 1e6)) {
        why = "the PDF's page " + std::to_string(index + 1) + " has no usable size";
        return false;
    }
    out.width = std::max<std::int64_t>(1, std::llround(out.pointsWide * s.dpi / 72.0));
    out.height = std::max<std::int64_t>(1, std::llround(out.pointsHigh * s.dpi / 72.0));
    if (out.width * out.height > s.maxPixels) {
        why = "at " + std::to_string(s.dpi) + " dpi the page is " + pixels(out.width, out.height) +
              ", more than the limit of " + megapixels(s.maxPixels);
        return false;
    }
    return true;
}

bool renderPdfPage(const PageRef &page, const MakeSettings &s, const std::string *const paths[3], Worker &worker,
                   PageFailure &failure)
{
    const PdfDocument *doc = worker.document(page.file, failure.text);
    PdfPlacement place;
    if (!doc || !placePdfPage(*doc, page.pdfPage, s, place, failure.text))
        return false;
    const PageShape *shapes[3] = {&WideShape, &SmallShape, nullptr};
    for (int i : {2, 0, 1}) {
        // Each size is drawn at its own scale from the document: sharp text, no picture to shrink.
        const auto [w, h] = shapes[i] ? fitted(place.width, place.height, shapes[i]->width, shapes[i]->height, false)
                                      : fitted(place.width, place.height, s.maxSide, s.maxSide, true);
        const double scale = double(w) / place.pointsWide;
        Image img(doc->draw(page.pdfPage, scale, int(w), int(h), s.background, failure.text));
        if (!img || !finishAndSave(std::move(img), s, shapes[i], *paths[i], failure))
            return false;
    }
    return true;
}

bool renderPicture(const PageRef &page, const MakeSettings &s, const std::string *const paths[3], PageFailure &failure)
{
    Opened in;
    PictureHeader head;
    if (!openSource(page.file, in, failure.text) || !readHeader(in, s, head, failure.text))
        return false;
    // The file may have changed since it was listed; the memory it was given is all it gets.
    if (head.cost.bytes > page.decodeBytes) {
        failure.text = head.cost.bytes > MaxDecodeBytes ? tooMuchMemory(head.cost)
                                                        : "the picture changed while the book was being made";
        return false;
    }
    const std::int64_t w = head.header->Xsize, h = head.header->Ysize;
    if (w * h > s.maxPixels) {
        failure.text = "the picture is " + pixels(w, h) + ", more than the limit of " + megapixels(s.maxPixels);
        return false;
    }
    head.header.reset();
    Image full;
    if (vips_source_rewind(in.source.get()) ||
        !thumbnail(in.source.get(), s.maxSide, s.maxSide, true, coloursOf(head), full, failure.text)) {
        if (failure.text.empty())
            failure.text = vipsReason();
        return false;
    }
    const int fullW = full->Xsize, fullH = full->Ysize;
    if (!finishAndSave(std::move(full), s, nullptr, *paths[2], failure))
        return false;
    // The screen sizes from the full-size page just written (upright, sRGB, a JPEG that shrinks on
    // load): the source is decoded once. Only a full size smaller than a screen size goes back to it.
    for (const auto &[shape, path] : {std::pair{&WideShape, paths[0]}, std::pair{&SmallShape, paths[1]}}) {
        const auto [fitW, fitH] = fitted(fullW, fullH, shape->width, shape->height, false);
        VipsImage *img = nullptr;
        int rc;
        if (fitW <= fullW && fitH <= fullH) {
            rc = vips_thumbnail(paths[2]->c_str(), &img, shape->width, "height", shape->height, nullptr);
        } else {
            Image again;
            rc = vips_source_rewind(in.source.get()) ||
                 !thumbnail(in.source.get(), shape->width, shape->height, false, coloursOf(head), again,
                                    failure.text);
            img = again.release();
        }
        if (rc) {
            if (failure.text.empty())
                failure.text = vipsReason();
            return false;
        }
        if (!finishAndSave(Image(img), s, shape, *path, failure))
            return false;
    }
    return true;
}

// The memory the pages' decoders share: a worker takes its page's bytes before decoding and gives
// them back after, waiting while they don't fit. Every page needs at most the whole budget, and a
// worker holds one page's bytes at a time, so a waiting worker always gets its turn.
class DecodeBudget
{
public:
    explicit DecodeBudget(std::int64_t bytes) : m_free(bytes) {}
    // False when stop became true while waiting.
    bool take(std::int64_t bytes, const std::function<bool()> &stop)
    {
        std::unique_lock guard(m_lock);
        while (m_free < bytes) {
            if (stop())
                return false;
            m_freed.wait_for(guard, BudgetPoll);
        }
        m_free -= bytes;
        return true;
    }
    void give(std::int64_t bytes)
    {
        {
            std::lock_guard guard(m_lock);
            m_free += bytes;
        }
        m_freed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_freed;
    std::int64_t m_free;
};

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
    vips_cache_set_max_files(0);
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
        const LibraryContext context(msg::shownName(path));
        Opened in;
        if (!openSource(path, in, why)) {
            say(msg::shownName(path) + ": can't read it: " + why);
            return false;
        }
        if (in.loader == "pdfload_source") {
            const std::unique_ptr<PdfDocument> doc = PdfDocument::open(path, why);
            if (!doc) {
                say(msg::shownName(path) + ": " + why);
                return false;
            }
            const int n = doc->pageCount();
            if (n < 1 || n > MaxPdfPages) {
                say(msg::shownName(path) + ": the PDF has " + std::to_string(n) + " pages; a book has 1 to " +
                    std::to_string(MaxPdfPages));
                return false;
            }
            for (int p = 0; p < n; ++p) {
                PdfPlacement place;
                if (!placePdfPage(*doc, p, settings, place, why)) {
                    say(pageName(PageRef{path, p}) + ": " + why);
                    return false;
                }
                pages.push_back(PageRef{path, p});
            }
            return true;
        }
        PictureHeader head;
        if (!readHeader(in, settings, head, why)) {
            say(msg::shownName(path) + ": " + why);
            return false;
        }
        const std::int64_t w = head.header->Xsize, h = head.header->Ysize;
        if (w * h > settings.maxPixels) {
            say(msg::shownName(path) + ": the picture is " + pixels(w, h) + ", more than the limit of " +
                megapixels(settings.maxPixels));
            return false;
        }
        if (head.cost.bytes > MaxDecodeBytes) {
            say(msg::shownName(path) + ": " + tooMuchMemory(head.cost));
            return false;
        }
        pages.push_back(PageRef{path, -1, head.cost.bytes});
        return true;
    };
    for (const std::string &source : sources) {
        std::error_code ec;
        const fs::file_status st = fs::status(source, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            say(msg::shownName(source) + ": " +
                (ec == std::errc::too_many_symbolic_link_levels
                     ? std::string("it is a link loop (links that lead back to themselves)")
                     : "can't look at it: " + systemReason(ec.value())));
            return false;
        }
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
                say(msg::shownName(source) + ": can't list the folder: " + systemReason(ec.value()));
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

bool renderAll(const std::vector<PageRef> &pages, const MakeSettings &settings,
               const std::function<std::string(std::size_t index, int size)> &pathFor, const std::atomic_bool &cancel,
               const std::function<void(std::size_t done)> &progress, RenderFailure &failure)
{
    const unsigned workers =
        std::max(1u, std::min<unsigned>(settings.threads > 0 ? unsigned(settings.threads)
                                                             : std::max(1u, std::thread::hardware_concurrency()),
                                        unsigned(std::max<std::size_t>(1, pages.size()))));
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic_bool failed{false};
    std::mutex lock;
    std::condition_variable wake;
    DecodeBudget budget(MaxDecodeBytes);
    auto work = [&] {
        Worker worker;
        const std::function<bool()> stop = [&] { return failed || cancel; };
        for (;;) {
            const std::size_t i = next++;
            if (i >= pages.size() || stop())
                break;
            const PageRef &page = pages[i];
            const std::string paths[3] = {pathFor(i, 0), pathFor(i, 1), pathFor(i, 2)};
            const std::string *const order[3] = {&paths[0], &paths[1], &paths[2]};
            PageFailure why;
            const LibraryContext context(pageName(page));
            if (!budget.take(page.decodeBytes, stop))
                break;
            const bool made = page.pdfPage >= 0 ? renderPdfPage(page, settings, order, worker, why)
                                                : renderPicture(page, settings, order, why);
            budget.give(page.decodeBytes);
            if (!made) {
                std::lock_guard guard(lock);
                if (!failed.exchange(true))
                    failure = {pageName(page) + ": " + why.text, why.writeError};
                break;
            }
            ++done;
            wake.notify_one();
        }
        worker.pdf.reset();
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
