/*
 * Estimates from the header alone how much memory decoding a PNG, JPEG or TIFF will hold, and
 * words the result for messages. Each parser pulls small pieces through a caller's reader, checks
 * them against fixed bounds, and fills a local cost that is copied out only on success, so a false
 * return leaves the caller's value unchanged. Whole-frame formats skip parsing and take their
 * sizes from the caller. Limits on offsets and on items visited keep a damaged header from causing
 * a long scan.
 */
#include "maker/DecodeCost.h"

#include <algorithm>
#include <array>

namespace yb::maker {

namespace {

// Larger than any picture a loader opens (libvips' own bound on a side is 10,000,000).
constexpr std::int64_t MaxSide = 10'000'000;
constexpr int MaxSamplesPerPixel = 16;

std::uint32_t be16(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 8 | p[1];
}
std::uint32_t be32(const unsigned char *p)
{
    return be16(p) << 16 | be16(p + 2);
}

// A short read counts as failure, so callers never use bytes that were not filled in. The bound
// applies to the start of the read, not its end.
bool readExactly(const ByteReader &read, std::int64_t offset, unsigned char *buffer, std::int64_t len)
{
    return offset >= 0 && offset <= MaxHeaderScanBytes && read(offset, buffer, len) == len;
}

// Besides refusing nonsense, these bounds keep the later products inside 64 bits: 10,000,000 x
// 10,000,000 pixels x 16 bands x 8 bytes is 1.28e16, well below the limit of about 9.2e18.
bool sane(const DecodeCost &c)
{
    return c.width > 0 && c.height > 0 && c.width <= MaxSide && c.height <= MaxSide && c.bands > 0 &&
           c.bands <= MaxSamplesPerPixel && c.bitsPerSample > 0 && c.bitsPerSample <= 64;
}

std::int64_t bytesPerSample(int bits)
{
    // Up to 8 bits take one byte, as samples are unpacked; above that the size rounds up to whole
    // bytes, so 12 bits give 19 / 8 = 2 and 32 bits give 39 / 8 = 4.
    return bits <= 8 ? 1 : (bits + 7) / 8;
}

std::int64_t roundUp(std::int64_t n, std::int64_t step)
{
    // step must be above 0. For example 8193 in steps of 256 is 8448 / 256 = 33 steps, so 8448.
    return (n + step - 1) / step * step;
}

} // namespace

bool pngCost(const ByteReader &read, DecodeCost &cost)
{
    static constexpr unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13 and checksum 4.
    // The next chunk therefore starts at 33.
    unsigned char head[33];
    if (!readExactly(read, 0, head, sizeof head) || !std::equal(Signature, Signature + 8, head) ||
        be32(head + 8) != 13 || !std::equal(head + 12, head + 16, "IHDR"))
        return false;
    const unsigned char *ihdr = head + 16;
    const int depth = ihdr[8], colourType = ihdr[9];
    // Gray, RGB and palette pictures gain an alpha band when they carry a tRNS chunk (before IDAT).
    bool transparency = false;
    std::int64_t at = 33;
    for (int items = 0; items < MaxHeaderItems; ++items) {
        unsigned char chunk[8];
        // Running out of readable chunks is not an error here; the picture is then taken to have
        // no tRNS.
        if (!readExactly(read, at, chunk, sizeof chunk) || std::equal(chunk + 4, chunk + 8, "IDAT"))
            break;
        if (std::equal(chunk + 4, chunk + 8, "tRNS")) {
            transparency = true;
            break;
        }
        // The length counts only the data; the other 12 bytes are the length field, the type and
        // the checksum.
        at += 12 + std::int64_t(be32(chunk));
    }
    DecodeCost c;
    c.width = be32(ihdr);
    c.height = be32(ihdr + 4);
    c.bitsPerSample = depth;
    switch (colourType) {
    case 0: c.bands = transparency ? 2 : 1; break;
    case 2: c.bands = transparency ? 4 : 3; break;
    case 3: c.bands = transparency ? 4 : 3; break;
    case 4: c.bands = 2; break;
    case 6: c.bands = 4; break;
    default: return false;
    }
    if (!sane(c) || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) ||
        (colourType == 3 && depth > 8))
        return false;
    // Palette entries hold 8 bits per channel whatever the index depth, so each expanded band
    // takes one byte.
    const std::int64_t bps = colourType == 3 ? 1 : bytesPerSample(depth);
    const std::int64_t row = c.width * c.bands * bps;
    if (ihdr[12] != 0) {
        // Adam7: every pass lands in one picture in memory before the first full line exists.
        c.shape = DecodeShape::Interlaced;
        c.bytes = row * c.height;
    } else {
        // Two rows, because PNG filters refer to the row above. An RGB picture 1000 wide at 16
        // bits has rows of 1000 x 3 x 2 = 6000 bytes, so 12000 here; interlaced and 1000 high it
        // would be 6,000,000.
        c.bytes = 2 * row;
    }
    cost = c;
    return true;
}

