#pragma once

#include <memory>
#include <mutex>
#include <string>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _VipsImage VipsImage;

namespace yb::maker {

// A print PDF opened once (Poppler) and drawn page by page: a worker keeps its own document for as
// long as its pages come from that file, so a long book is parsed once per worker, not once per page.
// A page is drawn as a libvips picture in strips when it is read, so memory stays a few strips
// whatever the page's size. One thread at a time uses a document (a lock guards the drawing, which
// libvips may ask for from its own thread).
class PdfDocument
{
public:
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;
    ~PdfDocument();

    // The document at path, or nullptr with why in the maker's words (damaged, encrypted).
    static std::unique_ptr<PdfDocument> open(const std::string &path, std::string &why);

    const std::string &path() const { return m_path; }
    int pageCount() const;
    // A page's size in points (1/72 inch), turned as it is shown; false for a page that is not there.
    bool pageSize(int index, double &width, double &height) const;
    // The page at scale pixels per point, width x height pixels, on the background, as 3-band
    // 8-bit sRGB drawn strip by strip as it is read. nullptr with why when it can't be.
    VipsImage *draw(int index, double scale, int width, int height, const unsigned char background[3],
                    std::string &why) const;

private:
    PdfDocument(PopplerDocument *document, std::string path);

    PopplerDocument *m_document;
    std::string m_path;
    std::shared_ptr<std::mutex> m_lock = std::make_shared<std::mutex>();
};

} // namespace yb::maker
