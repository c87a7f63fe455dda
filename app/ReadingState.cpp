/*
 * Keeps reading places in one INI file, with a group per book named by a hash and a separate group
 * for the window. Each call opens the settings afresh, after canRead or canWrite has checked the
 * file, so the object itself holds only the folder. Writing a book's place also stamps the time,
 * which orders the recent list and decides which books are dropped.
 */
#include "ReadingState.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// A key per book that holds no path characters the settings format would treat specially.
QString bookKey(const QString &packagePath)
{
    const QFileInfo info(packagePath);
    // Resolves links, so two routes to one package share a key. It is empty when the file doesn't
    // exist, and callers take an empty key as nothing to look up or store.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QByteArray id = canonical.toUtf8() + '|' + QByteArray::number(info.size());
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex());
}

// Can't clash with a book's group, whose name is 40 hexadecimal digits.
const QString WindowGroup = QStringLiteral("window");

} // namespace

bool ReadingState::canRead() const
{
    return !m_folder.isEmpty() && QFileInfo(file()).isFile();
}

bool ReadingState::canWrite() const
{
    // A state file that is a pipe, a folder or a dangling link would block or mislead the settings
    // code: then nothing is kept.
    const QFileInfo info(file());
    return !m_folder.isEmpty() && (info.isFile() || (!info.exists() && !info.isSymLink()));
}

QStringList ReadingState::recentBooks(int count) const
{
    if (!canRead())
        return {};
    const QSettings state(file(), QSettings::IniFormat);
    QList<std::pair<qint64, QString>> seen;
    for (const QString &book : state.childGroups()) {
        const QString path = state.value(book + QStringLiteral("/path")).toString();
        // Only a book still there, and still the one remembered (same path and size).
        if (book != WindowGroup && !path.isEmpty() && bookKey(path) == book)
            seen.append({state.value(book + QStringLiteral("/seen")).toLongLong(), path});
    }
    // Newest first; equal times keep the order in which the groups were listed.
    std::stable_sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList paths;
    for (const auto &[when, path] : seen)
        if (paths.size() < count)
            paths << path;
    return paths;
}

QString ReadingState::lastScreen() const
{
    if (!canRead())
        return QString();
    return QSettings(file(), QSettings::IniFormat).value(WindowGroup + QStringLiteral("/screen")).toString();
}

void ReadingState::rememberScreen(const QString &name) const
{
    if (!canWrite())
        return;
    // The temporary settings object writes its change to disk when it is destroyed at the end of
    // this statement.
    QSettings(file(), QSettings::IniFormat).setValue(WindowGroup + QStringLiteral("/screen"), name);
}

QString ReadingState::userFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // Relative values are ignored, as they would depend on the working directory. With the
    // variable unset and HOME=/home/u, the folder is /home/u/.local/state/yearbook-viewer.
    if (!base.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(QLatin1Char('/')))
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    const QString folder = base + QStringLiteral("/yearbook-viewer");
    if (!QDir().mkpath(folder))
        return QString();
    // Runs for a folder that already existed too, so access is narrowed to the owner at each call.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString ReadingState::file() const
{
    // With an empty folder this would name a file in the root directory, which is why canRead and
    // canWrite also test m_folder.
    return m_folder + QStringLiteral("/books.ini");
}

int ReadingState::lastLeftPage(const QString &packagePath) const
{
    const QString key = bookKey(packagePath);
    if (key.isEmpty() || !canRead())
        return 0;
    const QSettings state(file(), QSettings::IniFormat);
    // Text that isn't a number reads as 0 and a negative number is raised to 0. There is no upper
    // limit here, as the page count isn't known.
    return qMax(0, state.value(key + QStringLiteral("/leftPage"), 0).toInt());
}

void ReadingState::remember(const QString &packagePath, int leftPage) const
{
    const QString key = bookKey(packagePath);
    if (key.isEmpty() || !canWrite())
        return;
    QSettings state(file(), QSettings::IniFormat);
    state.setValue(key + QStringLiteral("/leftPage"), leftPage);
    // Stored in canonical form so that recentBooks can work out the key again and compare it with
    // the group's name.
    state.setValue(key + QStringLiteral("/path"), QFileInfo(packagePath).canonicalFilePath());
    state.setValue(key + QStringLiteral("/seen"), QDateTime::currentMSecsSinceEpoch());
    // Bounded: the books seen longest ago are forgotten first.
    QStringList books = state.childGroups();
    // The window group is no book: it must be neither counted nor removed.
    books.removeAll(WindowGroup);
    if (books.size() > MaxBooks) {
        std::sort(books.begin(), books.end(), [&state](const QString &a, const QString &b) {
            return state.value(a + QStringLiteral("/seen")).toLongLong() <
                   state.value(b + QStringLiteral("/seen")).toLongLong();
        });
        // The list is sorted oldest first, so removal starts at the front: with 203 books and a
        // limit of 200, the first three go.
        for (qsizetype i = 0; i < books.size() - MaxBooks; ++i)
            state.remove(books[i]);
    }
}
