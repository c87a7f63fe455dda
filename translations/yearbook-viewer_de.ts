<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FrmFull</name>
    <message>
        <source>Full</source>
        <translation>Ganze Seite</translation>
    </message>
</context>
<context>
    <name>FrmMergePictures</name>
    <message>
        <source>Merge pictures</source>
        <translation>Bilder zusammenfassen</translation>
    </message>
    <message>
        <source>Image file</source>
        <translation>Bilddatei</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Packa&amp;ge</source>
        <translation>&amp;Packen</translation>
    </message>
</context>
<context>
    <name>FrmSelected</name>
    <message>
        <source>Select</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Both</source>
        <translation>Beide</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Which page?</source>
        <translation>Welche Seite?</translation>
    </message>
</context>
<context>
    <name>FrmYearbook</name>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>EMail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>Pack</source>
        <translation>Packen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>PageOverview</name>
    <message>
        <source>Page overview</source>
        <translation>Seitenübersicht</translation>
    </message>
</context>
<context>
    <name>PeoplePanel</name>
    <message>
        <source>People</source>
        <translation>Personen</translation>
    </message>
    <message>
        <source>Filter by name</source>
        <translation>Nach Namen filtern</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <comment>a name, then the numbers of its pages</comment>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>The book&apos;s words are not at hand yet: search (Ctrl+F) says why</source>
        <translation>Die Wörter des Buchs liegen noch nicht vor: die Suche (Strg+F) sagt, warum</translation>
    </message>
    <message>
        <source>Reading the names…</source>
        <translation>Die Namen werden gelesen …</translation>
    </message>
    <message>
        <source>Names of the %1 of %2 pages read so far</source>
        <translation>Namen der bisher gelesenen %1 von %2 Seiten</translation>
    </message>
    <message>
        <source>No names of people are on the pages read</source>
        <translation>Auf den gelesenen Seiten stehen keine Namen von Personen</translation>
    </message>
    <message>
        <source>No name is like this</source>
        <translation>Kein Name ist so</translation>
    </message>
