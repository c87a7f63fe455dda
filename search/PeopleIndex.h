#pragma once

#include "search/IndexFile.h"
#include "search/WordSearch.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The index of names: the people a book's pages name, found in its word index (no OCR of its own).
// A name is two or three capitalised words standing together on a line (particles such as "von"
// may stand between them), none of them an ordinary word of the book's languages; a reading that
// stands on many of the book's pages is a caption (the school's name atop each page), not a
// person. Readings of one name that OCR read a letter or two differently are one person, shown
// as the reading met most.
namespace yb {

// Bounds whatever the index holds: the people listed, the pages listed for one, and the distinct
// readings compared for merging (each against the people kept so far).
inline constexpr std::size_t MaxPeople = 5000;
inline constexpr std::size_t MaxPagesPerPerson = 1000;
inline constexpr std::size_t MaxNameReadings = 20'000;
// Words of a name, not counting particles, and the longest name kept, in UTF-8 bytes (particles
// included): with MaxPeople and MaxPagesPerPerson, what bounds the list's bytes.
inline constexpr std::size_t MinNameWords = 2;
inline constexpr std::size_t MaxNameWords = 3;
inline constexpr std::size_t MaxNameBytes = 160;
// A reading on at least this many pages, and on this share of the pages read or more, is a
// caption: a teacher is on a few pages of a class's, the school's name on every one.
inline constexpr std::size_t MinCaptionPages = 6;
inline constexpr double CaptionPageShare = 0.25;
// Words OCR read with less confidence than this are not taken for a name's (grain read as letters).
inline constexpr int MinNameConfidence = 30;
// Two words of one line belong to one phrase when the gap between them is below this many times
// the line's height: names set side by side under photos stand further apart.
inline constexpr double PhraseGapHeights = 1.5;

struct NamePlace
{
    std::int32_t page = 0;
    WordBox box; // around the name's words, in the page's own pixels
};

struct Person
{
    std::string name;              // as read most often
    std::string key;               // its words' keys (TextKey.h), a space between
    std::vector<NamePlace> places; // one per page, in page order
};

struct PeopleList
{
    std::vector<Person> people; // by last name, then first
    bool peopleCut = false;     // more than MaxPeople: those on the most pages are kept
    bool pagesCut = false;      // someone on more than MaxPagesPerPerson pages: the first are kept
    bool readingsCut = false;   // more than MaxNameReadings readings: the later pages' were not compared
};

// The people named on the book's pages read so far.
PeopleList findPeople(const BookWords &book);

// Whether a person's name matches what is typed in a filter: every word typed begins one of the
// name's words, or is like the start of one as a search forgives it.
bool nameMatches(const Person &person, const std::vector<QueryWord> &typed);

// The list as yb names prints it: a person a line, the name, a tab, the page indexes (from 0)
// separated by commas.
std::string peopleText(const PeopleList &list);

} // namespace yb
