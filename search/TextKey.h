#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yb {

// A key is cut here (at a character's start): a word of MaxWordBytes can unfold into many more
// bytes (ligatures, compatibility characters), and what a key holds is what the book's search holds.
inline constexpr std::size_t MaxKeyBytes = 64;
// The keys one word is found by, at most: its whole key and those after its first hyphens.
inline constexpr std::size_t MaxKeysPerWord = 4;

// The form words are compared in: letters and digits only, case-folded, accents taken off
// ("Müller-Lüdenscheidt" -> "mullerludenscheidt", "Straße" -> "strasse"). Empty when nothing is left.
std::string searchKey(std::string_view utf8);

// The keys a word is found by: the whole word's key and the key of what follows each hyphen, so
// "Müller-Lüdenscheidt" is found by "lüden" as well as by "müller-lü".
std::vector<std::string> wordKeys(std::string_view utf8);

struct QueryWord
{
    std::string typed; // as in the query
    std::string key;
};

// The search words of a query, with their keys, without those whose key is empty.
std::vector<QueryWord> queryWords(std::string_view utf8);
// Their keys only.
std::vector<std::string> queryKeys(std::string_view utf8);

// The length of the longest start of text no longer than maxBytes that does not end inside a
// UTF-8 character.
std::size_t utf8Cut(std::string_view text, std::size_t maxBytes);

} // namespace yb
