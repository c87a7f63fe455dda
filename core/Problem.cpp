/*
 * Turns a problem code and its arguments into a readable message in two steps. problemFormat looks
 * up the English text with its numbered places, and fillIn puts the arguments into them; english
 * runs both for a Report, while problemText in ProblemText.h translates the text between the two
 * steps. The English text is thus also the key of its translation, so a reworded text no longer
 * finds the old one. The numbers in a text and the order of a Report's args must agree, and
 * nothing here checks that.
 */
#include "core/Problem.h"

// lupdate collects the texts marked so; this library itself needs no Qt.
#define QT_TRANSLATE_NOOP(context, text) text

namespace yb {

// The marks expand to the bare text, so the result is a string literal that lives as long as the
// program and needs no freeing. The context named in the marks must equal ProblemContext, since
// problemText looks translations up under that one.
const char *problemFormat(Problem code)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a code added to Problem without a text.
    switch (code) {
    case Problem::None: return "";
    case Problem::CantOpenPackage: return QT_TRANSLATE_NOOP("Problem", "Can't open yearbook package file %1: %2");
    case Problem::CantOpenFile: return QT_TRANSLATE_NOOP("Problem", "Can't open yearbook file %1: %2");
    case Problem::NotAPackage: return QT_TRANSLATE_NOOP("Problem", "%1 is not a yearbook package");
    case Problem::PackageHasNoPages: return QT_TRANSLATE_NOOP("Problem", "%1 holds no pages");
    case Problem::TableDoesNotFit:
        return QT_TRANSLATE_NOOP("Problem", "%1 is damaged: its header claims %2 pages, more than the file can hold");
    case Problem::PageRunsPastEnd:
        return QT_TRANSLATE_NOOP(
            "Problem",
            "%1 is damaged: the file ends before page %2 does; the pages from there on are cut short or empty");
    // Neighbouring literals join into one string, so the space at the end of a piece matters:
    // without it "a" and "package" would run together.
    case Problem::PagesOverlap:
        return QT_TRANSLATE_NOOP("Problem", "%1 is damaged: its table gives page %2 a size of %3 bytes, more than a "
                                            "package can hold, so its pages would overlap");
    // The limit comes in as %3, so the text follows the caller's number. The 2 GiB in the texts of
    // PictureTooLarge and PackageTooLarge is part of the words and has to be changed by hand,
    // translations included, if that limit moves.
    case Problem::TooManyPages:
        return QT_TRANSLATE_NOOP("Problem", "%1 has %2 pages, more than the viewer can show (at most %3)");
    case Problem::PictureTooLarge:
        return QT_TRANSLATE_NOOP("Problem", "%1 is too large for a yearbook package (%2 bytes; at most 2 GiB)");
    case Problem::CantWrite: return QT_TRANSLATE_NOOP("Problem", "Can't write %1: %2");
    case Problem::NoSpaceToWrite: return QT_TRANSLATE_NOOP("Problem", "Can't write %1: No space left on device");
    case Problem::NoPicture: return QT_TRANSLATE_NOOP("Problem", "No picture to package");
    case Problem::CantCreatePackage: return QT_TRANSLATE_NOOP("Problem", "Can't create a yearbook package file %1: %2");
    case Problem::CantWritePackage: return QT_TRANSLATE_NOOP("Problem", "Can't write the yearbook package file %1: %2");
    case Problem::NoSpaceForPackage:
        return QT_TRANSLATE_NOOP("Problem", "Can't write the yearbook package file %1: No space left on device");
    case Problem::PackageTooLarge:
        return QT_TRANSLATE_NOOP("Problem", "The pictures add up to more than a yearbook package can hold (2 GiB)");
    case Problem::PictureChanged:
        return QT_TRANSLATE_NOOP("Problem", "A picture changed while it was being packaged: %1");

    // The × is more than one byte in UTF-8. fillIn goes byte by byte and still copies it whole, as
    // no byte of a multi-byte character equals '%'.
    case Problem::PageTooManyPixels: return QT_TRANSLATE_NOOP("Problem", "Page %1 is too large to show (%2 × %3)");
    case Problem::CantShowPage: return QT_TRANSLATE_NOOP("Problem", "Can't show page %1: %2");
    // Starts in lower case, so it can follow a colon as another text's reason: as %2 of
    // CantShowPage for page 7 it gives "Can't show page 7: the picture is 9000 x 8000 pixels".
    case Problem::PictureTooManyPixels: return QT_TRANSLATE_NOOP("Problem", "the picture is %1 x %2 pixels");
    case Problem::PictureNoMemory: return QT_TRANSLATE_NOOP("Problem", "Not enough memory for a %1 x %2 picture");
    case Problem::PictureEmpty: return QT_TRANSLATE_NOOP("Problem", "The page picture is empty");
    case Problem::CantReadPicture: return QT_TRANSLATE_NOOP("Problem", "Can't read the page picture %1: %2");
    case Problem::PictureNotJpeg: return QT_TRANSLATE_NOOP("Problem", "Not a JPEG file: starts with 0x%1 0x%2");
    // The whole message is the decoder's wording. Passing it as an argument and not as the format
    // keeps a "%1" within it from being taken for a place to fill.
    case Problem::PictureDamaged: return QT_TRANSLATE_NOOP("Problem", "%1");
    case Problem::PageNotRead: return QT_TRANSLATE_NOOP("Problem", "the page could not be read");
    case Problem::DecodingCancelled: return QT_TRANSLATE_NOOP("Problem", "cancelled");
    case Problem::NoRoomToDecodeAhead: return QT_TRANSLATE_NOOP("Problem", "no room to decode ahead");
    case Problem::NotReadAhead: return QT_TRANSLATE_NOOP("Problem", "not read ahead");

    case Problem::ServerSilent: return QT_TRANSLATE_NOOP("Problem", "the server sent nothing for %1 s");
    case Problem::CertificateNotTrusted:
        return QT_TRANSLATE_NOOP("Problem", "the server's certificate is not trusted (%1)");
    // No unit follows %1, so the argument has to bring its own, as in "1 MiB". EntryTooLarge and
    // OcrHelperOverLimit name the unit in the text and take a bare number.
    case Problem::TrustFileTooLarge:
        return QT_TRANSLATE_NOOP("Problem", "it is larger than %1, more than a certificate file may be");
    case Problem::TrustFileEmpty: return QT_TRANSLATE_NOOP("Problem", "it holds no certificate");
    case Problem::CantWritePart: return QT_TRANSLATE_NOOP("Problem", "can't write %1: %2");
    case Problem::NoSpaceForPart: return QT_TRANSLATE_NOOP("Problem", "no space left on the disk for %1");
    case Problem::ResumedAtWrongPlace:
        return QT_TRANSLATE_NOOP("Problem", "the server resumed the download at the wrong place");
    case Problem::DownloadTooLarge:
        return QT_TRANSLATE_NOOP("Problem", "the package (%1) is larger than a yearbook package can be");
    case Problem::NoSpaceForDownload:
        return QT_TRANSLATE_NOOP("Problem",
                                 "no space left on the disk for %1: the package (%2) needs more than the %3 free");
    case Problem::ServerSentTooMuch:
        return QT_TRANSLATE_NOOP("Problem", "the server sent more than a yearbook package can hold");
    case Problem::DownloadCancelled: return QT_TRANSLATE_NOOP("Problem", "the download was cancelled");
    case Problem::DownloadTooSlow: return QT_TRANSLATE_NOOP("Problem", "the download took longer than %1 s");
    case Problem::ServerAnswered: return QT_TRANSLATE_NOOP("Problem", "the server answered %1");
    case Problem::TooManyRedirects: return QT_TRANSLATE_NOOP("Problem", "too many redirects");
    case Problem::RedirectNotAllowed:
        return QT_TRANSLATE_NOOP("Problem", "the server redirected to %1, which is not allowed");
    case Problem::TransferCutOff: return QT_TRANSLATE_NOOP("Problem", "the transfer was cut off after %1 of %2 bytes");
    case Problem::DigestMismatch:
        return QT_TRANSLATE_NOOP("Problem", "the resumed download does not match the package's digest");
    case Problem::CantReplace: return QT_TRANSLATE_NOOP("Problem", "can't replace %1: %2");
    case Problem::PageTooLargeToDownload: return QT_TRANSLATE_NOOP("Problem", "the page is larger than %1");
    case Problem::PageTooSlow: return QT_TRANSLATE_NOOP("Problem", "the page took longer than %1 s");
    case Problem::NoCacheFolder: return QT_TRANSLATE_NOOP("Problem", "there is no cache folder");
    case Problem::FullSizeNotOnServer:
        return QT_TRANSLATE_NOOP("Problem", "the server has no full-size pictures of this book");
    case Problem::FullSizeNotPackage:
        return QT_TRANSLATE_NOOP("Problem", "the full-size package on the server is not a yearbook package");
    case Problem::FullSizeOtherBook:
        return QT_TRANSLATE_NOOP("Problem", "the full-size package on the server has %1 pages, the book %2");
    // The entry is counted from 1, so code that holds a table index from 0 adds one before writing
    // it into args.
    case Problem::FullSizePageOutside:
        return QT_TRANSLATE_NOOP(
            "Problem", "the full-size package on the server is damaged: entry %1 of its table lies outside it");
    case Problem::FullSizeNoVersion:
        return QT_TRANSLATE_NOOP("Problem", "the server does not say which version of the full-size package it sends");
    case Problem::FullSizeNoParts:
        return QT_TRANSLATE_NOOP("Problem", "the server sends the full-size package only whole, not page by page");
    case Problem::FullSizeChanged:
        return QT_TRANSLATE_NOOP("Problem", "the full-size package on the server changed while the page was fetched");
    case Problem::ZoomAtSpreadSize: return QT_TRANSLATE_NOOP("Problem", "Page %1 is shown at the spread's size: %2");

    case Problem::IndexMismatched:
        return QT_TRANSLATE_NOOP("Problem", "The word index %1 belongs to another version of the book; it is not used");
    case Problem::IndexDamaged:
        return QT_TRANSLATE_NOOP("Problem", "The word index %1 is damaged (%2); it is not used");
    case Problem::IndexNewerFormat:
        return QT_TRANSLATE_NOOP("Problem", "The word index %1 was written by a newer program (%2); it is not used");
    case Problem::CantReadIndex: return QT_TRANSLATE_NOOP("Problem", "Can't read the word index %1: %2");
    case Problem::CantSaveIndex: return QT_TRANSLATE_NOOP("Problem", "Can't save the word index %1: %2");
    case Problem::CantIndex: return QT_TRANSLATE_NOOP("Problem", "Can't index %1: %2");
    case Problem::CantRunOcr: return QT_TRANSLATE_NOOP("Problem", "Can't read the words of the pages: %1");
    case Problem::IndexMissingLanguages:
        return QT_TRANSLATE_NOOP("Problem", "The pages are read without some languages: %1");
    case Problem::PageWordsUnreadable: return QT_TRANSLATE_NOOP("Problem", "Can't read the words of %1, %2");
    case Problem::SearchWordsCut: return QT_TRANSLATE_NOOP("Problem", "Only the first %1 words are looked for");
    case Problem::SearchTextCut: return QT_TRANSLATE_NOOP("Problem", "The search is cut to its first %1 characters");
    case Problem::SearchTooCommon:
        return QT_TRANSLATE_NOOP("Problem",
                                 "“%1” stands in too many places of this book to search for: type more of it");
    case Problem::SearchHitsCut: return QT_TRANSLATE_NOOP("Problem", "Only the first %1 pages found are listed");

    case Problem::CatalogueTooSlow:
        return QT_TRANSLATE_NOOP("Problem", "The yearbook catalogue did not answer within %1 s");
    case Problem::CantOpenCatalogue: return QT_TRANSLATE_NOOP("Problem", "Can't open the yearbook catalogue: %1");
    case Problem::CatalogueCantAnswer: return QT_TRANSLATE_NOOP("Problem", "The yearbook catalogue can't answer: %1");
    case Problem::CatalogueNoField: return QT_TRANSLATE_NOOP("Problem", "The yearbook catalogue has no field '%1'");
    case Problem::CatalogueOnlyOwnLookups:
        return QT_TRANSLATE_NOOP("Problem", "The yearbook catalogue on the web answers only the viewer's own lookups");
    case Problem::CatalogueNotHttp:
        return QT_TRANSLATE_NOOP("Problem", "Can't open the yearbook catalogue: %1 is not an http or https address");
    // Takes two arguments, address and reason. Given only one it would show a bare "%2", so a
    // report without an address uses CantOpenCatalogue.
    case Problem::CantOpenCatalogueAt: return QT_TRANSLATE_NOOP("Problem", "Can't open the yearbook catalogue: %1: %2");
    case Problem::CatalogueCantAnswerAt:
        return QT_TRANSLATE_NOOP("Problem", "The yearbook catalogue can't answer: %1: %2");
    case Problem::EntryTooLarge: return QT_TRANSLATE_NOOP("Problem", "the entry is larger than %1 bytes");
    case Problem::EntryCutShort: return QT_TRANSLATE_NOOP("Problem", "the entry is cut short");
    case Problem::EntryNotAnEntry: return QT_TRANSLATE_NOOP("Problem", "it is not a yearbook catalogue entry");
    case Problem::EntryFormatVersion:
        return QT_TRANSLATE_NOOP("Problem", "its format version %1 is not one this viewer reads (%2)");
    case Problem::EntryLineNotId: return QT_TRANSLATE_NOOP("Problem", "line 2 is not the yearbook's id");
    case Problem::EntryOfOther: return QT_TRANSLATE_NOOP("Problem", "it is the entry of yearbook %1");
    case Problem::EntryLineNotFolder: return QT_TRANSLATE_NOOP("Problem", "line 3 is not the yearbook's folder");
    case Problem::EntryLineNotCount: return QT_TRANSLATE_NOOP("Problem", "line 4 is not the page count");
    // The line is an argument here because it varies. The texts for the id, folder, page count,
    // version and first page have their fixed line, 2 to 6, in the words and must follow any
    // change in the entry's layout.
    case Problem::EntryLineNotPicture: return QT_TRANSLATE_NOOP("Problem", "line %1 is not a page's picture name");
    case Problem::EntryTooManyPages: return QT_TRANSLATE_NOOP("Problem", "it lists more than %1 pages");
    case Problem::EntryLineNotVersion: return QT_TRANSLATE_NOOP("Problem", "line 5 is not the book's version");
    case Problem::EntryLineNotFirstPage:
        return QT_TRANSLATE_NOOP("Problem", "line 6 is not the number of the book's first page");
    // The places are not in the order of the arguments: "pack", "OUT" and "OUT IN" give "OUT
    // missing: yb pack OUT IN".
    case Problem::ArgumentsMissing: return QT_TRANSLATE_NOOP("Problem", "%2 missing: yb %1 %3");
    case Problem::ArgumentTooMany:
        return QT_TRANSLATE_NOOP("Problem", "one argument too many, from \"%2\" on: yb %1 %3");
    // %1 stands twice, so two arguments fill three places: "--jobs" and "N" give "--jobs needs a
    // value: --jobs N".
    case Problem::OptionNeedsValue: return QT_TRANSLATE_NOOP("Problem", "%1 needs a value: %1 %2");
    case Problem::UnknownOption:
        return QT_TRANSLATE_NOOP("Problem", "unknown option %1 ('%2 --help' lists the options)");
    // The commands are listed by hand, so a command added to the tool or dropped from it needs
    // this text changed as well.
    case Problem::UnknownCommand:
        return QT_TRANSLATE_NOOP("Problem", "unknown command %1 (the commands: pack, info, extract, unpack, make, "
                                            "publish, index, search)");
    case Problem::OptionsExclusive: return QT_TRANSLATE_NOOP("Problem", "%1 or %2, not both");
    // %2 is named first: with OUTDIR given as "web" and WEBROOT as "out", the text says that the
    // book is in out, not in web.
    case Problem::PublishSwapped:
        return QT_TRANSLATE_NOOP("Problem", "the folders are the wrong way round: the book yb make wrote is in %2, "
                                            "not in %1 (yb publish OUTDIR WEBROOT: OUTDIR the book's folder, "
                                            "WEBROOT the web server's)");
    case Problem::PublishNoBook:
        return QT_TRANSLATE_NOOP("Problem", "%1 holds no %2: OUTDIR is the folder yb make wrote the book into, "
                                            "WEBROOT the web server's folder (yb publish OUTDIR WEBROOT ...)");
    case Problem::NoPageHoldsWords: return QT_TRANSLATE_NOOP("Problem", "No page holds these words: %1");
    case Problem::SearchSimilarCut:
        return QT_TRANSLATE_NOOP("Problem",
                                 "Words like “%1” were looked for in part of this book only: type more of it");
    case Problem::PeopleCut: return QT_TRANSLATE_NOOP("Problem", "Only the %1 people on the most pages are listed");
    case Problem::PersonPagesCut:
        return QT_TRANSLATE_NOOP("Problem", "Someone is on more pages than are listed: the first %1 are given");
    case Problem::NameReadingsCut:
        return QT_TRANSLATE_NOOP("Problem", "The names of the later pages are left out: the first %1 are listed");
    case Problem::NoPeopleNamed: return QT_TRANSLATE_NOOP("Problem", "No names of people are on the pages of %1");
    case Problem::OcrHelperCrashed:
        return QT_TRANSLATE_NOOP("Problem",
                                 "The words of %1, page index %2, are left unread: the reading helper ended (%3)");
    case Problem::OcrHelperOverLimit:
        return QT_TRANSLATE_NOOP("Problem",
                                 "The words of %1, page index %2, are left unread: reading them took more than the "
                                 "reading helper's %3 MiB of memory");
    case Problem::OcrHelperTooSlow:
        return QT_TRANSLATE_NOOP("Problem",
                                 "The words of %1, page index %2, are left unread: reading them took longer than %3 s");
    case Problem::OcrHelperGarbled:
        return QT_TRANSLATE_NOOP("Problem",
                                 "The words of %1, page index %2, are left unread: the reading helper's answer was "
                                 "not one (%3)");
    case Problem::OcrHelperGaveUp:
        return QT_TRANSLATE_NOOP("Problem", "Reading the words of %1 stopped: the reading helper failed %2 times");
    }
    // Reached only by a value that matches no case, such as an integer cast to Problem. It must be
    // an empty string and not a null pointer, as fillIn takes a string_view, which can't be made
    // from null.
    return "";
}

