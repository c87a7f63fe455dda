#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QObject;

// Opens a file with the desktop's default program for its file-name extension. xdg-open without a
// desktop environment decides by content sniffing, which takes a prepared e-mail for plain text, and
// reports success whether or not a program handles the file; so the program is looked up by the MIME
// type the extension names, in the desktop's MIME database, and started here.
namespace desktop {

// The command line of a desktop entry's Exec key for one file (field codes replaced).
QStringList execCommand(const QString &execLine, const QString &file);

// The Exec line of a desktop entry's text.
QString execOfEntry(const QByteArray &entry);

// The desktop entry file the desktop's MIME database gives for the type, as `xdg-mime query default`
// finds it (mimeapps.list defaults, then associations and the applications' cache); empty when none.
QString defaultApplication(const QString &mimeType);

// Starts the default program for the file. False when no program is registered for its type or
// the program could not be started.
// The type is the one the file name's extension names unless given.
bool openWithDefaultProgram(const QString &file, const QString &mimeType = QString());

// A message for the desktop's mail program to open: the reader addresses and sends it there.
struct MailDraft
{
    QString subject;
    QStringList attachments; // files, attached under their own names
};

enum class MailRoute {
    None,     // no route there: the caller offers its prepared message file instead
    Portal,   // the desktop portal's Email interface, attachments passed as open files
    XdgEmail, // xdg-email --attach
};

// Offers the draft to the desktop's e-mail route: the XDG desktop portal when one runs on the
// session bus, else xdg-email. When a route turns the draft down later (the portal finds no mail
// program, xdg-email fails), `refused` runs, on the caller's thread and only while `context` lives.
// The attachments must stay readable until `context` is gone when XdgEmail is answered. The subject
// goes without controls (as yb::withoutControls leaves it); a file whose name holds one is offered
// to no route (None).
MailRoute offerMail(const MailDraft &draft, QObject *context, const std::function<void()> &refused);

} // namespace desktop
