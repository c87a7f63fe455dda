#pragma once

#include <cstdint>
#include <functional>
#include <string>

// How much memory a picture's decoder holds at once, read from the file's own header before
// anything is decoded. Most pictures stream a few lines at a time; some must be decoded whole or in
// large pieces: an interlaced PNG (all passes before the first full line), a progressive or multi-scan
// JPEG (every coefficient of the picture), a TIFF whose strips or tiles are large (one strip or a row
// of tiles at a time), HEIF and WebP (the whole frame).
namespace yb::maker {

// At most this many bytes are held by the decoders of the pages being made at once; a page that
// alone would need more is refused before it is decoded.
inline constexpr std::int64_t MaxDecodeBytes = std::int64_t(384) << 20;
// The header bytes looked at: a JPEG's frame header may follow large metadata segments.
inline constexpr std::int64_t MaxHeaderScanBytes = std::int64_t(4) << 20;
// The most markers or directory entries read before giving up (a header that loops).
inline constexpr int MaxHeaderItems = 4096;

// Reads up to len bytes at offset; returns the number read (short at the end of the file).
using ByteReader = std::function<std::int64_t(std::int64_t offset, void *buffer, std::int64_t len)>;

enum class DecodeShape {
    Streamed,    // a few lines at a time
    Interlaced,  // PNG, Adam7: decoded whole
    Progressive, // JPEG: every coefficient held
    LargeStrips, // TIFF: one strip or row of tiles decoded at once
    WholeFrame,  // HEIF, WebP: the whole frame
};

struct DecodeCost
{
    std::int64_t width = 0, height = 0;
    int bands = 0;         // after the loader's expansion (a palette becomes RGB or RGBA)
    int bitsPerSample = 0; // as stored
    DecodeShape shape = DecodeShape::Streamed;
    std::int64_t bytes = 0; // held at once by the decoder
};

// From the header of a PNG, JPEG or TIFF; false when the header can't be read (the decoder will
// then say what is wrong) or a format this does not know.
bool pngCost(const ByteReader &read, DecodeCost &cost);
bool jpegCost(const ByteReader &read, DecodeCost &cost);
bool tiffCost(const ByteReader &read, DecodeCost &cost);
// A whole-frame format from the size the loader's header gives; frameWidth x frameHeight is what is
// decoded (WebP decodes at the size it is shrunk to), bytesPerPixel includes what the codec keeps.
DecodeCost wholeFrameCost(std::int64_t width, std::int64_t height, int bands, int bitsPerSample,
                          std::int64_t frameWidth, std::int64_t frameHeight, int bytesPerPixel);

// "8193 x 8192 pixels, 16 bits per sample, interlaced: decoded whole" for messages.
std::string describe(const DecodeCost &cost);
// Bytes as whole MiB, rounded up: "385 MiB".
std::string mebibytes(std::int64_t bytes);

} // namespace yb::maker
