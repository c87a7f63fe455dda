// Generates yearbook page pictures for the sample yearbook, the tests and the benchmarks, so that no
// picture has to be committed. Each page has its own colour, its number drawn large in segment digits,
// and a texture; --photo adds fine noise so the JPEG sizes resemble scanned photographs.
#include "package/PackageWriter.h"

#include <algorithm>
#include <iostream>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

// width and height have no usable default, and main refuses the zeros. pages is the total and
// includes the front pages, so front can't exceed it.
struct Options
{
    std::string folder;
    std::string package; // --package: also packed into this file
    int width = 0;
    int height = 0;
    int pages = 24;
    int front = 2;
    // Passed to libjpeg, which limits it to the range 1 to 100.
    int quality = 85;
    bool photo = false;
};

struct Rgb
{
    std::uint8_t r, g, b;
};

// Takes a hue in degrees, not negative, with s and v from 0 to 1. The hue is split into six
// sectors of 60 degrees: i is the sector and f the position within it. For 137.508, 0.55, 0.92 the
// sector is 2 and f about 0.29, which gives (105, 234, 143).
Rgb hsv(double h, double s, double v)
{
    h = std::fmod(h, 360.0) / 60.0;
    const int i = static_cast<int>(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // These starting values are already the answer for sector 0, which is why the switch has no
    // case for it.
    double r = v, g = t, b = p;
    switch (i) {
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    case 5:
        r = v;
        g = p;
        b = q;
        break;
    default: break;
    }
    return {static_cast<std::uint8_t>(r * 255), static_cast<std::uint8_t>(g * 255), static_cast<std::uint8_t>(b * 255)};
}

// An RGB image in memory: rows from the top down, three bytes per pixel and no padding between
// rows. writeJpeg passes rows of px straight to libjpeg, so this layout must match the format
// declared there.
class Canvas
{
public:
    // Widening to size_t before multiplying keeps the byte count of a large page from overflowing
    // int.
    Canvas(int w, int h) : w(w), h(h), px(static_cast<size_t>(w) * h * 3) {}
    void set(int x, int y, Rgb c)
    {
        // Points outside the page are dropped, so shapes may run over the edge.
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        auto *p = &px[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // x1 and y1 are exclusive. The rectangle is clipped to the page first, and one with no width
    // or height draws nothing.
    void fillRect(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                set(x, y, c);
    }
    int w, h;
    std::vector<std::uint8_t> px;
};

// Segments a..g of a seven-segment digit, plus '-' (g alone).
int segmentsFor(char c)
{
    static const int digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= '0' && c <= '9')
        return digits[c - '0'];
    // Any other character has no segments: it draws nothing but still takes up a digit's width in
    // drawNumber.
    return c == '-' ? 0x40 : 0;
}

// x and y are the top left corner, dw and dh the digit's size and t the stroke thickness.
// Neighbouring segments overlap at the corners, which does no harm as they share one colour.
void drawDigit(Canvas &cv, char c, int x, int y, int dw, int dh, int t, Rgb color)
{
    const int seg = segmentsFor(c);
    const int mid = y + dh / 2;
    struct R
    {
        int x0, y0, x1, y1;
    };
    const R rects[7] = {
        {x, y, x + dw, y + t},                 // a
        {x + dw - t, y, x + dw, mid},          // b
        {x + dw - t, mid, x + dw, y + dh},     // c
        {x, y + dh - t, x + dw, y + dh},       // d
        {x, mid, x + t, y + dh},               // e
        {x, y, x + t, mid},                    // f
        {x, mid - t / 2, x + dw, mid + t / 2}, // g
    };
    // Bit i of the mask switches on rects[i], so the order of the array must stay a to g. The
    // minus sign, 0x40, has only bit 6 and draws g.
    for (int i = 0; i < 7; ++i)
        if (seg & (1 << i))
            cv.fillRect(rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1, color);
}

// Centres the text on cx, cy; the other measures follow from the digit height dh. For 186 the
// digit is 93 wide, the stroke 20 and the gap 31.
void drawNumber(Canvas &cv, const std::string &text, int cx, int cy, int dh)
{
    const int dw = dh / 2, t = std::max(2, dh / 9), gap = dw / 3;
    // There is no gap after the last digit, so one is taken off: two digits take 2 * 124 - 31 =
    // 217 pixels.
    const int total = static_cast<int>(text.size()) * (dw + gap) - gap;
    int x = cx - total / 2;
    const int y = cy - dh / 2;
    // At least 1, because o is also the step of the two loops below, and a step of 0 would never
    // end.
    const int o = std::max(1, t / 3);
    for (char c : text) {
        // A dark outline under a white digit stays readable on any page colour.
        for (int dy = -o; dy <= o; dy += o)
            for (int dx = -o; dx <= o; dx += o)
                drawDigit(cv, c, x + dx, y + dy, dw, dh, t, Rgb{20, 20, 30});
        drawDigit(cv, c, x, y, dw, dh, t, Rgb{255, 255, 255});
        x += dw + gap;
    }
}

// A xorshift generator: the same seed gives the same sequence on every machine. The state must not
// be 0, which would stay 0 for ever.
std::uint32_t nextRandom(std::uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// index picks the colour and the noise, while number is only the text drawn. With two front pages,
// indexes 0, 1 and 2 show -1, 0 and 1.
void paintPage(Canvas &cv, int index, int number, const Options &opt)
{
    // Steps of 137.508 degrees keep neighbouring pages far apart in colour: 0, 137.508, 275.016,
    // then 52.524 after wrapping.
    const double hue = std::fmod(index * 137.508, 360.0);
    const Rgb base = hsv(hue, 0.55, 0.92);
    // The seed depends on the index alone, so a page comes out the same in each run. The
    // multiplication is unsigned and may wrap. For index 0 the product is 0, and the constant
    // keeps the seed from being 0.
    std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(index * 2654435761u);
    const double cx = cv.w * 0.5, cy = cv.h * 0.72, ring = std::max(6.0, cv.w / 24.0);
    for (int y = 0; y < cv.h; ++y) {
        const double shade = 0.78 + 0.22 * (1.0 - double(y) / cv.h);
        for (int x = 0; x < cv.w; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const double wave = 0.5 + 0.5 * std::sin(d / ring * 3.14159);
            const double stripe = ((x + y) / std::max(4, cv.w / 40)) % 2 ? 0.96 : 1.0;
            // The three factors only darken: top to bottom, diagonal bands and rings around a
            // point low on the page. k stays between about 0.64 and 1.
            double k = shade * stripe * (0.85 + 0.15 * wave);
            int noise = 0;
            if (opt.photo)
                noise = static_cast<int>(nextRandom(seed) % 41) - 20;
            auto ch = [&](std::uint8_t v) {
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * k) + noise, 0, 255));
            };
            cv.set(x, y, Rgb{ch(base.r), ch(base.g), ch(base.b)});
        }
    }
    // A frame and a "photo" box in the page's complementary colour.
    const Rgb accent = hsv(hue + 180, 0.6, 0.55);
    const int m = std::max(3, cv.w / 40), t = std::max(2, cv.w / 150);
    cv.fillRect(m, m, cv.w - m, m + t, accent);
    cv.fillRect(m, cv.h - m - t, cv.w - m, cv.h - m, accent);
    cv.fillRect(m, m, m + t, cv.h - m, accent);
    cv.fillRect(cv.w - m - t, m, cv.w - m, cv.h - m, accent);
    cv.fillRect(cv.w / 8, cv.h * 6 / 10, cv.w * 7 / 8, cv.h * 6 / 10 + t, accent);
    // Drawn last so that the texture and frame can't cover the number.
    drawNumber(cv, std::to_string(number), cv.w / 2, cv.h * 3 / 10, cv.h / 4);
}

