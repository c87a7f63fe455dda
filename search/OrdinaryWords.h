#pragma once

#include <string_view>

namespace yb {

// Whether a word's key (TextKey.h) is an ordinary word of one of the OCR languages named in
// `languages` ("eng+deu"; English and German are known, others have none): a capitalised word of
// a caption ("Class Photo", "Unsere Klasse") rather than of a name. Words that are common names
// as well (Summer, Klein, Page, May) are left out: a name is kept rather than lost.
bool isOrdinaryWord(std::string_view key, std::string_view languages);

} // namespace yb