</context>
<context>
    <name>Problem</name>
    <message>
        <source>The pages are read without some languages: %1</source>
        <translation>Die Seiten werden ohne einige Sprachen gelesen: %1</translation>
    </message>
    <message>
        <source>Can&apos;t open yearbook package file %1: %2</source>
        <translation>Das Jahrbuchpaket %1 lässt sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>Can&apos;t open yearbook file %1: %2</source>
        <translation>Die Jahrbuchdatei %1 lässt sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>%1 is not a yearbook package</source>
        <translation>%1 ist kein Jahrbuchpaket</translation>
    </message>
    <message>
        <source>%1 holds no pages</source>
        <translation>%1 enthält keine Seiten</translation>
    </message>
    <message>
        <source>%1 is damaged: its header claims %2 pages, more than the file can hold</source>
        <translation>%1 ist beschädigt: sein Kopf nennt %2 Seiten, mehr als die Datei fassen kann</translation>
    </message>
    <message>
        <source>%1 is damaged: the file ends before page %2 does; the pages from there on are cut short or empty</source>
        <translation>%1 ist beschädigt: die Datei endet vor dem Ende von Seite %2; die Seiten ab dort sind gekürzt oder leer</translation>
    </message>
    <message>
        <source>%1 is damaged: its table gives page %2 a size of %3 bytes, more than a package can hold, so its pages would overlap</source>
        <translation>%1 ist beschädigt: seine Tabelle gibt Seite %2 eine Größe von %3 Bytes, mehr als ein Paket fassen kann; seine Seiten würden sich überlappen</translation>
    </message>
    <message>
        <source>%1 has %2 pages, more than the viewer can show (at most %3)</source>
        <translation>%1 hat %2 Seiten, mehr als der Betrachter zeigen kann (höchstens %3)</translation>
    </message>
    <message>
        <source>%1 is too large for a yearbook package (%2 bytes; at most 2 GiB)</source>
        <translation>%1 ist zu groß für ein Jahrbuchpaket (%2 Bytes; höchstens 2 GiB)</translation>
    </message>
    <message>
        <source>Can&apos;t write %1: %2</source>
        <translation>%1 lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>Can&apos;t write %1: No space left on device</source>
        <translation>%1 lässt sich nicht schreiben: kein Platz mehr auf dem Datenträger</translation>
    </message>
    <message>
        <source>No picture to package</source>
        <translation>Kein Bild zum Packen</translation>
    </message>
    <message>
        <source>Can&apos;t create a yearbook package file %1: %2</source>
        <translation>Das Jahrbuchpaket %1 lässt sich nicht anlegen: %2</translation>
    </message>
    <message>
        <source>Can&apos;t write the yearbook package file %1: %2</source>
        <translation>Das Jahrbuchpaket %1 lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>Can&apos;t write the yearbook package file %1: No space left on device</source>
        <translation>Das Jahrbuchpaket %1 lässt sich nicht schreiben: kein Platz mehr auf dem Datenträger</translation>
    </message>
    <message>
        <source>The pictures add up to more than a yearbook package can hold (2 GiB)</source>
        <translation>Die Bilder sind zusammen größer, als ein Jahrbuchpaket fassen kann (2 GiB)</translation>
    </message>
    <message>
        <source>A picture changed while it was being packaged: %1</source>
        <translation>Ein Bild hat sich beim Packen geändert: %1</translation>
    </message>
    <message>
        <source>Page %1 is too large to show (%2 × %3)</source>
        <translation>Seite %1 ist zu groß zum Zeigen (%2 × %3)</translation>
    </message>
    <message>
        <source>Can&apos;t show page %1: %2</source>
        <translation>Seite %1 kann nicht angezeigt werden: %2</translation>
    </message>
    <message>
        <source>the picture is %1 x %2 pixels</source>
        <translation>das Bild hat %1 × %2 Pixel</translation>
    </message>
    <message>
        <source>Not enough memory for a %1 x %2 picture</source>
        <translation>Nicht genug Speicher für ein Bild von %1 × %2 Pixeln</translation>
    </message>
    <message>
        <source>The page picture is empty</source>
        <translation>Das Seitenbild ist leer</translation>
    </message>
    <message>
        <source>Can&apos;t read the page picture %1: %2</source>
        <translation>Das Seitenbild %1 lässt sich nicht lesen: %2</translation>
    </message>
    <message>
        <source>Not a JPEG file: starts with 0x%1 0x%2</source>
        <translation>Keine JPEG-Datei: beginnt mit 0x%1 0x%2</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>Das Bild ist beschädigt (%1)</translation>
    </message>
    <message>
        <source>the page could not be read</source>
        <translation>die Seite ließ sich nicht lesen</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>no room to decode ahead</source>
        <translation>kein Platz, um im Voraus zu entpacken</translation>
    </message>
    <message>
        <source>not read ahead</source>
        <translation>nicht im Voraus gelesen</translation>
    </message>
    <message>
        <source>the server sent nothing for %1 s</source>
        <translation>der Server hat %1 s lang nichts gesendet</translation>
    </message>
    <message>
        <source>the server&apos;s certificate is not trusted (%1)</source>
        <translation>dem Zertifikat des Servers wird nicht vertraut (%1)</translation>
    </message>
    <message>
        <source>it is larger than %1, more than a certificate file may be</source>
        <translation>sie ist größer als %1, mehr als eine Zertifikatsdatei sein darf</translation>
    </message>
    <message>
        <source>it holds no certificate</source>
        <translation>sie enthält kein Zertifikat</translation>
    </message>
    <message>
        <source>can&apos;t write %1: %2</source>
        <translation>%1 lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>no space left on the disk for %1</source>
        <translation>kein Platz mehr auf dem Datenträger für %1</translation>
    </message>
    <message>
        <source>the server resumed the download at the wrong place</source>
        <translation>der Server hat den Download an der falschen Stelle fortgesetzt</translation>
    </message>
    <message>
        <source>the package (%1) is larger than a yearbook package can be</source>
        <translation>das Paket (%1) ist größer, als ein Jahrbuchpaket sein kann</translation>
    </message>
    <message>
        <source>no space left on the disk for %1: the package (%2) needs more than the %3 free</source>
        <translation>kein Platz mehr auf dem Datenträger für %1: das Paket (%2) braucht mehr als die freien %3</translation>
    </message>
    <message>
        <source>the server sent more than a yearbook package can hold</source>
        <translation>der Server hat mehr gesendet, als ein Jahrbuchpaket fassen kann</translation>
    </message>
    <message>
        <source>the download was cancelled</source>
        <translation>der Download wurde abgebrochen</translation>
    </message>
    <message>
        <source>the download took longer than %1 s</source>
        <translation>der Download dauerte länger als %1 s</translation>
    </message>
    <message>
        <source>the server answered %1</source>
        <translation>der Server antwortete %1</translation>
    </message>
    <message>
        <source>too many redirects</source>
        <translation>zu viele Weiterleitungen</translation>
    </message>
    <message>
        <source>the server redirected to %1, which is not allowed</source>
        <translation>der Server leitete auf %1 weiter, was nicht erlaubt ist</translation>
    </message>
    <message>
        <source>the transfer was cut off after %1 of %2 bytes</source>
        <translation>die Übertragung brach nach %1 von %2 Bytes ab</translation>
    </message>
    <message>
        <source>the resumed download does not match the package&apos;s digest</source>
        <translation>der fortgesetzte Download passt nicht zur Prüfsumme des Pakets</translation>
    </message>
    <message>
        <source>can&apos;t replace %1: %2</source>
        <translation>%1 lässt sich nicht ersetzen: %2</translation>
    </message>
    <message>
        <source>the page is larger than %1</source>
        <translation>die Seite ist größer als %1</translation>
    </message>
    <message>
        <source>the page took longer than %1 s</source>
        <translation>die Seite dauerte länger als %1 s</translation>
    </message>
    <message>
        <source>The yearbook catalogue did not answer within %1 s</source>
        <translation>Der Jahrbuchkatalog hat nicht innerhalb von %1 s geantwortet</translation>
    </message>
    <message>
        <source>Can&apos;t open the yearbook catalogue: %1</source>
        <translation>Der Jahrbuchkatalog lässt sich nicht öffnen: %1</translation>
    </message>
    <message>
        <source>The yearbook catalogue can&apos;t answer: %1</source>
        <translation>Der Jahrbuchkatalog kann nicht antworten: %1</translation>
    </message>
    <message>
        <source>The yearbook catalogue has no field &apos;%1&apos;</source>
        <translation>Der Jahrbuchkatalog hat kein Feld „%1“</translation>
    </message>
    <message>
        <source>The yearbook catalogue on the web answers only the viewer&apos;s own lookups</source>
        <translation>Der Jahrbuchkatalog im Web beantwortet nur die eigenen Abfragen des Betrachters</translation>
    </message>
    <message>
        <source>Can&apos;t open the yearbook catalogue: %1 is not an http or https address</source>
        <translation>Der Jahrbuchkatalog lässt sich nicht öffnen: %1 ist keine http- oder https-Adresse</translation>
    </message>
    <message>
        <source>Can&apos;t open the yearbook catalogue: %1: %2</source>
        <translation>Der Jahrbuchkatalog lässt sich nicht öffnen: %1: %2</translation>
    </message>
    <message>
        <source>The yearbook catalogue can&apos;t answer: %1: %2</source>
        <translation>Der Jahrbuchkatalog kann nicht antworten: %1: %2</translation>
    </message>
    <message>
        <source>the entry is larger than %1 bytes</source>
        <translation>der Eintrag ist größer als %1 Bytes</translation>
    </message>
    <message>
        <source>the entry is cut short</source>
        <translation>der Eintrag ist abgeschnitten</translation>
    </message>
    <message>
        <source>it is not a yearbook catalogue entry</source>
        <translation>er ist kein Eintrag eines Jahrbuchkatalogs</translation>
    </message>
    <message>
        <source>its format version %1 is not one this viewer reads (%2)</source>
        <translation>seine Formatversion %1 kann dieser Betrachter nicht lesen (%2)</translation>
    </message>
    <message>
        <source>line 2 is not the yearbook&apos;s id</source>
        <translation>Zeile 2 ist nicht die Nummer des Jahrbuchs</translation>
    </message>
    <message>
        <source>it is the entry of yearbook %1</source>
        <translation>er ist der Eintrag von Jahrbuch %1</translation>
    </message>
    <message>
        <source>line 3 is not the yearbook&apos;s folder</source>
        <translation>Zeile 3 ist nicht der Ordner des Jahrbuchs</translation>
    </message>
    <message>
        <source>line 4 is not the page count</source>
        <translation>Zeile 4 ist nicht die Seitenzahl</translation>
    </message>
    <message>
        <source>line %1 is not a page&apos;s picture name</source>
        <translation>Zeile %1 ist nicht der Bildname einer Seite</translation>
    </message>
    <message>
        <source>it lists more than %1 pages</source>
        <translation>er führt mehr als %1 Seiten auf</translation>
    </message>
    <message>
        <source>line 5 is not the book&apos;s version</source>
        <translation>Zeile 5 ist nicht die Version des Buchs</translation>
    </message>
    <message>
        <source>line 6 is not the number of the book&apos;s first page</source>
        <translation>Zeile 6 ist nicht die Nummer der ersten Seite des Buchs</translation>
    </message>
    <message>
        <source>there is no cache folder</source>
        <translation>es gibt keinen Cache-Ordner</translation>
    </message>
    <message>
        <source>the server has no full-size pictures of this book</source>
        <translation>der Server hat keine Bilder dieses Buchs in voller Größe</translation>
    </message>
    <message>
        <source>the full-size package on the server is not a yearbook package</source>
        <translation>das Paket in voller Größe auf dem Server ist kein Jahrbuchpaket</translation>
    </message>
    <message>
        <source>the full-size package on the server has %1 pages, the book %2</source>
        <translation>das Paket in voller Größe auf dem Server hat %1 Seiten, das Buch %2</translation>
    </message>
    <message>
        <source>the full-size package on the server is damaged: entry %1 of its table lies outside it</source>
        <translation>das Paket in voller Größe auf dem Server ist beschädigt: Eintrag %1 seines Verzeichnisses liegt außerhalb davon</translation>
    </message>
    <message>
        <source>the server does not say which version of the full-size package it sends</source>
        <translation>der Server sagt nicht, welche Fassung des Pakets in voller Größe er sendet</translation>
    </message>
    <message>
        <source>the server sends the full-size package only whole, not page by page</source>
        <translation>der Server sendet das Paket in voller Größe nur ganz, nicht Seite für Seite</translation>
    </message>
    <message>
        <source>the full-size package on the server changed while the page was fetched</source>
        <translation>das Paket in voller Größe auf dem Server hat sich geändert, während die Seite geholt wurde</translation>
    </message>
    <message>
        <source>Page %1 is shown at the spread&apos;s size: %2</source>
        <translation>Seite %1 wird in der Größe der Doppelseite gezeigt: %2</translation>
    </message>
    <message>
        <source>Only the first %1 words are looked for</source>
        <translation>Nur nach den ersten %1 Wörtern wird gesucht</translation>
    </message>
    <message>
        <source>The search is cut to its first %1 characters</source>
        <translation>Die Suche wird auf ihre ersten %1 Zeichen gekürzt</translation>
    </message>
    <message>
        <source>“%1” stands in too many places of this book to search for: type more of it</source>
        <translation>„%1“ steht an zu vielen Stellen dieses Buchs, um danach zu suchen: geben Sie mehr davon ein</translation>
    </message>
    <message>
        <source>Only the first %1 pages found are listed</source>
        <translation>Nur die ersten %1 gefundenen Seiten werden aufgeführt</translation>
    </message>
    <message>
        <source>The word index %1 belongs to another version of the book; it is not used</source>
        <translation>Das Wortverzeichnis %1 gehört zu einer anderen Fassung des Buchs; es wird nicht verwendet</translation>
    </message>
    <message>
        <source>The word index %1 is damaged (%2); it is not used</source>
        <translation>Das Wortverzeichnis %1 ist beschädigt (%2); es wird nicht verwendet</translation>
    </message>
    <message>
        <source>The word index %1 was written by a newer program (%2); it is not used</source>
        <translation>Das Wortverzeichnis %1 stammt von einem neueren Programm (%2); es wird nicht verwendet</translation>
    </message>
    <message>
        <source>Can&apos;t read the word index %1: %2</source>
        <translation>Das Wortverzeichnis %1 lässt sich nicht lesen: %2</translation>
    </message>
    <message>
        <source>Can&apos;t save the word index %1: %2</source>
        <translation>Das Wortverzeichnis %1 lässt sich nicht speichern: %2</translation>
    </message>
    <message>
        <source>Can&apos;t index %1: %2</source>
        <translation>%1 lässt sich nicht verzeichnen: %2</translation>
    </message>
    <message>
        <source>Can&apos;t read the words of the pages: %1</source>
        <translation>Die Wörter der Seiten lassen sich nicht lesen: %1</translation>
    </message>
    <message>
        <source>Can&apos;t read the words of %1, %2</source>
        <translation>Die Wörter von %1 lassen sich nicht lesen, %2</translation>
    </message>
    <message>
        <source>%2 missing: yb %1 %3</source>
        <translation>es fehlt %2: yb %1 %3</translation>
    </message>
    <message>
        <source>one argument too many, from &quot;%2&quot; on: yb %1 %3</source>
        <translation>ein Argument zu viel, ab „%2“: yb %1 %3</translation>
    </message>
    <message>
        <source>%1 needs a value: %1 %2</source>
        <translation>%1 braucht einen Wert: %1 %2</translation>
    </message>
    <message>
        <source>unknown option %1 (&apos;%2 --help&apos; lists the options)</source>
        <translation>unbekannte Option %1 („%2 --help“ nennt die Optionen)</translation>
    </message>
    <message>
        <source>unknown command %1 (the commands: pack, info, extract, unpack, make, publish, index, search)</source>
        <translation>unbekannter Befehl %1 (die Befehle: pack, info, extract, unpack, make, publish, index, search)</translation>
    </message>
    <message>
        <source>%1 or %2, not both</source>
        <translation>%1 oder %2, nicht beides</translation>
    </message>
    <message>
        <source>the folders are the wrong way round: the book yb make wrote is in %2, not in %1 (yb publish OUTDIR WEBROOT: OUTDIR the book&apos;s folder, WEBROOT the web server&apos;s)</source>
        <translation>die Ordner sind vertauscht: das Buch, das yb make schrieb, liegt in %2, nicht in %1 (yb publish OUTDIR WEBROOT: OUTDIR der Ordner des Buchs, WEBROOT der des Webservers)</translation>
    </message>
    <message>
        <source>%1 holds no %2: OUTDIR is the folder yb make wrote the book into, WEBROOT the web server&apos;s folder (yb publish OUTDIR WEBROOT ...)</source>
        <translation>%1 enthält kein %2: OUTDIR ist der Ordner, in den yb make das Buch schrieb, WEBROOT der Ordner des Webservers (yb publish OUTDIR WEBROOT ...)</translation>
    </message>
    <message>
        <source>No page holds these words: %1</source>
        <translation>Keine Seite enthält diese Wörter: %1</translation>
    </message>
    <message>
        <source>Words like “%1” were looked for in part of this book only: type more of it</source>
        <translation>Nach Wörtern ähnlich wie „%1“ wurde nur in einem Teil dieses Buchs gesucht: geben Sie mehr davon ein</translation>
    </message>
    <message>
        <source>Only the %1 people on the most pages are listed</source>
        <translation>Nur die %1 Personen auf den meisten Seiten sind aufgeführt</translation>
    </message>
    <message>
        <source>Someone is on more pages than are listed: the first %1 are given</source>
        <translation>Jemand steht auf mehr Seiten als aufgeführt: die ersten %1 sind angegeben</translation>
    </message>
    <message>
        <source>The names of the later pages are left out: the first %1 are listed</source>
        <translation>Die Namen der späteren Seiten fehlen: die ersten %1 sind aufgeführt</translation>
    </message>
    <message>
        <source>No names of people are on the pages of %1</source>
        <translation>Auf den Seiten von %1 stehen keine Namen von Personen</translation>
    </message>
    <message>
        <source>The words of %1, page index %2, are left unread: the reading helper ended (%3)</source>
        <translation>Die Wörter von %1, Seitenindex %2, bleiben ungelesen: Der Lesehelfer endete (%3)</translation>
    </message>
    <message>
        <source>The words of %1, page index %2, are left unread: reading them took more than the reading helper&apos;s %3 MiB of memory</source>
        <translation>Die Wörter von %1, Seitenindex %2, bleiben ungelesen: Sie zu lesen brauchte mehr als die %3 MiB Speicher des Lesehelfers</translation>
    </message>
    <message>
        <source>The words of %1, page index %2, are left unread: reading them took longer than %3 s</source>
        <translation>Die Wörter von %1, Seitenindex %2, bleiben ungelesen: Sie zu lesen dauerte länger als %3 s</translation>
    </message>
    <message>
        <source>The words of %1, page index %2, are left unread: the reading helper&apos;s answer was not one (%3)</source>
        <translation>Die Wörter von %1, Seitenindex %2, bleiben ungelesen: Die Antwort des Lesehelfers war keine (%3)</translation>
    </message>
    <message>
        <source>Reading the words of %1 stopped: the reading helper failed %2 times</source>
        <translation>Das Lesen der Wörter von %1 wurde beendet: Der Lesehelfer versagte %2 Mal</translation>
    </message>
