// libFuzzer target: any bytes as a word index. Reading must refuse or accept without a crash, a
// hang or an allocation the bytes did not pay for, and what it accepts must write back to exactly
// the same bytes (nothing is read that the file does not say).
#include "search/IndexFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    yb::BookWords words;
    const yb::IndexReadResult read = yb::decodeIndex(bytes, words);
    if (read.status != yb::IndexReadStatus::Read) {
        if (!words.pages.empty())
            std::abort();
        return 0;
    }
    if (yb::encodeIndex(words) != bytes)
        std::abort();
    return 0;
}
