#include "PackageMessages.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <vector>

namespace {

// The texts of package/Messages.h; a test checks that each of the library's messages is here.
constexpr const char *Texts[] = {
    QT_TRANSLATE_NOOP("PackageMessages", "Can't open yearbook package file %1: %2"),
    QT_TRANSLATE_NOOP("PackageMessages", "Can't open yearbook file %1: %2"),
    QT_TRANSLATE_NOOP("PackageMessages", "%1 is not a yearbook package"),
    QT_TRANSLATE_NOOP("PackageMessages", "%1 is damaged: its header claims %2 pages, more than the file can hold"),
    QT_TRANSLATE_NOOP(
        "PackageMessages",
        "%1 is damaged: the file ends before page %2 does; the pages from there on are cut short or empty"),
    QT_TRANSLATE_NOOP("PackageMessages", "%1 is damaged: its table gives page %2 a size of %3 bytes, more than a "
                                         "package can hold, so its pages would overlap"),
    QT_TRANSLATE_NOOP("PackageMessages", "%1 has %2 pages, more than the viewer can show (at most %3)"),
    QT_TRANSLATE_NOOP("PackageMessages", "%1 is too large for a yearbook package (%2 bytes; at most 2 GiB)"),
    QT_TRANSLATE_NOOP("PackageMessages", "Can't write %1: No space left on device"), // before the general one
    QT_TRANSLATE_NOOP("PackageMessages", "Can't write %1: %2"),
    QT_TRANSLATE_NOOP("PackageMessages", "No picture to package"),
    QT_TRANSLATE_NOOP("PackageMessages", "Can't create a yearbook package file %1: %2"),
    QT_TRANSLATE_NOOP("PackageMessages", "Can't write the yearbook package file %1: %2"),
    QT_TRANSLATE_NOOP("PackageMessages", "The pictures add up to more than a yearbook package can hold (2 GiB)"),
    QT_TRANSLATE_NOOP("PackageMessages", "A picture changed while it was being packaged: %1"),
};

struct Pattern
{
    const char *text;
    QRegularExpression match;
};

const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> list;
        for (const char *text : Texts) {
            QString expression = QRegularExpression::escape(QString::fromUtf8(text));
            // The varying parts: %1 ... (escaped as \%1 by escape() on some versions, %1 on others).
            expression.replace(QRegularExpression(QStringLiteral("\\\\?%(\\d)")), QStringLiteral("(.*)"));
            list.push_back({text, QRegularExpression(QLatin1Char('^') + expression + QLatin1Char('$'),
                                                     QRegularExpression::DotMatchesEverythingOption)});
        }
        return list;
    }();
    return all;
}

} // namespace

QString shownName(const QString &name)
{
    return QString::fromStdString(yb::msg::shownName(name.toStdString()));
}

QString translatePackageMessage(const std::string &message)
{
    return translatePackageMessage(QString::fromStdString(message));
}

QString translatePackageMessage(const QString &text)
{
    for (const Pattern &p : patterns()) {
        const QRegularExpressionMatch m = p.match.match(text);
        if (!m.hasMatch())
            continue;
        QString translated = QCoreApplication::translate("PackageMessages", p.text);
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            translated = translated.arg(m.captured(i));
        return translated;
    }
    return text;
}
