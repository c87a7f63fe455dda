#pragma once

#include <string>

// What the word index reports, as codes with their arguments; the texts below are the command
// line's, and the window's table translates the same codes.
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
    PageUnreadable    // path is the package, detail names the page and why
};

struct IndexProblem
{
    IndexNote note = IndexNote::CantRead;
    std::string path;
    std::string detail;
};

inline std::string describe(const IndexProblem &p)
{
    switch (p.note) {
    case IndexNote::Mismatched:
        return "The word index " + p.path + " belongs to another version of the book; it is not used";
    case IndexNote::Damaged: return "The word index " + p.path + " is damaged (" + p.detail + "); it is not used";
    case IndexNote::NewerFormat:
        return "The word index " + p.path + " was written by a newer program (" + p.detail + "); it is not used";
    case IndexNote::CantRead: return "Can't read the word index " + p.path + ": " + p.detail;
    case IndexNote::CantSave: return "Can't save the word index " + p.path + ": " + p.detail;
    case IndexNote::CantIndex: return "Can't index " + p.path + ": " + p.detail;
    case IndexNote::CantRunOcr: return "Can't read the words of the pages: " + p.detail;
    case IndexNote::MissingLanguages: return "The pages are read without some languages: " + p.detail;
    case IndexNote::PageUnreadable: return "Can't read the words of " + p.path + ", " + p.detail;
    }
    return p.detail;
}

} // namespace yb
