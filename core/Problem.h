#pragma once

#include <string>
#include <string_view>
#include <vector>

// What went wrong, as a code with its arguments. One table (Problem.cpp) gives each code its words:
// the yb tool fills in the English, the viewer the reader's language (ProblemText.h).
namespace yb {

enum class Problem {
    None,
    // Reading and writing packages
    CantOpenPackage,   // path, why
    CantOpenFile,      // path, why
    NotAPackage,       // path
    PackageHasNoPages, // path
    TableDoesNotFit,   // path, pages claimed
    PageRunsPastEnd,   // path, page number
    PagesOverlap,      // path, page number, size stored
    TooManyPages,      // path, pages, limit
    PictureTooLarge,   // name, bytes
    CantWrite,         // path, why
    NoSpaceToWrite,    // path
    NoPicture,         //
    CantCreatePackage, // path, why
    CantWritePackage,  // path, why
    NoSpaceForPackage, // path
    PackageTooLarge,   //
    PictureChanged,    // name
    // Showing page pictures
    PageTooManyPixels,    // page number, width, height
    CantShowPage,         // page number, why
    PictureTooManyPixels, // width, height
    PictureNoMemory,      // width, height
    PictureEmpty,         //
    CantReadPicture,      // path, why
    PictureNotJpeg,       // the first two bytes in hex
    PictureDamaged,       // the decoder's own words
    PageNotRead,          //
    DecodingCancelled,    //
    NoRoomToDecodeAhead,  //
    NotReadAhead,         //
    // Transfers
    ServerSilent,           // seconds
    CertificateNotTrusted,  // why
    TrustFileTooLarge,      // size limit
    TrustFileEmpty,         //
    CantWritePart,          // path, why
    NoSpaceForPart,         // path
    ResumedAtWrongPlace,    //
    DownloadTooLarge,       // size
    NoSpaceForDownload,     // path, size, free
    ServerSentTooMuch,      //
    DownloadCancelled,      //
    DownloadTooSlow,        // seconds
    ServerAnswered,         // status and reason phrase
    TooManyRedirects,       //
    RedirectNotAllowed,     // address
    TransferCutOff,         // bytes received, bytes declared
    DigestMismatch,         //
    CantReplace,            // path, why
    PageTooLargeToDownload, // size limit
    PageTooSlow,            // seconds
    NoCacheFolder,          //
    // A full-size page fetched out of the book's full-size package on the server
    FullSizeNotOnServer, //
    FullSizeNotPackage,  //
    FullSizeOtherBook,   // pages in the package, pages of the book
    FullSizePageOutside, // entry of the table (from 1)
    FullSizeNoVersion,   //
    FullSizeNoParts,     //
    FullSizeChanged,     //
    ZoomAtSpreadSize,    // page number, why
    // The word index
    IndexMismatched,     // path
    IndexDamaged,        // path, why
    IndexNewerFormat,    // path, why
    CantReadIndex,       // path, why
    CantSaveIndex,       // path, why
    CantIndex,           // path, why
    CantRunOcr,          // why
    IndexMissingLanguages, // the languages missing and where the data is
    PageWordsUnreadable, // path, the page and why
    SearchWordsCut,      // the words looked for
    SearchTextCut,       // the characters kept
    SearchTooCommon,     // the search word
    SearchHitsCut,       // the pages listed
    // The catalogue
    CatalogueTooSlow,        // seconds
    CantOpenCatalogue,       // why
    CatalogueCantAnswer,     // why
    CatalogueNoField,        // field
    CatalogueOnlyOwnLookups, //
    CatalogueNotHttp,        // address
    CantOpenCatalogueAt,     // address, why
    CatalogueCantAnswerAt,   // address, why
    EntryTooLarge,           // bytes
    EntryCutShort,           //
    EntryNotAnEntry,         //
    EntryFormatVersion,      // version, the version read
    EntryLineNotId,          //
    EntryOfOther,            // yearbook
    EntryLineNotFolder,      //
    EntryLineNotCount,       //
    EntryLineNotPicture,     // line
    EntryTooManyPages,       // pages
    EntryLineNotVersion,     //
    EntryLineNotFirstPage,   //
    // The yb tool's command line
    ArgumentsMissing, // command, what is missing, the command's arguments
    ArgumentTooMany,  // command, the first argument too many, the command's arguments
    OptionNeedsValue, // option, what the value is
    UnknownOption,    // option, command
    UnknownCommand,   // command
    OptionsExclusive, // one option, the other
    PublishSwapped,   // OUTDIR as given, WEBROOT as given
    PublishNoBook,    // OUTDIR as given, the package it lacks
    NoPageHoldsWords, // the words searched for
    SearchSimilarCut, // the search word whose similar words were looked for in part of the book
    PeopleCut,        // the people listed
    PersonPagesCut,   // the pages listed for one person
    NameReadingsCut,  // the readings of names compared
    NoPeopleNamed,    // the package
    // The reading helper (its page is left unread)
    OcrHelperCrashed,   // path, page index, how it ended ("SIGKILL", "exit code 1")
    OcrHelperOverLimit, // path, page index, its memory limit in MiB
    OcrHelperTooSlow,   // path, page index, seconds
    OcrHelperGarbled,   // path, page index, what was wrong
    OcrHelperGaveUp,    // path, how often it ended
};

struct Report
{
    Problem code = Problem::None;
    std::vector<std::string> args; // file names already made safe to show (msg::shownName), numbers written out

    explicit operator bool() const { return code != Problem::None; }
};

// The context the table's texts are translated in.
inline constexpr const char *ProblemContext = "Problem";

// The English text of a code, with %1, %2 ... where its arguments go.
const char *problemFormat(Problem code);

// `format` with each %1..%9 replaced by its argument, in one pass: an argument's own "%2" stays as it is.
std::string fillIn(std::string_view format, const std::vector<std::string> &args);

// The report in English, as the yb tool prints it.
std::string english(const Report &report);

} // namespace yb
