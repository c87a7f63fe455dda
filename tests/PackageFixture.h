#pragma once

#include "package/PackageFormat.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

// Builds package bytes and picture files in code, so tests need no binary fixtures.
namespace fixture {

struct Page
{
    std::uint8_t kind;
    QByteArray data;
};

inline QByteArray u32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    yb::writeU32(reinterpret_cast<unsigned char *>(b.data()), v);
    return b;
}

// A well-formed package, laid out by hand rather than by the writer under test.
inline QByteArray packageBytes(const std::vector<Page> &pages)
{
    QByteArray out = "yb" + u32(static_cast<std::uint32_t>(pages.size()));
    for (const Page &p : pages)
        out += char(p.kind) + u32(static_cast<std::uint32_t>(p.data.size()));
    for (const Page &p : pages)
        out += p.data;
    return out;
}

// Distinct, recognisable bytes for a page of the given size.
inline QByteArray pageData(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fixture
