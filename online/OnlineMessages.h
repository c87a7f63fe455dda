/*
 * Builds the translated sentences that the page sources pass on as a problem or a note. Each
 * message marks its English literal, looks it up through one shared helper, then fills the
 * numbered places.
 */
#pragma once

#include "core/ProblemText.h"

#include <QCoreApplication>
#include <QString>

// What the online sources say when a catalogue or a download fails them. Translated in the main
// window's context, where the reader sees them.
namespace msg {

inline QString text(const char *source)
{
    // The literal arrives here as a variable, so callers mark it with QT_TRANSLATE_NOOP in this
    // same context for lupdate to find.
    return QCoreApplication::translate("TFrmYearbook", source);
}

inline QString unusableCatalogueName(const QString &field, int yearbook, const QString &value)
{
    return text(
               QT_TRANSLATE_NOOP("TFrmYearbook", "The yearbook catalogue gives an unusable %1 for yearbook %2: \"%3\""))
        .arg(field)
        .arg(yearbook)
        .arg(shownName(value));
}
inline QString notInCatalogue(int yearbook)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Yearbook %1 is not in the catalogue")).arg(yearbook);
}
// Noted only when the claim exceeds the rows: 120 claimed with 118 listed shows 118.
inline QString catalogueCountBeyondRows(int yearbook, int claimed, int rows, int shown)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "The yearbook catalogue says yearbook %1 has %2 pages but lists %3; "
                                                  "the book shows the %4 it lists."))
        .arg(yearbook)
        .arg(claimed)
        .arg(rows)
        .arg(shown);
}
inline QString tooManyPages(int yearbook, int pages, int limit)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook",
                                  "Yearbook %1 has %2 pages, more than the viewer can show (at most %3)"))
        .arg(yearbook)
        .arg(pages)
        .arg(limit);
}
inline QString cantDownloadYearbook(const QString &why)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't download the yearbook: %1")).arg(why);
}
inline QString cantDownloadYearbookFrom(const QString &url, const QString &why)
{
    // Both values go in with one call: chained, a "%2" inside an address's "%2F" would be replaced
    // by the reason.
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't download the yearbook from %1: %2")).arg(url, why);
}

} // namespace msg