// Returns false if the file can't be opened or closed properly. Errors inside libjpeg don't come
// back here: its standard handler prints a message and exits the program.
bool writeJpeg(const Canvas &cv, const std::string &path, int quality)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The handler has to be in place before jpeg_create_compress, which may already report an
    // error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(cv.w);
    c.image_height = static_cast<JDIMENSION>(cv.h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space to be set, as the defaults depend on it. The quality comes afterwards,
    // since the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, so the loop has no counter of its own.
    while (c.next_scanline < c.image_height) {
        // libjpeg's row type is not const although it only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(&cv.px[static_cast<size_t>(c.next_scanline) * cv.w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Buffered data may reach the disk only now, so a failed close counts as a failed write.
    return std::fclose(f) == 0;
}

int usage()
{
    std::fprintf(stderr,
                 "Usage: make_sample_pages FOLDER WIDTH HEIGHT [--pages N] [--front K] [--quality Q] [--photo]\n"
                 "                         [--package FILE]\n"
                 "Writes K front-matter pages A01.jpg... then P01.jpg... (N pages in all), and packs them\n"
                 "into FILE in that order when asked.\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    Options opt;
    opt.folder = argv[1];
    opt.width = std::atoi(argv[2]);
    opt.height = std::atoi(argv[3]);
    // An option that needs a value but comes last fails the i + 1 test and ends in the usage text.
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--photo")
            opt.photo = true;
        else if (i + 1 < argc && a == "--pages")
            opt.pages = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--front")
            opt.front = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--quality")
            opt.quality = std::atoi(argv[++i]);
        else if (i + 1 < argc && a == "--package")
            opt.package = argv[++i];
        else
            return usage();
    }
    // atoi returns 0 for text that is not a number, so a bad width or height is caught here too.
    if (opt.width <= 0 || opt.height <= 0 || opt.pages < 0 || opt.front < 0 || opt.front > opt.pages)
        return usage();
    std::filesystem::create_directories(opt.folder);
    // Numbers are padded to a common width, at least 2, so that sorting by name gives page order:
    // 24 pages give P01, 100 pages give P001.
    const int digits = std::max<int>(2, static_cast<int>(std::to_string(opt.pages).size()));
    // One canvas serves all pages, since paintPage overwrites every pixel.
    Canvas cv(opt.width, opt.height);
    std::vector<std::string> names;
    for (int i = 0; i < opt.pages; ++i) {
        const bool front = i < opt.front;
        // Counting restarts at 1 after the front pages: with two of them, indexes 0 to 2 become
        // A01, A02 and P01.
        const int ordinal = front ? i + 1 : i - opt.front + 1;
        std::string name = std::to_string(ordinal);
        name = std::string(front ? "A" : "P") + std::string(std::max<size_t>(digits, name.size()) - name.size(), '0') +
               name + ".jpg";
        // The number drawn is the one the viewer shows: front matter counts up to 0.
        paintPage(cv, i, i - opt.front + 1, opt);
        const std::string path = (std::filesystem::path(opt.folder) / name).string();
        if (!writeJpeg(cv, path, opt.quality)) {
            std::fprintf(stderr, "make_sample_pages: can't write %s\n", path.c_str());
            return 1;
        }
        names.push_back(name);
    }
    // The package takes exactly the names made in this run, in page order, so files left in the
    // folder by an earlier run stay out of it.
    if (!opt.package.empty()) {
        const auto say = [](const yb::Report &m) { std::cerr << "make_sample_pages: " << yb::english(m) << '\n'; };
        if (yb::writePackage(opt.folder, names, opt.package, say).status != yb::WriteStatus::Written)
            return 1;
    }
    return 0;
}