bool jpegCost(const ByteReader &read, DecodeCost &cost)
{
    unsigned char marker[4];
    if (!readExactly(read, 0, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8)
        return false;
    DecodeCost c;
    bool framed = false;
    int hMax = 1, vMax = 1;
    std::array<std::pair<int, int>, 4> sampling{};
    std::int64_t at = 2;
    for (int items = 0; items < MaxHeaderItems; ++items) {
        if (!readExactly(read, at, marker, 4) || marker[0] != 0xFF)
            return false;
        const int type = marker[1];
        // Any number of 0xFF bytes may stand before a marker, so only one byte is stepped over and
        // the next is tried as the type.
        if (type == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const std::int64_t length = be16(marker + 2);
        if (length < 2)
            return false;
        // 0xC4, 0xC8 and 0xCC lie within the range of frame markers but don't start a frame.
        const bool sof = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
        if (sof) {
            unsigned char frame[6 + 3 * 4];
            if (length < 8 || !readExactly(read, at + 4, frame, 6))
                return false;
            c.bitsPerSample = frame[0];
            c.height = be16(frame + 1);
            c.width = be16(frame + 3);
            c.bands = frame[5];
            // The segment length counts its own 2 bytes, 6 fixed bytes and 3 per component, so
            // three components need at least 17.
            if (c.bands < 1 || c.bands > 4 || length < 8 + 3 * c.bands ||
                !readExactly(read, at + 10, frame + 6, 3 * c.bands))
                return false;
            for (int i = 0; i < c.bands; ++i) {
                // One byte holds both sampling factors, horizontal in the high half: 0x21 means h
                // = 2, v = 1. The largest of each set the MCU size below.
                const int h = frame[6 + 3 * i + 1] >> 4, v = frame[6 + 3 * i + 1] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return false;
                sampling[size_t(i)] = {h, v};
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
            }
            const bool progressive = type == 0xC2 || type == 0xC6 || type == 0xCA || type == 0xCE;
            c.shape = progressive ? DecodeShape::Progressive : DecodeShape::Streamed;
            framed = true;
        } else if (type == 0xDA) {
            // A frame whose first scan holds only some of its components comes in several scans:
            // the decoder keeps every coefficient of the picture, as for a progressive one.
            unsigned char count;
            // The frame must come first, since the scan's component count means nothing until
            // c.bands is known.
            if (!framed || !readExactly(read, at + 4, &count, 1))
                return false;
            if (count < c.bands)
                c.shape = DecodeShape::Progressive;
            break;
        } else if (type == 0xD9) {
            return false;
        }
        // The length leaves out the two marker bytes, hence the extra 2.
        at += 2 + length;
    }
    if (!framed || !sane(c))
        return false;
    const std::int64_t mcuWidth = 8 * hMax, mcuHeight = 8 * vMax;
    if (c.shape == DecodeShape::Progressive) {
        // One 64-coefficient block of 2 bytes per 8 x 8 samples of each component, padded to whole MCUs.
        std::int64_t blocks = 0;
        for (int i = 0; i < c.bands; ++i) {
            const auto [h, v] = sampling[size_t(i)];
            // A 1000 x 800 picture with factors 2x2, 1x1 and 1x1 has 63 x 50 MCUs: 12600 blocks
            // for the first component and 3150 for each other, 18900 in all, or 2,419,200 bytes.
            blocks += roundUp(c.width, mcuWidth) / mcuWidth * h * (roundUp(c.height, mcuHeight) / mcuHeight * v);
        }
        c.bytes = blocks * 64 * 2;
    } else {
        // Two rows of MCUs at full resolution for each component. The same 1000 x 800 picture at 8
        // bits needs 1008 x 16 x 3 x 1 x 2 = 96,768 bytes.
        c.bytes = roundUp(c.width, mcuWidth) * mcuHeight * c.bands * bytesPerSample(c.bitsPerSample) * 2;
    }
    cost = c;
    return true;
}

bool tiffCost(const ByteReader &read, DecodeCost &cost)
{
    unsigned char head[16];
    if (!readExactly(read, 0, head, 8))
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return false;
    auto u16 = [&](const unsigned char *p) { return little ? std::uint32_t(p[1]) << 8 | p[0] : be16(p); };
    auto u32 = [&](const unsigned char *p) {
        return little ? std::uint32_t(u16(p + 2)) << 16 | u16(p) : std::uint32_t(u16(p)) << 16 | u16(p + 2);
    };
    auto u64 = [&](const unsigned char *p) {
        return little ? std::uint64_t(u32(p + 4)) << 32 | u32(p) : std::uint64_t(u32(p)) << 32 | u32(p + 4);
    };
    const std::uint32_t version = u16(head + 2);
    const bool big = version == 43;
    if (version != 42 && !big)
        return false;
    std::uint64_t ifd = u32(head + 4);
    if (big) {
        // The 64-bit layout states its offset size, which must be 8, and keeps the directory
        // offset in the second half of a 16-byte header.
        if (!readExactly(read, 8, head + 8, 8) || u16(head + 4) != 8)
            return false;
        ifd = u64(head + 8);
    }
    // Compared while still unsigned, so a huge offset can't turn negative in the cast below.
    if (ifd > std::uint64_t(MaxHeaderScanBytes))
        return false;
    const std::int64_t entrySize = big ? 20 : 12, countSize = big ? 8 : 2, inlineSize = big ? 8 : 4;
    unsigned char countBytes[8];
    if (!readExactly(read, std::int64_t(ifd), countBytes, countSize))
        return false;
    const std::uint64_t entries = big ? u64(countBytes) : u16(countBytes);
    if (entries == 0 || entries > std::uint64_t(MaxHeaderItems))
        return false;
    // The first value of a SHORT, LONG or LONG8 entry, inline or where its offset points.
    auto firstValue = [&](const unsigned char *entry, std::uint64_t &value) {
        const std::uint32_t type = u16(entry + 2);
        const std::int64_t size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (size == 0)
            return false;
        const std::uint64_t count = big ? u64(entry + 4) : u32(entry + 4);
        const unsigned char *field = entry + 4 + (big ? 8 : 4);
        unsigned char outside[8];
        if (count == 0)
            return false;
        // Three SHORTs take 6 bytes: in the classic layout 3 exceeds 4 / 2, so they are read at
        // the offset, while the 64-bit layout fits up to 8 / 2 = 4 inline.
        if (count > std::uint64_t(inlineSize / size)) {
            const std::uint64_t offset = big ? u64(field) : u32(field);
            if (offset > std::uint64_t(MaxHeaderScanBytes) || !readExactly(read, std::int64_t(offset), outside, size))
                return false;
            field = outside;
        }
        value = size == 2 ? u16(field) : size == 4 ? u32(field) : u64(field);
        return true;
    };
    // Bits and samples start at 1, the values TIFF gives them when their entries are absent; 0
    // marks the strip and tile sizes as not given.
    std::uint64_t width = 0, height = 0, bits = 1, samples = 1, rowsPerStrip = 0, tileWidth = 0, tileHeight = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        unsigned char entry[20];
        if (!readExactly(read, std::int64_t(ifd) + countSize + std::int64_t(i) * entrySize, entry, entrySize))
            return false;
        std::uint64_t *into = nullptr;
        switch (u16(entry)) {
        case 256: into = &width; break;
        case 257: into = &height; break;
        case 258: into = &bits; break;
        case 277: into = &samples; break;
        case 278: into = &rowsPerStrip; break;
        case 322: into = &tileWidth; break;
        case 323: into = &tileHeight; break;
        default: break;
        }
        if (into && !firstValue(entry, *into))
            return false;
    }
    DecodeCost c;
    // Each value is capped just past its limit so that sane() refuses it. Cast straight to int, a
    // sample count of 4294967299 would wrap to 3 and pass; capped, it becomes 17.
    c.width = std::int64_t(std::min<std::uint64_t>(width, MaxSide + 1));
    c.height = std::int64_t(std::min<std::uint64_t>(height, MaxSide + 1));
    c.bands = int(std::min<std::uint64_t>(samples, MaxSamplesPerPixel + 1));
    c.bitsPerSample = int(std::min<std::uint64_t>(bits, 65));
    if (!sane(c))
        return false;
    const std::int64_t packedRow = (c.width * c.bands * c.bitsPerSample + 7) / 8;
    const std::int64_t outRow = c.width * c.bands * bytesPerSample(c.bitsPerSample);
    std::int64_t rows;
    if (tileWidth > 0 || tileHeight > 0) {
        if (tileWidth == 0 || tileHeight == 0 || tileWidth > std::uint64_t(MaxSide) ||
            tileHeight > std::uint64_t(MaxSide))
            return false;
        // A row of tiles at a time, decoded and as the loader hands it on.
        const std::int64_t across = roundUp(c.width, std::int64_t(tileWidth));
        rows = std::int64_t(tileHeight);
        c.bytes = (across * c.bands * c.bitsPerSample + 7) / 8 * rows +
                  across * c.bands * bytesPerSample(c.bitsPerSample) * rows;
    } else {
        // No RowsPerStrip means one strip for the whole picture.
        rows =
            rowsPerStrip == 0 ? c.height : std::int64_t(std::min<std::uint64_t>(rowsPerStrip, std::uint64_t(c.height)));
        c.bytes = (packedRow + outRow) * rows;
    }
    c.shape =
        rows * (packedRow + outRow) >= (std::int64_t(16) << 20) ? DecodeShape::LargeStrips : DecodeShape::Streamed;
    cost = c;
    return true;
}

DecodeCost wholeFrameCost(std::int64_t width, std::int64_t height, int bands, int bitsPerSample,
                          std::int64_t frameWidth, std::int64_t frameHeight, int bytesPerPixel)
{
    DecodeCost c;
    c.width = width;
    c.height = height;
    c.bands = bands;
    c.bitsPerSample = bitsPerSample;
    c.shape = DecodeShape::WholeFrame;
    // A negative frame side counts as 0, so the cost can't turn negative through it. Only the
    // frame size enters the bytes; width and height are kept for the message.
    c.bytes = std::max<std::int64_t>(0, frameWidth) * std::max<std::int64_t>(0, frameHeight) * bytesPerPixel;
    return c;
}

std::string describe(const DecodeCost &c)
{
    std::string text = std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels, " +
                       std::to_string(c.bitsPerSample) + " bits per sample";
    switch (c.shape) {
    case DecodeShape::Streamed: break;
    case DecodeShape::Interlaced: text += ", interlaced: decoded whole"; break;
    case DecodeShape::Progressive: text += ", progressive: every coefficient held"; break;
    case DecodeShape::LargeStrips: text += ", in large strips or tiles: each decoded at once"; break;
    case DecodeShape::WholeFrame: text += ", decoded whole"; break;
    }
    return text;
}

std::string mebibytes(std::int64_t bytes)
{
    // Rounding up keeps a size just over a limit from reading as equal to it: 402,702,336 bytes is
    // slightly more than 384 MiB and gives 385.
    return std::to_string((bytes + (std::int64_t(1) << 20) - 1) >> 20) + " MiB";
}

} // namespace yb::maker
