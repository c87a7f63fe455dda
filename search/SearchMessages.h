#pragma once

#include "core/Problem.h"
#include "search/PeopleIndex.h"
#include "search/WordSearch.h"

#include <string>
#include <vector>

// What the word index reports, as codes with their arguments.
namespace yb {

enum class IndexNote {
    Mismatched,       // an index that belongs to another package (or another version of it): not used
    Damaged,          // refused: detail says what does not fit
    NewerFormat,      // written by a newer program: not used
    CantRead,         // there but unreadable (detail: the system's reason)
    CantSave,         // detail: the system's reason
    CantIndex,        // the package itself can't be indexed (detail why); path is the package
    CantRunOcr,       // the OCR engine can't start (detail why)
    MissingLanguages, // some OCR languages are not installed (detail which, where); the others are used
    PageUnreadable,   // path is the package, detail names the page and why
    // The reading helper ended on a page (path: the package, page: its index), which is left unread:
    HelperCrashed,   // detail: how it ended ("SIGKILL", "exit code 1")
    HelperOverLimit, // amount: its memory limit in MiB
    HelperTooSlow,   // amount: the deadline in seconds
    HelperGarbled,   // detail: what was wrong with its answer
    HelperGaveUp     // it ended `amount` times: the book's indexing stopped
};

struct IndexProblem
{
    IndexNote note = IndexNote::CantRead;
    std::string path;
    std::string detail;
    std::int32_t page = -1;
    std::int64_t amount = 0;
};

// The problem as a code of the one table (core/Problem.cpp), whose words both the command line
// and the window use.
inline Report report(const IndexProblem &p)
{
    switch (p.note) {
    case IndexNote::Mismatched: return {Problem::IndexMismatched, {p.path}};
    case IndexNote::Damaged: return {Problem::IndexDamaged, {p.path, p.detail}};
    case IndexNote::NewerFormat: return {Problem::IndexNewerFormat, {p.path, p.detail}};
    case IndexNote::CantRead: return {Problem::CantReadIndex, {p.path, p.detail}};
    case IndexNote::CantSave: return {Problem::CantSaveIndex, {p.path, p.detail}};
    case IndexNote::CantIndex: return {Problem::CantIndex, {p.path, p.detail}};
    case IndexNote::CantRunOcr: return {Problem::CantRunOcr, {p.detail}};
    case IndexNote::PageUnreadable: return {Problem::PageWordsUnreadable, {p.path, p.detail}};
    case IndexNote::MissingLanguages: return {Problem::IndexMissingLanguages, {p.detail}};
    case IndexNote::HelperCrashed: return {Problem::OcrHelperCrashed, {p.path, std::to_string(p.page), p.detail}};
    case IndexNote::HelperOverLimit:
        return {Problem::OcrHelperOverLimit, {p.path, std::to_string(p.page), std::to_string(p.amount)}};
    case IndexNote::HelperTooSlow:
        return {Problem::OcrHelperTooSlow, {p.path, std::to_string(p.page), std::to_string(p.amount)}};
    case IndexNote::HelperGarbled: return {Problem::OcrHelperGarbled, {p.path, std::to_string(p.page), p.detail}};
    case IndexNote::HelperGaveUp: return {Problem::OcrHelperGaveUp, {p.path, std::to_string(p.amount)}};
    }
    return {Problem::CantReadIndex, {p.path, p.detail}};
}

inline std::string describe(const IndexProblem &p)
{
    return english(report(p));
}

// What a search did not look for, or did not give, as codes.
inline std::vector<Report> reports(const SearchAnswer &a)
{
    std::vector<Report> said;
    if (a.keptCharacters > 0)
        said.push_back({Problem::SearchTextCut, {std::to_string(a.keptCharacters)}});
    if (a.wordsCut)
        said.push_back({Problem::SearchWordsCut, {std::to_string(a.wordsLookedFor)}});
    if (!a.tooCommon.empty())
        said.push_back({Problem::SearchTooCommon, {a.tooCommon}});
    if (!a.similarCut.empty())
        said.push_back({Problem::SearchSimilarCut, {a.similarCut}});
    if (a.hitsCut)
        said.push_back({Problem::SearchHitsCut, {std::to_string(a.hits.size())}});
    return said;
}

// What the index of names left out, as codes.
inline std::vector<Report> reports(const PeopleList &list)
{
    std::vector<Report> said;
    if (list.peopleCut)
        said.push_back({Problem::PeopleCut, {std::to_string(list.people.size())}});
    if (list.pagesCut)
        said.push_back({Problem::PersonPagesCut, {std::to_string(MaxPagesPerPerson)}});
    if (list.readingsCut)
        said.push_back({Problem::NameReadingsCut, {std::to_string(MaxNameReadings)}});
    return said;
}

} // namespace yb
