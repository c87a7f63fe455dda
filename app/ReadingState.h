#pragma once

#include <QString>
#include <QStringList>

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

    // The left page index last shown for the book, or 0.
    int lastLeftPage(const QString &packagePath) const;
    void remember(const QString &packagePath, int leftPage) const;
    // The books read last, most recent first, those whose packages are still there.
    QStringList recentBooks(int count = MaxRecent) const;
    // The screen the window was last on (its name), or empty.
    QString lastScreen() const;
    void rememberScreen(const QString &name) const;

    static constexpr int MaxRecent = 10;

    static constexpr int MaxBooks = 200; // books remembered; the oldest go first

private:
    QString file() const;
    bool canRead() const;
    bool canWrite() const;
    QString m_folder;
};
