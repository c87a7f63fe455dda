#pragma once

#include <QString>
#include <QStringList>
#include <map>

// An INI file of settings, state or cache records, kept out of Qt's hands because QSettings opens
// its file by path: a pipe planted under that name would block it, a huge sparse file would be read
// whole. Here the file is read through a checked descriptor (a regular file, no link, bounded) and
// parsed in memory; it is written beside and renamed over. The format is the INI subset the viewer
// writes and a person would: [group], key=value, "quoted" values with \ escapes, ; or # comments.
class IniFile
{
public:
    // A settings file or a state record is a few KiB; anything past this is not one.
    static constexpr qint64 MaxBytes = 256 * 1024;

    enum class Opened { Missing, Read, Refused };
    // Reads path; on Refused (not a regular file, a link, too large, unreadable) `why` says why
    // in words and nothing is held.
    Opened read(const QString &path, QString *why = nullptr, qint64 maxBytes = MaxBytes);
    void parse(const QByteArray &text);
    QByteArray text() const;
    // Written beside and renamed over: a reader, or a start after a kill, finds the old or the new.
    bool write(const QString &path, QString *why = nullptr) const;

    // Keys are "group/key", or "key" for the ones before any group.
    bool contains(const QString &key) const;
    QString value(const QString &key, const QString &fallback = QString()) const;
    void setValue(const QString &key, const QString &value);
    // A key, or a whole group.
    void remove(const QString &keyOrGroup);
    QStringList childGroups() const;

private:
    std::map<QString, std::map<QString, QString>> m_groups;
};
