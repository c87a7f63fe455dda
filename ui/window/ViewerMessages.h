/*
 * Builds the sentences the main window shows, prints or mails, one function for each sentence.
 * Each function marks its English literal with QT_TRANSLATE_NOOP, so that the translation tools
 * find it under the TFrmYearbook context, and passes it to text(). Values are filled in with arg()
 * only afterwards, because the literal with its bare markers is what a translation is filed under.
 * No state is kept between calls.
 */
#pragma once

#include "online/OnlineMessages.h"

#include <QCoreApplication>
#include <QString>

// The main window's own messages, in one place (the problems of the package library, the decoder,
// the transfers and the catalogue are codes with the words in core/Problem.cpp). Translated in
// the main window's context, as the online sources' messages are.
namespace msg {


inline QString pageNotInYearbook(long long page)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Page %1 is not in the yearbook")).arg(page);
}
inline QString pageTooLarge(long long page, qint64 bytes, qint64 limit)
{
    // Both sizes are cut down to whole MiB by the shift: 70,000,000 bytes reads as 66.
    return text(QT_TRANSLATE_NOOP("TFrmYearbook",
                                  "Page %1 is too large to show (%2 MiB; a page may have at most %3 MiB)"))
        .arg(page)
        .arg(bytes >> 20)
        .arg(limit >> 20);
}
inline QString cantDownloadPage(long long page, const QString &url, const QString &why)
{
    // The address and the reason go in together. Filled in one after the other, an address
    // containing "%2F" would have its "%2" taken for the next marker.
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't download page %1 from %2: %3")).arg(page).arg(url, why);
}
inline QString newEdition()
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "This yearbook has a new edition"));
}
inline QString reloadBook()
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Reload"));
}
inline QString cantStartPrintJob(const QString &printer)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't start a print job on the printer %1")).arg(printer);
}
inline QString cantPrint(const QString &why)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't print: %1")).arg(why);
}
inline QString printJobFailed(long long page)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "The print job for page %1 failed")).arg(page);
}
inline QString printJobTitle(long long page)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Yearbook page %1")).arg(page);
}
inline QString cantSendEmail()
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't send email"));
}
inline QString cantSendEmail(const QString &why)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Can't send email: %1")).arg(why);
}
inline QString nothingToSend()
{
    // The two literals are joined into one before the lookup, so the break between them may move,
    // but a changed character makes a new text to translate.
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "There is nothing to send yet: the pages of this spread have "
                                                  "not been loaded."));
}
// In one pass: a book named with "%1" in it stays as it is named.
inline QString mailSubject(const QString &book, long long left, long long right)
{
    // The page numbers are turned into strings so that they can share the single arg() call with
    // the name.
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "%1 – pages %2 and %3"))
        .arg(book, QString::number(left), QString::number(right));
}
inline QString mailSubject(const QString &book, long long page)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "%1 – page %2")).arg(book, QString::number(page));
}
inline QString onlineBookName(int yearbook)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook", "Yearbook %1")).arg(yearbook);
}
inline QString noMailProgram(const QString &messagePath)
{
    return text(QT_TRANSLATE_NOOP("TFrmYearbook",
                                  "No program could be started to open the message %1; install a mail program "
                                  "such as Thunderbird, or open the file with yours."))
        .arg(messagePath);
}

} // namespace msg
