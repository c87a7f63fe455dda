#pragma once

#include "online/Catalogue.h"
#include "online/HttpClients.h"
#include "search/BookIndexer.h"

#include <QString>
#include <QStringList>

// Settings an installation may change without rebuilding. They are read from an INI file:
// the file named by $YEARBOOK_VIEWER_SETTINGS when set, otherwise
// ~/.config/yearbook-viewer/yearbook-viewer.ini, with "yearbook-viewer.ini" next to the executable
// supplying what the user's file leaves out.
struct ViewerSettings
{
    QString webHost = QStringLiteral("www.example.com"); // [web] host: shown on the bar, opened as http://host
    QString serverHost = QStringLiteral("localhost");    // [server] host: the yearbook web server
    // [server] url: the yearbooks' base address in full (https://books.example.org/yearbooks/);
    // without it, http://host/yearbooks/. [server] caFile: a publisher's own authority (PEM).
    QString serverUrl;
    int framePaceMs = 16;    // [viewer] framePaceMs: time per wipe frame, 0 = no pause
    bool packButton = false; // [viewer] packButton: show "Pack" on the bar
    int pageSource = 1;      // [source] pageSource: 1 local package, 2 package downloaded first, 3 pages from the web
    int yearbookId = 19;     // [source] yearbookId: the yearbook's id in the catalogue
    bool fetchAhead = true;  // [server] fetchAhead: fetch the next spread's pages while the reader reads (source 3)
    // [catalogue] type, file, driver, server, port, database, user, password, loginTimeout; the
    // password may come from $YEARBOOK_DB_PASSWORD instead.
    CatalogueConnection catalogue;
    // Bounds on hostile input: [viewer] maxMegapixels (a page picture), maxPages (a book);
    // [server] maxPageMiB (one downloaded page), pageDeadlineSeconds, packageDeadlineSeconds.
    qint64 maxPixels = 100'000'000;
    int maxPages = 100'000;
    TransferLimits transfers;
    // [cache] packagesMiB, pagesMiB, fullPagesMiB: how much of the user's cache folder downloaded
    // packages, pages and full-size pages (fetched for the zoom) may fill; 0 keeps nothing (every
    // start downloads again).
    qint64 packageCacheBytes = 2048LL << 20;
    qint64 pageCacheBytes = 256LL << 20;
    qint64 fullPageCacheBytes = 256LL << 20;
    // [viewer] decodedPagesMiB: how much memory the decoded pages of the spread and its neighbours
    // may take; pages ahead that would not fit are decoded when the reader turns to them.
    qint64 decodedPagesBytes = 256LL << 20;
    // [search] languages (OCR languages joined by +, as Tesseract names them; those not installed
    // are said and left out), askAbovePages (a larger book is indexed only when the reader asks),
    // workers (pages read at once; 0 one per core), startAfterSeconds (how long a book is open
    // before indexing starts by itself), quietAfterTurnMs (how long after a turn indexing waits),
    // helperMemoryMiB (the address space of the helper that reads the pages), pageDeadlineSeconds
    // (how long it may read one page). The cache folder is the viewer's; the helper is the one
    // installed with the viewer.
    yb::IndexerSettings indexing;
    // Settings files that could not be read (not a regular file, say), in words for the user.
    QStringList problems;

    static ViewerSettings load();
    // Where an installed viewer keeps its books and catalogue: yearbook-viewer/ in each XDG data folder.
    static QStringList dataFolders();
    static ViewerSettings loadFrom(const QString &userFile, const QString &installFile, const QString &exeFolder);
};
