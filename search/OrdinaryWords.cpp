/*
 * Decides whether a word's key is a common word of the OCR languages in use, so that the search
 * for people in PeopleIndex.cpp does not take a capitalised caption word for part of a name.
 * isOrdinaryWord() first asks names() whether a language is among those given, then looks the key
 * up by binary search in that language's table. The tables are compile-time constants and nothing
 * here is written at run time, so calls need no order and no lock. Keys are compared byte for
 * byte: the caller folds the word first, as tokenOf() does with searchKey().
 */
#include "search/OrdinaryWords.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace yb {

namespace {

using namespace std::string_view_literals;

// Keys, sorted (checked at compile time): words, pronouns and the nouns of a yearbook's captions
// and headings. Not here: words that are also names people bear (Summer, Winter, Hall, Page, Young,
// Klein, Sommer, Mai, Art, Grace), since a name lost is worse than a caption listed.
constexpr auto English = std::to_array<std::string_view>({
    "a"sv, "about"sv, "absent"sv, "academy"sv, "after"sv, "again"sv, "all"sv, "also"sv, "always"sv, "an"sv, "and"sv,
    "annual"sv, "any"sv, "are"sv, "arts"sv, "as"sv, "at"sv, "autumn"sv, "award"sv, "awards"sv, "band"sv,
    "baseball"sv, "basketball"sv, "be"sv, "before"sv, "best"sv, "biology"sv, "board"sv, "but"sv, "by"sv,
    "cafeteria"sv, "camp"sv, "captain"sv, "center"sv, "centre"sv, "chapter"sv, "chemistry"sv, "choir"sv,
    "christmas"sv, "class"sv, "classes"sv, "club"sv, "clubs"sv, "coach"sv, "college"sv, "committee"sv, "concert"sv,
    "congratulations"sv, "contents"sv, "council"sv, "credits"sv, "dance"sv, "day"sv, "days"sv, "dear"sv,
    "december"sv, "department"sv, "director"sv, "do"sv, "drama"sv, "during"sv, "each"sv, "easter"sv, "edition"sv,
    "editor"sv, "editors"sv, "eight"sv, "end"sv, "english"sv, "evening"sv, "every"sv, "february"sv, "few"sv,
    "first"sv, "five"sv, "football"sv, "for"sv, "forever"sv, "form"sv, "four"sv, "freshman"sv, "freshmen"sv,
    "friday"sv, "friends"sv, "friendship"sv, "from"sv, "fun"sv, "future"sv, "geography"sv, "goodbye"sv, "grade"sv,
    "graduates"sv, "graduation"sv, "great"sv, "group"sv, "groups"sv, "gym"sv, "had"sv, "happy"sv, "has"sv, "have"sv,
    "he"sv, "headmaster"sv, "hello"sv, "her"sv, "here"sv, "high"sv, "his"sv, "history"sv, "hockey"sv,
    "homecoming"sv, "how"sv, "i"sv, "in"sv, "index"sv, "into"sv, "is"sv, "it"sv, "its"sv, "january"sv, "july"sv,
    "junior"sv, "juniors"sv, "last"sv, "latin"sv, "library"sv, "life"sv, "love"sv, "mathematics"sv, "maths"sv,
    "memories"sv, "monday"sv, "more"sv, "morning"sv, "most"sv, "mr"sv, "mrs"sv, "ms"sv, "music"sv, "my"sv, "new"sv,
    "next"sv, "nine"sv, "no"sv, "not"sv, "november"sv, "now"sv, "october"sv, "of"sv, "office"sv, "on"sv, "one"sv,
    "only"sv, "or"sv, "orchestra"sv, "our"sv, "out"sv, "over"sv, "party"sv, "photo"sv, "photos"sv, "physics"sv,
    "picture"sv, "pictured"sv, "pictures"sv, "play"sv, "president"sv, "primary"sv, "principal"sv, "prize"sv,
    "prizes"sv, "prom"sv, "pupils"sv, "room"sv, "row"sv, "saturday"sv, "school"sv, "schools"sv, "science"sv,
    "second"sv, "secretary"sv, "see"sv, "senior"sv, "seniors"sv, "september"sv, "seven"sv, "she"sv, "show"sv,
    "six"sv, "so"sv, "soccer"sv, "some"sv, "sophomore"sv, "sophomores"sv, "special"sv, "sport"sv, "sports"sv,
    "spring"sv, "staff"sv, "student"sv, "students"sv, "sunday"sv, "swimming"sv, "teacher"sv, "teachers"sv, "team"sv,
    "teams"sv, "ten"sv, "tennis"sv, "term"sv, "thank"sv, "thanks"sv, "the"sv, "their"sv, "them"sv, "then"sv,
    "there"sv, "these"sv, "they"sv, "third"sv, "this"sv, "those"sv, "three"sv, "thursday"sv, "time"sv, "to"sv,
    "together"sv, "top"sv, "treasurer"sv, "trip"sv, "trips"sv, "tuesday"sv, "two"sv, "under"sv, "university"sv,
    "up"sv, "us"sv, "very"sv, "vice"sv, "volume"sv, "was"sv, "we"sv, "wednesday"sv, "week"sv, "weekend"sv,
    "welcome"sv, "were"sv, "what"sv, "when"sv, "where"sv, "who"sv, "why"sv, "with"sv, "world"sv, "year"sv,
    "yearbook"sv, "years"sv, "you"sv, "your"sv,
});

// Entries stand as folded keys, not as German is spelled: "fur", "marz" and "schuler" without
// their umlauts, "grusswort" with ss. An entry with a capital or an umlaut would not equal the
// folded key and so would never be found. Some words, such as "in", "was", "sport" and "november",
// stand in both tables on purpose of the lookup: either language may be asked for alone.
constexpr auto German = std::to_array<std::string_view>({
    "aber"sv, "abi"sv, "abiball"sv, "abitur"sv, "abiturienten"sv, "abschied"sv, "abschluss"sv, "abschlussfeier"sv,
    "abschlussklasse"sv, "alle"sv, "am"sv, "an"sv, "auf"sv, "aula"sv, "aus"sv, "ausflug"sv, "bei"sv, "beste"sv,
    "besten"sv, "bibliothek"sv, "bild"sv, "bilder"sv, "biologie"sv, "chemie"sv, "chor"sv, "danke"sv, "dann"sv,
    "das"sv, "dein"sv, "deine"sv, "dem"sv, "den"sv, "der"sv, "des"sv, "deutsch"sv, "dezember"sv, "die"sv,
    "dienstag"sv, "diese"sv, "dieser"sv, "dieses"sv, "direktor"sv, "direktorin"sv, "donnerstag"sv, "dort"sv,
    "drei"sv, "dritte"sv, "du"sv, "durch"sv, "ein"sv, "eine"sv, "einem"sv, "einen"sv, "einer"sv, "eines"sv,
    "englisch"sv, "er"sv, "erdkunde"sv, "erinnerung"sv, "erinnerungen"sv, "erste"sv, "ersten"sv, "es"sv, "ethik"sv,
    "euch"sv, "euer"sv, "eure"sv, "fahrt"sv, "februar"sv, "feier"sv, "foto"sv, "fotos"sv, "franzosisch"sv, "frau"sv,
    "freitag"sv, "freunde"sv, "freundschaft"sv, "fur"sv, "gegen"sv, "gesamtschule"sv, "geschichte"sv,
    "grundschule"sv, "grusswort"sv, "gute"sv, "guten"sv, "gymnasium"sv, "haben"sv, "hallo"sv, "hat"sv,
    "hauptschule"sv, "hausmeister"sv, "herr"sv, "herzlich"sv, "herzlichen"sv, "heute"sv, "hier"sv, "ich"sv, "ihr"sv,
    "ihre"sv, "im"sv, "immer"sv, "in"sv, "informatik"sv, "inhalt"sv, "ist"sv, "jahr"sv, "jahre"sv, "jahrgang"sv,
    "jahrgangsstufe"sv, "januar"sv, "jede"sv, "jeder"sv, "juli"sv, "juni"sv, "kein"sv, "keine"sv, "klasse"sv,
    "klassen"sv, "klassenfahrt"sv, "klassenlehrer"sv, "klassenlehrerin"sv, "kollegium"sv, "kunst"sv, "latein"sv,
    "lehrer"sv, "lehrerin"sv, "lehrerinnen"sv, "letzte"sv, "letzten"sv, "liebe"sv, "lieber"sv, "links"sv,
    "mannschaft"sv, "marz"sv, "mathe"sv, "mathematik"sv, "mein"sv, "meine"sv, "mensa"sv, "mit"sv, "mittwoch"sv,
    "montag"sv, "musik"sv, "nach"sv, "neue"sv, "neuen"sv, "nicht"sv, "noch"sv, "november"sv, "nur"sv, "oben"sv,
    "oberstufe"sv, "oder"sv, "oktober"sv, "ostern"sv, "physik"sv, "projekt"sv, "projektwoche"sv, "realschule"sv,
    "rechts"sv, "reihe"sv, "rektor"sv, "rektorin"sv, "religion"sv, "samstag"sv, "schon"sv, "schule"sv, "schulen"sv,
    "schuler"sv, "schulerin"sv, "schulerinnen"sv, "schulhof"sv, "schulleiter"sv, "schulleiterin"sv,
    "schulleitung"sv, "sehr"sv, "seite"sv, "sekretariat"sv, "september"sv, "sie"sv, "sind"sv, "sonntag"sv,
    "sport"sv, "sportfest"sv, "sporttag"sv, "tag"sv, "tage"sv, "turnhalle"sv, "tutor"sv, "tutorin"sv, "uber"sv,
    "uns"sv, "unser"sv, "unsere"sv, "unserem"sv, "unseren"sv, "unserer"sv, "unten"sv, "unter"sv, "viele"sv,
    "vielen"sv, "vor"sv, "vorwort"sv, "war"sv, "waren"sv, "was"sv, "weihnachten"sv, "wer"sv, "werden"sv, "wie"sv,
    "willkommen"sv, "wir"sv, "wo"sv, "woche"sv, "wochen"sv, "zeit"sv, "zu"sv, "zukunft"sv, "zum"sv, "zur"sv,
    "zwei"sv, "zweite"sv,
});

// binary_search needs this order and would silently miss words without it; here a misplaced entry
// stops the build instead. The order is by bytes, a shorter word before the longer one it begins:
// "mr", "mrs", "ms".
static_assert(std::is_sorted(English.begin(), English.end()), "kept sorted for the lookup");
static_assert(std::is_sorted(German.begin(), German.end()), "kept sorted for the lookup");

// Whether `language` is one whole part of a list joined by '+'. Parts are compared entire and with
// their case, so a name that merely begins with "deu" does not count as "deu". The view is taken
// by value and shortened from the front, which leaves the caller's text as it was and copies no
// characters.
bool names(std::string_view languages, std::string_view language)
{
    // One part a round: for "deu" in "eng+deu", the first finds '+' at 3, compares "eng" and
    // leaves "deu"; the second finds no '+' and matches. An empty list runs no round and names
    // nothing.
    while (!languages.empty()) {
        const std::size_t plus = languages.find('+');
        // Without a '+', `plus` is npos, which substr() takes as "up to the end": the last part
        // needs no case of its own.
        if (languages.substr(0, plus) == language)
            return true;
        // The npos case must be caught: npos + 1 wraps to 0, so substr() would give the same last
        // part again and the loop would not end.
        languages = plus == std::string_view::npos ? std::string_view() : languages.substr(plus + 1);
    }
    return false;
}

} // namespace

bool isOrdinaryWord(std::string_view key, std::string_view languages)
{
    // The language is tested first, so a table not asked for plays no part: "klasse" is ordinary
    // under "eng+deu" but not under "eng". With both named, a hit in either is enough, since
    // nothing tells which language a single word is in. An empty key is in neither table and gives
    // false.
    return (names(languages, "eng") && std::binary_search(English.begin(), English.end(), key)) ||
           (names(languages, "deu") && std::binary_search(German.begin(), German.end(), key));
}

} // namespace yb
