/*
 * Turns INI text into a map of group to key to value, and back. read() fetches a file's bytes and
 * hands them to parse(), while write() stores what text() makes of the map; setValue() and
 * remove() change the map alone, so an edit reaches the disk only with a later write(). Lookups
 * and edits split "group/key" the same way, and the empty group name stands for keys outside any
 * group. quoted() and unquote() are two halves of one format and have to change together.
 */
#include "book/IniFile.h"

#include "core/RawFile.h"

#include <QFile>

namespace {

std::pair<QString, QString> splitKey(const QString &key)
{
    // Only the first slash divides: "a/b/c" is key "b/c" in group "a". Without a slash the group
    // is empty, the name parse() starts with.
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), key};
    return {key.left(slash), key.mid(slash + 1)};
}

// A quoted value: \" \\ \n \r \t and \xHH stand for themselves; the text after the closing quote is
// ignored, as a comment would be.
QByteArray unquote(const QByteArray &v)
{
    QByteArray out;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"')
            break;
        // A backslash at the very end has nothing to escape and is kept; without a closing quote
        // the value runs to the end of the line.
        if (c != '\\' || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        const char e = v[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 'r')
            out += '\r';
        else if (e == 't')
            out += '\t';
        else if (e == 'x' && i + 2 < v.size()) {
            bool ok = false;
            // For \x41 this gives 'A', and i moves to the last digit so the loop's own step passes
            // it. If the two characters are no hex number, the x is kept and they follow as plain
            // text. Each escape is one byte, so a UTF-8 letter may take several.
            const int code = v.mid(i + 1, 2).toInt(&ok, 16);
            out += ok ? char(code) : e;
            i += ok ? 2 : 0;
        } else
            out += e;
    }
    return out;
}

QByteArray quoted(const QString &value)
{
    const QByteArray v = value.toUtf8();
    // Bare text must survive parse(), which trims it and cuts it at a semicolon. An empty value is
    // written as a pair of quotes.
    bool plain = !v.isEmpty() && v.trimmed() == v;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and count
    // as control characters.
    for (const char c : v)
        plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && !QByteArray(";#\"\\").contains(c);
    if (plain)
        return v;
    QByteArray out = "\"";
    for (const char c : v) {
        if (c == '"' || c == '\\')
            out += '\\' + QByteArray(1, c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

} // namespace

IniFile::Opened IniFile::read(const QString &path, QString *why, qint64 maxBytes)
{
    m_groups.clear();
    std::string bytes, reason;
    bool missing = false;
    if (!yb::readBounded(QFile::encodeName(path).toStdString(), maxBytes, bytes, &reason, &missing)) {
        // A missing file is an answer of its own and leaves `why` untouched.
        if (missing)
            return Opened::Missing;
        if (why)
            *why = QString::fromStdString(reason);
        return Opened::Refused;
    }
    parse(QByteArray::fromStdString(bytes));
    return Opened::Read;
}

void IniFile::parse(const QByteArray &text)
{
    m_groups.clear();
    QString group;
    // Lines can be split before quotes are looked at because quoted() writes a line break inside a
    // value as an escape. Trimming also drops the \r of Windows line ends.
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            // For "[a]" end is 2, so one character is taken; with no closing bracket the rest of
            // the line is the name.
            group = QString::fromUtf8(line.mid(1, end < 0 ? -1 : end - 1)).trimmed();
            // QSettings files keep ungrouped keys under [General]; here they are reached without a
            // prefix.
            if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                group.clear();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.startsWith('"'))
            value = unquote(value);
        else if (const qsizetype comment = value.indexOf(';'); comment >= 0)
            value = value.left(comment).trimmed();
        // A repeated key takes the later value, and a repeated group header adds to the same
        // group.
        m_groups[group][QString::fromUtf8(line.left(eq).trimmed())] = QString::fromUtf8(value);
    }
}

QByteArray IniFile::text() const
{
    QByteArray out;
    // The map sorts the empty name first, so ungrouped keys come out before any header; after one,
    // they would be read back as part of that group.
    for (const auto &[group, keys] : m_groups) {
        if (keys.empty())
            continue;
        if (!group.isEmpty())
            out += (out.isEmpty() ? "[" : "\n[") + group.toUtf8() + "]\n";
        for (const auto &[key, value] : keys)
            out += key.toUtf8() + '=' + quoted(value) + '\n';
    }
    return out;
}

bool IniFile::write(const QString &path, QString *why) const
{
    std::string reason;
    if (yb::replaceAtomically(QFile::encodeName(path).toStdString(), text().toStdString(), &reason))
        return true;
    if (why)
        *why = QString::fromStdString(reason);
    return false;
}

bool IniFile::contains(const QString &key) const
{
    const auto [group, name] = splitKey(key);
    const auto g = m_groups.find(group);
    return g != m_groups.end() && g->second.count(name) != 0;
}

QString IniFile::value(const QString &key, const QString &fallback) const
{
    const auto [group, name] = splitKey(key);
    const auto g = m_groups.find(group);
    if (g == m_groups.end())
        return fallback;
    const auto v = g->second.find(name);
    // A key stored with an empty value gives that empty value, not the fallback.
    return v == g->second.end() ? fallback : v->second;
}

void IniFile::setValue(const QString &key, const QString &value)
{
    const auto [group, name] = splitKey(key);
    m_groups[group][name] = value;
}

void IniFile::remove(const QString &keyOrGroup)
{
    const auto [group, name] = splitKey(keyOrGroup);
    // A name without a slash is tried as a group first; only if there is no such group is it taken
    // as an ungrouped key.
    if (group.isEmpty() && m_groups.erase(name) != 0)
        return;
    // Removing the last key leaves an empty group in the map, which text() and childGroups() pass
    // over.
    const auto g = m_groups.find(group);
    if (g != m_groups.end())
        g->second.erase(name);
}

QStringList IniFile::childGroups() const
{
    QStringList groups;
    for (const auto &[group, keys] : m_groups)
        if (!group.isEmpty() && !keys.empty())
            groups << group;
    return groups;
}
