// libFuzzer target: any bytes as a package; open it, then fetch every page the file can describe
// and read the JPEG header of each page as the viewer does before decoding. A crash, a hang, a
// page file larger than the package, or a refused file that fetches pages is a failure.
#include "book/JpegDecoder.h"
#include "package/PackageReader.h"

#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string scratchFolder()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/yb-fuzz-XXXXXX";
        const char *made = ::mkdtemp(tmpl);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string package = scratchFolder() + "/in.yb";
    const std::string page = scratchFolder() + "/linkend.jpg";
    FILE *f = std::fopen(package.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const yb::OpenInfo info = yb::openYearbook(package, {}, 100000);
    // A table that fits a file of this size has at most this many entries.
    const std::int64_t describable = size > 6 ? static_cast<std::int64_t>(size - 6) / 5 : 0;
    if (info.opened && info.pageCount > describable)
        std::abort();
    const std::int64_t last = std::min<std::int64_t>(info.pageCount, describable);
    for (std::int64_t i = -1; i <= last; ++i) {
        ::unlink(page.c_str());
        const auto outcome = yb::fetchPage(package, static_cast<std::int32_t>(i), page, {});
        // A refused file is refused by every fetch too (the page limit aside, which only opening applies).
        if ((outcome.result == yb::FetchResult::Failed) !=
            (info.status != yb::OpenStatus::Opened && info.status != yb::OpenStatus::TooManyPages))
            std::abort();
        struct stat st
        {
        };
        if (::stat(page.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > size)
            std::abort();
        if (outcome.result == yb::FetchResult::Done) {
            QFile f(QString::fromStdString(page));
            if (f.open(QIODevice::ReadOnly))
                yb::jpegSize(f.readAll());
        }
    }
    // A far index must answer at once too.
    yb::fetchPage(package, INT32_MAX - 1, page, {});
    return 0;
}
