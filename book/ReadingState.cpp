#include "book/ReadingState.h"

#include "book/IniFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// A key per book that holds no path characters the settings format would treat specially.
QString bookKey(const QString &packagePath)
{
    if (packagePath.isEmpty())
        return QString();
    const QFileInfo info(packagePath);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QByteArray id = canonical.toUtf8() + '|' + QByteArray::number(info.size());
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex());
}

// An online book's key: a digest, so no catalogue's text reaches the state file's group names.
QString onlineKey(const QString &key)
{
    if (key.isEmpty() || key.size() > ReadingState::MaxOnlineKeyChars)
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash("online\n" + key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString keyOf(const ReadingState::Book &book)
{
    return book.onlineKey.isEmpty() ? bookKey(book.packagePath) : onlineKey(book.onlineKey);
}

const QString WindowGroup = QStringLiteral("window");

} // namespace

struct ReadingState::Pending
{
    QString folder;
    QTimer timer;
    ReadingState::Book book;
    int leftPage = 0;

    void write()
    {
        timer.stop();
        if (!book.isNull())
            ReadingState(folder).remember(std::exchange(book, ReadingState::Book()), leftPage);
    }
};

IniFile ReadingState::read() const
{
    IniFile state;
    if (!m_folder.isEmpty())
        state.read(file());
    return state;
}

void ReadingState::write(const IniFile &state) const
{
    // Nowhere to keep it is no reason to trouble the reader: the place is simply not kept.
    state.write(file());
}

void ReadingState::rememberSoon(const Book &book, int leftPage)
{
    if (m_folder.isEmpty())
        return;
    if (!m_pending) {
        m_pending = std::make_shared<Pending>();
        m_pending->folder = m_folder;
        m_pending->timer.setSingleShot(true);
        m_pending->timer.setInterval(WriteDelayMs);
        // The timer is the pending place's own: it never fires once the place has gone.
        Pending *pending = m_pending.get();
        QObject::connect(&pending->timer, &QTimer::timeout, [pending] { pending->write(); });
    }
    if (!m_pending->book.isNull() && !(m_pending->book == book))
        writePending();
    m_pending->book = book;
    m_pending->leftPage = leftPage;
    m_pending->timer.start();
}

void ReadingState::writePending() const
{
    if (m_pending)
        m_pending->write();
}

QStringList ReadingState::recentBooks(int count) const
{
    const IniFile state = read();
    QList<std::pair<qint64, QString>> seen;
    for (const QString &book : state.childGroups()) {
        const QString path = state.value(book + QStringLiteral("/path"));
        // Only a book still there, and still the one remembered (same path and size).
        if (book != WindowGroup && !path.isEmpty() && bookKey(path) == book)
            seen.append({state.value(book + QStringLiteral("/seen")).toLongLong(), path});
    }
    std::stable_sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList paths;
    for (const auto &[when, path] : seen)
        if (paths.size() < count)
            paths << path;
    return paths;
}

QString ReadingState::lastScreen() const
{
    return read().value(WindowGroup + QStringLiteral("/screen"));
}

void ReadingState::rememberScreen(const QString &name) const
{
    if (m_folder.isEmpty())
        return;
    IniFile state = read();
    state.setValue(WindowGroup + QStringLiteral("/screen"), name);
    write(state);
}

QString ReadingState::userFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!base.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(QLatin1Char('/')))
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    const QString folder = base + QStringLiteral("/yearbook-viewer");
    if (!QDir().mkpath(folder))
        return QString();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString ReadingState::file() const
{
    return m_folder + QStringLiteral("/books.ini");
}

int ReadingState::lastLeftPage(const Book &book) const
{
    const QString key = keyOf(book);
    if (key.isEmpty())
        return 0;
    return qMax(0, read().value(key + QStringLiteral("/leftPage")).toInt());
}

void ReadingState::remember(const Book &book, int leftPage) const
{
    // A place pending for another book is written first; one for this book is superseded.
    if (m_pending && !m_pending->book.isNull()) {
        if (m_pending->book == book)
            m_pending->book = Book();
        writePending();
    }
    const QString key = keyOf(book);
    if (key.isEmpty() || m_folder.isEmpty())
        return;
    IniFile state = read();
    state.setValue(key + QStringLiteral("/leftPage"), QString::number(leftPage));
    // An online book has no path: it is not among the recent books the menu opens from disk.
    if (book.onlineKey.isEmpty())
        state.setValue(key + QStringLiteral("/path"), QFileInfo(book.packagePath).canonicalFilePath());
    state.setValue(key + QStringLiteral("/seen"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    // Bounded: the books seen longest ago are forgotten first.
    QStringList books = state.childGroups();
    books.removeAll(WindowGroup);
    if (books.size() > MaxBooks) {
        std::sort(books.begin(), books.end(), [&state](const QString &a, const QString &b) {
            return state.value(a + QStringLiteral("/seen")).toLongLong() <
                   state.value(b + QStringLiteral("/seen")).toLongLong();
        });
        for (qsizetype i = 0; i < books.size() - MaxBooks; ++i)
            state.remove(books[i]);
    }
    write(state);
}