// Walks the format once and appends to a new string, so what has been put in is not scanned again:
// "%1 holds no %2" with the arguments "%2" and "x" gives "%2 holds no x". A place takes a single
// digit, so "%10" is %1 followed by a 0.
std::string fillIn(std::string_view format, const std::vector<std::string> &args)
{
    std::string out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        // The '\0' stands for "no next character": a '%' at the very end is copied as it is, and
        // nothing is read past the end of the view.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        // The tests run left to right: next is known to be at least '1' before the subtraction, so
        // the index can't wrap round. "%3" with two arguments gives index 2, which is not below 2,
        // and the place stays in the message as "%3".
        if (format[i] == '%' && next >= '1' && next <= '9' && std::size_t(next - '1') < args.size()) {
            out += args[std::size_t(next - '1')];
            // Steps over the digit; the loop's own ++i steps over the '%'. Without this, "%1"
            // would leave a stray 1 after the argument.
            ++i;
        } else {
            // Also takes a '%' that starts no place. There is no escape for one: "%%1" gives a '%'
            // followed by the first argument.
            out += format[i];
        }
    }
    return out;
}

// Adds no escaping and no line end: args go in as they are, so names have to be made fit to show
// before they are put into the Report.
std::string english(const Report &report)
{
    return fillIn(problemFormat(report.code), report.args);
}

} // namespace yb
