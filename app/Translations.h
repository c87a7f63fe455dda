#pragma once

#include <QLocale>

// Puts the viewer's own translation for the locale (built into the program) and Qt's (its dialogs'
// buttons) in place; English, the viewer's own language, needs none.
void installTranslations(const QLocale &locale);
