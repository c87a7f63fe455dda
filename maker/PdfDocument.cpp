/*
 * Draws PDF pages lazily with Poppler and cairo as libvips pictures. Opening yields a document
 * that holds one Poppler reference, and asking for a page only builds a pipeline; the rendering
 * happens later, when something reads the picture and libvips calls back for a strip. Each such
 * picture carries its own page reference and a share of the document's lock, so it can outlive the
 * object that made it. That lock serialises the Poppler calls made after opening.
 */
#include "maker/PdfDocument.h"

#include "core/Messages.h"
#include "core/RawFile.h"
#include "maker/LibraryMessages.h"

#include <cairo.h>
#include <poppler.h>
#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace yb::maker {

namespace {

// A page is drawn in strips of about this many bytes: few passes over its content, little memory.
constexpr std::int64_t PdfStripBytes = std::int64_t(16) << 20;
constexpr int MinStripRows = 16;

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What one page's picture needs while it is read: the page (which keeps its document alive), its
// scale and background, and the document's lock.
struct PageDrawing
{
    PopplerPage *page;
    double scale;
    double background[3];
    std::shared_ptr<std::mutex> lock;
    std::string name; // the PDF and page, for what Poppler says while drawing it
    ~PageDrawing() { g_object_unref(page); }
};

// Renders straight into the region's own memory, so no pixels are copied between cairo and
// libvips. Returning -1 makes the read of the picture fail with the text left in libvips' error
// buffer.
int drawStrip(VipsRegion *out, void *, void *a, void *, gboolean *)
{
    const auto *d = static_cast<const PageDrawing *>(a);
    const VipsRect &r = out->valid;
    unsigned char *data = VIPS_REGION_ADDR(out, r.left, r.top);
    const int stride = int(VIPS_REGION_LSKIP(out));
    cairo_surface_t *surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, r.width, r.height, stride);
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        vips_error("yb", "can't draw the page: %s", cairo_status_to_string(status));
        return -1;
    }
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, d->background[0], d->background[1], d->background[2]);
    cairo_paint(cr);
    // The shift is in pixels, so it must come before the scale. At scale 2 in a strip whose top is
    // 100, a point 60 down the page lands on row 2 * 60 - 100 = 20; the other way round, the shift
    // would be doubled too.
    cairo_translate(cr, -r.left, -r.top);
    cairo_scale(cr, d->scale, d->scale);
    {
        std::lock_guard guard(*d->lock);
        const LibraryContext context(d->name);
        poppler_page_render(d->page, cr);
    }
    cairo_destroy(cr);
    // Finishes pending drawing before the bytes are read directly. Destroying the surface leaves
    // the pixels alone, since they belong to the region.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Cairo's pixels are native 32-bit words 0xXXRRGGBB; libvips wants the bytes R, G, B.
    for (int y = 0; y < r.height; ++y) {
        unsigned char *p = data + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < r.width; ++x, p += 4) {
            // The whole word is read before its bytes are overwritten in place. 0x00FF8000 becomes
            // 255, 128, 0 on either byte order.
            std::uint32_t word;
            std::memcpy(&word, p, 4);
            p[0] = static_cast<unsigned char>(word >> 16);
            p[1] = static_cast<unsigned char>(word >> 8);
            p[2] = static_cast<unsigned char>(word);
            p[3] = 255;
        }
    }
    return 0;
}

std::string pageName(const std::string &path, int index)
{
    return msg::shownName(path) + " page " + std::to_string(index + 1);
}

} // namespace

PdfDocument::PdfDocument(PopplerDocument *document, std::string path) : m_document(document), m_path(std::move(path)) {}

PdfDocument::~PdfDocument()
{
    g_object_unref(m_document);
}

