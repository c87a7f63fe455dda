#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class IniFile;

// Where the reader was in each book, kept between runs in a state file of the user's
// ($XDG_STATE_HOME/yearbook-viewer, else ~/.local/state/yearbook-viewer), never next to the
// executable. A book is known by its package's canonical path and size, so a package replaced by
// another of a different size starts at its beginning again.
class ReadingState
{
public:
    // No folder: nothing is remembered.
    explicit ReadingState(QString folder = QString()) : m_folder(std::move(folder)) {}

    // The state folder of this user, created private; empty when none can be had.
    static QString userFolder();

    // Which book a place belongs to: a package on disk, known by its canonical path and size, or a
    // book read online, known by its source's place key (the catalogue, the yearbook, the edition).
    struct Book
    {
        QString packagePath;
        QString onlineKey;
        bool isNull() const { return packagePath.isEmpty() && onlineKey.isEmpty(); }
        bool operator==(const Book &) const = default;
    };

    // The left page index last shown for the book, or 0.
    int lastLeftPage(const Book &book) const;
    int lastLeftPage(const QString &packagePath) const { return lastLeftPage(Book{packagePath, {}}); }
    void remember(const Book &book, int leftPage) const;
    void remember(const QString &packagePath, int leftPage) const { remember(Book{packagePath, {}}, leftPage); }
    // The same, written once the place has stayed put a moment (turning fast writes once), so a
    // viewer killed while reading reopens where it was. remember() writes what is pending at once.
    void rememberSoon(const Book &book, int leftPage);
    void rememberSoon(const QString &packagePath, int leftPage) { rememberSoon(Book{packagePath, {}}, leftPage); }
    // The books read last, most recent first, those whose packages are still there.
    QStringList recentBooks(int count = MaxRecent) const;
    // The screen the window was last on (its name), or empty.
    QString lastScreen() const;
    void rememberScreen(const QString &name) const;

    static constexpr int MaxRecent = 10;

    static constexpr int MaxBooks = 200; // books remembered; the oldest go first
    static constexpr int MaxOnlineKeyChars = 4096; // a longer key is not kept (it names no sane catalogue)
    static constexpr int WriteDelayMs = 500;

private:
    QString file() const;
    // The state as it is on disk; a state file that is a pipe, a link, a folder or too large to be
    // one is taken as empty, and the next write replaces it.
    IniFile read() const;
    void write(const IniFile &state) const;
    void writePending() const;
    QString m_folder;
    struct Pending;
    std::shared_ptr<Pending> m_pending; // the place not written yet, and its timer
};