</context>
<context>
    <name>SearchBox</name>
    <message>
        <source>(some languages are missing)</source>
        <translation>(einige Sprachen fehlen)</translation>
    </message>
    <message>
        <source>Find a name</source>
        <translation>Einen Namen suchen</translation>
    </message>
    <message>
        <source>Search the pages</source>
        <translation>Die Seiten durchsuchen</translation>
    </message>
    <message>
        <source>Read the pages</source>
        <translation>Seiten lesen</translation>
    </message>
    <message>
        <source>A large book&apos;s words are read only when you ask</source>
        <translation>Die Wörter eines großen Buchs werden nur auf Wunsch gelesen</translation>
    </message>
    <message>
        <source>Pages found</source>
        <translation>Gefundene Seiten</translation>
    </message>
    <message>
        <source>Only books on this computer can be searched</source>
        <translation>Nur Bücher auf diesem Rechner lassen sich durchsuchen</translation>
    </message>
    <message>
        <source>Not read yet</source>
        <translation>Noch nicht gelesen</translation>
    </message>
    <message>
        <source>Indexed %1 of %2 pages</source>
        <translation>%1 von %2 Seiten gelesen</translation>
    </message>
    <message>
        <source>Page %1: %2</source>
        <translation>Seite %1: %2</translation>
    </message>
    <message>
        <source>Page %1 (similar): %2</source>
        <translation>Seite %1 (ähnlich): %2</translation>
    </message>
    <message>
        <source>Opening the book&apos;s words</source>
        <translation>Die Wörter des Buchs werden geöffnet</translation>
    </message>
    <message>
        <source>No page holds these words (of the pages read so far)</source>
        <translation>Keine Seite enthält diese Wörter (unter den bisher gelesenen Seiten)</translation>
    </message>