std::unique_ptr<PdfDocument> PdfDocument::open(const std::string &path, std::string &why)
{
    RawFile file = RawFile::openRead(path, &why);
    if (!file.isOpen())
        return nullptr;
    GError *error = nullptr;
    const LibraryContext context(msg::shownName(path));
    // Poppler takes the descriptor, open or not.
    PopplerDocument *document = poppler_document_new_from_fd(file.release(), nullptr, &error);
    if (!document) {
        const bool encrypted = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        // Copied here because the message is freed with the error below.
        const std::string reason = error && error->message ? error->message : "Poppler gave no reason";
        if (error)
            g_error_free(error);
        // Some failures may carry another error code and mention protection only in their text, so
        // that is searched too, in any letter case.
        const std::string lower = lowerAscii(reason);
        if (encrypted || lower.find("encrypt") != std::string::npos || lower.find("password") != std::string::npos)
            why = "the PDF is encrypted (protected by a password); export it again without protection";
        else
            why = "the PDF is damaged or not a PDF (" + reason + ")";
        return nullptr;
    }
    return std::unique_ptr<PdfDocument>(new PdfDocument(document, path));
}

int PdfDocument::pageCount() const
{
    std::lock_guard guard(*m_lock);
    const LibraryContext context(msg::shownName(m_path));
    return poppler_document_get_n_pages(m_document);
}

bool PdfDocument::pageSize(int index, double &width, double &height) const
{
    std::lock_guard guard(*m_lock);
    const LibraryContext context(pageName(m_path, index));
    PopplerPage *page = poppler_document_get_page(m_document, index);
    if (!page)
        return false;
    poppler_page_get_size(page, &width, &height);
    g_object_unref(page);
    // An empty page is refused like an absent one, though its size has been written to the
    // outputs.
    return width > 0 && height > 0;
}

VipsImage *PdfDocument::draw(int index, double scale, int width, int height, const unsigned char background[3],
                             std::string &why) const
{
    PopplerPage *page;
    {
        std::lock_guard guard(*m_lock);
        const LibraryContext context(pageName(m_path, index));
        page = poppler_document_get_page(m_document, index);
    }
    if (!page) {
        why = "the PDF has no page " + std::to_string(index + 1);
        return nullptr;
    }
    auto *drawing =
        new PageDrawing{page, scale, {background[0] / 255.0, background[1] / 255.0, background[2] / 255.0}, m_lock,
                                   pageName(m_path, index)};
    VipsImage *page4 = vips_image_new();
    // The drawing goes with the picture that reads it.
    g_object_set_data_full(G_OBJECT(page4), "yb-page-drawing", drawing,
                           [](gpointer p) { delete static_cast<PageDrawing *>(p); });
    // Pixels per point to pixels per millimetre, the unit libvips keeps resolution in: a scale of
    // 300/72 gives 300/25.4, about 11.8.
    const double perMm = scale * 72.0 / 25.4;
    vips_image_init_fields(page4, width, height, 4, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB,
                           perMm, perMm);
    // A page 2550 x 3300 takes 10200 bytes a row, so 16 MiB gives 1644 rows: two full strips and
    // one of 12 rows.
    const int rows = int(std::clamp<std::int64_t>(PdfStripBytes / (std::int64_t(width) * 4), MinStripRows, height));
    VipsImage *strips = nullptr, *rgb = nullptr;
    // The cache asks for whole strips even when its reader wants a few lines, which saves running
    // the page's content again for each request. Sequential access means the result is to be read
    // from top to bottom. The last step drops the padding byte.
    if (vips_image_pipelinev(page4, VIPS_DEMAND_STYLE_FATSTRIP, nullptr) ||
        vips_image_generate(page4, nullptr, drawStrip, nullptr, drawing, nullptr) ||
        vips_linecache(page4, &strips, "tile_height", rows, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) ||
        vips_extract_band(strips, &rgb, 0, "n", 3, nullptr)) {
        why = vips_error_buffer();
        // The buffer gathers messages until cleared, so a later failure would repeat this one.
        vips_error_clear();
        g_object_unref(page4);
        if (strips)
            g_object_unref(strips);
        return nullptr;
    }
    // Each picture holds a reference to the one it reads, so the caller's release of the result
    // frees the whole chain, the drawing included.
    g_object_unref(page4);
    g_object_unref(strips);
    return rgb;
}

} // namespace yb::maker