</context>
<context>
    <name>TFrmFull</name>
    <message>
        <source>The pages come at full size…</source>
        <translation>Die Seiten kommen in voller Größe …</translation>
    </message>
    <message>
        <source>The page comes at full size…</source>
        <translation>Die Seite kommt in voller Größe …</translation>
    </message>
    <message>
        <source>Page %1 – %2</source>
        <translation>Seite %1 – %2</translation>
    </message>
    <message>
        <source>Pages %1–%2 – %3</source>
        <translation>Seiten %1–%2 – %3</translation>
    </message>
    <message>
        <source>Full size</source>
        <translation>Originalgröße</translation>
    </message>
    <message>
        <source>Fit to window</source>
        <translation>An Fenster anpassen</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>An Breite anpassen</translation>
    </message>
</context>
<context>
    <name>TFrmMergePictures</name>
    <message>
        <source>Save the package</source>
        <translation>Paket speichern</translation>
    </message>
    <message>
        <source>Yearbook packages (*.yb)</source>
        <translation>Jahrbuchpakete (*.yb)</translation>
    </message>
    <message>
        <source>Can&apos;t show %1: %2</source>
        <translation>%1 lässt sich nicht zeigen: %2</translation>
    </message>
    <message>
        <source>Can&apos;t show %1: the picture is %2 × %3 pixels, too large to preview</source>
        <translation>%1 lässt sich nicht zeigen: das Bild hat %2 × %3 Pixel, zu groß für die Vorschau</translation>
    </message>
    <message>
        <source>No picture to package</source>
        <translation>Kein Bild zum Packen</translation>
    </message>
    <message>
        <source>Package</source>
        <translation>Paket</translation>
    </message>
    <message>
        <source>DO you want to package up the pictures into %1?</source>
        <translation>Möchten Sie die Bilder in %1 packen?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>%1 already exists. Replace it?</source>
        <translation>%1 gibt es schon. Ersetzen?</translation>
    </message>
    <message>
        <source>%1 is a package of the book the viewer shows: its pages and zoom would show the new pictures. Replace it?</source>
        <translation>%1 ist ein Paket des Buchs, das der Betrachter zeigt: seine Seiten und der Zoom würden die neuen Bilder zeigen. Ersetzen?</translation>
    </message>
    <message>
        <source>Packaging the pictures...</source>
        <translation>Die Bilder werden gepackt …</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Writing page %1 of %2: %3</source>
        <translation>Seite %1 von %2 wird geschrieben: %3</translation>
    </message>
    <message>
        <source>Saving the package to disk...</source>
        <translation>Das Paket wird gespeichert …</translation>
    </message>
    <message>
        <source>Packaging was cancelled; %1 is unchanged.</source>
        <translation>Das Packen wurde abgebrochen; %1 ist unverändert.</translation>
    </message>
    <message>
        <source>%1 pages written to %2 (%3).</source>
        <translation>%1 Seiten in %2 geschrieben (%3).</translation>
    </message>
    <message numerus="yes">
        <source>Left out %n file(s) whose names contain &quot;s.&quot; or &quot;S.&quot;: %1</source>
        <translation>
            <numerusform>%n Datei ausgelassen, deren Name „s.“ oder „S.“ enthält: %1</numerusform>
            <numerusform>%n Dateien ausgelassen, deren Namen „s.“ oder „S.“ enthalten: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TFrmYearbook</name>
    <message>
        <source>the page has not arrived yet</source>
        <translation>die Seite ist noch nicht angekommen</translation>
    </message>
    <message>
        <source>Open a yearbook</source>
        <translation>Ein Jahrbuch öffnen</translation>
    </message>
    <message>
        <source>Yearbook packages (*.yb);;All files (*)</source>
        <translation>Jahrbuchpakete (*.yb);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Previous spread</source>
        <translation>Vorige Doppelseite</translation>
    </message>
    <message>
        <source>Previous spread (Left, Page Up, Backspace)</source>
        <translation>Vorige Doppelseite (Links, Bild auf, Rücktaste)</translation>
    </message>
    <message>
        <source>Next spread</source>
        <translation>Nächste Doppelseite</translation>
    </message>
    <message>
        <source>Next spread (Right, Page Down, Space)</source>
        <translation>Nächste Doppelseite (Rechts, Bild ab, Leertaste)</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom: a page or both at full size (Z)</source>
        <translation>Vergrößern: eine Seite oder beide in voller Größe (Z)</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Print a page or both (Ctrl+P)</source>
        <translation>Eine Seite oder beide drucken (Strg+P)</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>E-mail the two pages (Ctrl+E)</source>
        <translation>Die beiden Seiten per E-Mail senden (Strg+E)</translation>
    </message>
    <message>
        <source>Page overview</source>
        <translation>Seitenübersicht</translation>
    </message>
    <message>
        <source>All pages at a glance: choose one to go there (G)</source>
        <translation>Alle Seiten auf einen Blick: eine wählen, um dorthin zu gehen (G)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Close the viewer (Escape)</source>
        <translation>Den Betrachter schließen (Esc)</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>Seite</translation>
    </message>
    <message>
        <source>Go to a page: pick its number, or type it and press Enter (Home, End)</source>
        <translation>Zu einer Seite: ihre Nummer wählen, oder eintippen und Eingabe drücken (Pos1, Ende)</translation>
    </message>
    <message>
        <source>Web site</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Open the maker&apos;s web site</source>
        <translation>Die Website des Herstellers öffnen</translation>
    </message>
    <message>
        <source>Left page</source>
        <translation>Linke Seite</translation>
    </message>
    <message>
        <source>Right page</source>
        <translation>Rechte Seite</translation>
    </message>
    <message>
        <source>Keys:
Right, Page Down, Space: next spread
Left, Page Up, Backspace: previous spread
Home, End: first and last spread
G: the page overview (arrows, Enter or a click: go to a page; Escape: back)
Mouse wheel over the pages: turn
Ctrl+F: find a name on the pages
P: the people the pages name (type to filter; Enter or a click: go to the name&apos;s first page; Escape: back)
Z: zoom; in the zoom F fits the pages to the window, W to its width, 0 goes back to full size, Ctrl+wheel or Ctrl+plus/minus zooms
Ctrl+P: print
Shift with Print, Ctrl+Shift+P: print after choosing the printer, copies and paper
Ctrl+E: e-mail the two pages
Ctrl+O: open another book (or drop a .yb file on the window)
F11 or a double click on the bar: full screen
F1: these keys
Escape: close the page list, leave full screen, or close the viewer</source>
        <translation>Tasten:
Rechts, Bild ab, Leertaste: nächste Doppelseite
Links, Bild auf, Rücktaste: vorige Doppelseite
Pos1, Ende: erste und letzte Doppelseite
G: Seitenübersicht (Pfeiltasten, Eingabe oder ein Klick: zur Seite; Esc: zurück)
Mausrad über den Seiten: blättern
Strg+F: einen Namen auf den Seiten suchen
P: die Personen, die die Seiten nennen (tippen filtert; Eingabe oder ein Klick: zur ersten Seite des Namens; Esc: zurück)
Z: vergrößern; dort passt F die Seiten ins Fenster, W in seine Breite, 0 zeigt wieder volle Größe, Strg+Mausrad oder Strg+Plus/Minus zoomt
Strg+P: drucken
Umschalt mit Drucken, Strg+Umschalt+P: nach Wahl von Drucker, Kopien und Papier drucken
Strg+E: die beiden Seiten per E-Mail senden
Strg+O: ein anderes Buch öffnen (oder eine .yb-Datei auf das Fenster ziehen)
F11 oder ein Doppelklick auf die Leiste: Vollbild
F1: diese Tasten
Esc: die Seitenliste schließen, das Vollbild verlassen oder den Betrachter schließen</translation>
    </message>
    <message>
        <source>Open a yearbook...</source>
        <translation>Ein Jahrbuch öffnen …</translation>
    </message>
    <message>
        <source>Recent yearbooks</source>
        <translation>Zuletzt gelesene Jahrbücher</translation>
    </message>
    <message>
        <source>Leave full screen</source>
        <translation>Vollbild verlassen</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Keys</source>
        <translation>Tasten</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
    <message>
        <source>Page %1 is not in the yearbook</source>
        <translation>Seite %1 ist nicht im Jahrbuch</translation>
    </message>
    <message>
        <source>Page %1 is too large to show (%2 MiB; a page may have at most %3 MiB)</source>
        <translation>Seite %1 ist zu groß zum Zeigen (%2 MiB; eine Seite darf höchstens %3 MiB haben)</translation>
    </message>
    <message>
        <source>The yearbook catalogue gives an unusable %1 for yearbook %2: &quot;%3&quot;</source>
        <translation>Der Jahrbuchkatalog nennt für Jahrbuch %2 ein unbrauchbares Feld %1: „%3“</translation>
    </message>
    <message>
        <source>Yearbook %1 is not in the catalogue</source>
        <translation>Jahrbuch %1 steht nicht im Katalog</translation>
    </message>
    <message>
        <source>The yearbook catalogue says yearbook %1 has %2 pages but lists %3; the book shows the %4 it lists.</source>
        <translation>Laut Jahrbuchkatalog hat Jahrbuch %1 %2 Seiten, er führt aber %3 auf; das Buch zeigt die %4 aufgeführten.</translation>
    </message>
    <message>
        <source>Yearbook %1 has %2 pages, more than the viewer can show (at most %3)</source>
        <translation>Jahrbuch %1 hat %2 Seiten, mehr als der Betrachter zeigen kann (höchstens %3)</translation>
    </message>
    <message>
        <source>Can&apos;t download the yearbook: %1</source>
        <translation>Das Jahrbuch lässt sich nicht herunterladen: %1</translation>
    </message>
    <message>
        <source>Can&apos;t download the yearbook from %1: %2</source>
        <translation>Das Jahrbuch lässt sich nicht von %1 herunterladen: %2</translation>
    </message>
    <message>
        <source>Can&apos;t download page %1 from %2: %3</source>
        <translation>Seite %1 lässt sich nicht von %2 herunterladen: %3</translation>
    </message>
    <message>
        <source>This yearbook has a new edition</source>
        <translation>Von diesem Jahrbuch gibt es eine neue Ausgabe</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>Can&apos;t start a print job on the printer %1</source>
        <translation>Auf dem Drucker %1 lässt sich kein Druckauftrag starten</translation>
    </message>
    <message>
        <source>Can&apos;t print: %1</source>
        <translation>Drucken nicht möglich: %1</translation>
    </message>
    <message>
        <source>The print job for page %1 failed</source>
        <translation>Der Druckauftrag für Seite %1 ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Yearbook page %1</source>
        <translation>Jahrbuchseite %1</translation>
    </message>
    <message>
        <source>Can&apos;t send email</source>
        <translation>Die E-Mail lässt sich nicht senden</translation>
    </message>
    <message>
        <source>Can&apos;t send email: %1</source>
        <translation>Die E-Mail lässt sich nicht senden: %1</translation>
    </message>
    <message>
        <source>No program could be started to open the message %1; install a mail program such as Thunderbird, or open the file with yours.</source>
        <translation>Kein Programm konnte die Nachricht %1 öffnen; installieren Sie ein E-Mail-Programm wie Thunderbird, oder öffnen Sie die Datei mit Ihrem.</translation>
    </message>
    <message>
        <source>There is nothing to send yet: the pages of this spread have not been loaded.</source>
        <translation>Noch gibt es nichts zu senden: die Seiten dieser Doppelseite sind nicht geladen.</translation>
    </message>
    <message>
        <source>%1 – pages %2 and %3</source>
        <translation>%1 – Seiten %2 und %3</translation>
    </message>
    <message>
        <source>%1 – page %2</source>
        <translation>%1 – Seite %2</translation>
    </message>
    <message>
        <source>Yearbook %1</source>
        <translation>Jahrbuch %1</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>Downloads are not kept between starts: %1</source>
        <translation>Heruntergeladenes wird nicht zwischen den Starts aufbewahrt: %1</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Personen</translation>
    </message>
</context>
</TS>
