// The settings file: what the user's file says over the file next to the executable over the
// defaults, the limits an installation may set, and files that are not regular files.
#include "PackageFixture.h"
#include "search/PageOcr.h"
#include "ui/window/ViewerSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace fixture;

// Writes small settings files into temporary folders, loads them into a ViewerSettings and
// compares the resulting fields and its list of problems. For the table-driven tests, Qt Test
// first calls the slot ending in _data, then runs the slot of the same name once for each row. No
// test relies on files left by another, since each makes its own temporary folders. Environment
// variables, however, belong to the whole process, so the tests that change them must do so before
// the load that reads them. The first tests pass the file paths to loadFrom() directly, while the
// last one calls load() and lets it find the files through the environment.
class ViewerSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each key is taken from the user's file, else the file next to the executable, else the default.
    void layering_userOverInstallOverDefault_data()
    {
        // The types named here must be the ones QFETCH asks for below, and each row must stream
        // its values in this column order.
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("install");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("pace");
        QTest::addColumn<int>("problems");
        // Empty bytes mean that the file is not created at all, so this row also shows that a
        // missing settings file is no problem to report.
        QTest::newRow("neither file") << QByteArray() << QByteArray() << "www.example.com" << 16 << 0;
        QTest::newRow("install only") << QByteArray()
                                      << QByteArray("[web]\nhost=maker.example\n[viewer]\nframePaceMs=5\n")
                                      << "maker.example" << 5 << 0;
        QTest::newRow("user only") << QByteArray("[web]\nhost=mine.example\n") << QByteArray() << "mine.example" << 16
                                   << 0;
        // The two files are merged by key, not chosen as a whole: the host comes from the user's
        // file, and the pace of 5, which that file does not mention, still comes from the
        // installation's.
        QTest::newRow("user over install, key by key")
            << QByteArray("[web]\nhost=mine.example\n")
            << QByteArray("[web]\nhost=maker.example\n[viewer]\nframePaceMs=5\n") << "mine.example" << 5 << 0;
        // 99999 is refused rather than cut down to the nearest limit: the pace is the default 16,
        // and one problem is counted.
        QTest::newRow("a value out of range falls back, said")
            << QByteArray("[viewer]\nframePaceMs=99999\n") << QByteArray() << "www.example.com" << 16 << 1;
        // Text after a semicolon is dropped, even behind a value, and the quotes round the host
        // are removed. The key x under [General] is passed over without a problem.
        QTest::newRow("comments, quotes and a [General] group")
            << QByteArray("; mine\n[General]\nx=1\n[web]\nhost = \"quoted.example\" ; the host\n")
            << QByteArray("[viewer]\nframePaceMs=5 ; fast\n") << "quoted.example" << 5 << 0;
    }
    void layering_userOverInstallOverDefault()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, install);
        QFETCH(QString, host);
        QFETCH(int, pace);
        QFETCH(int, problems);
        // A new folder for each row, removed when the row ends, so a file written for one row
        // can't turn up in the next.
        QTemporaryDir dir;
        if (!user.isEmpty())
            writeFile(dir.filePath("user.ini"), user);
        if (!install.isEmpty())
            writeFile(dir.filePath("install.ini"), install);
        const ViewerSettings s =
            ViewerSettings::loadFrom(dir.filePath("user.ini"), dir.filePath("install.ini"), dir.path() + "/");
        QCOMPARE(s.webHost, host);
        QCOMPARE(s.framePaceMs, pace);
        // Only the number of problems is checked here; their wording is compared in
        // settings_badValuesAreSaid().
        QCOMPARE(s.problems.size(), problems);
    }

    // A value that is not what its setting takes is said, naming the setting, the file and the
    // value; the default is used where that loses nothing, and where it would show another
    // yearbook (an id, the page source, the catalogue's kind) no yearbook is shown.
    void settings_badValuesAreSaid_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // In these rows a page source of 0 stands for no yearbook shown, and a yearbook number of
        // -1 for one that could not be used.
        QTest::addColumn<int>("pageSource");
        QTest::addColumn<int>("yearbookId");
        const QString stops = "no yearbook is shown";
        QTest::newRow("yearbookId with a letter, online")
            << QByteArray("[source]\npageSource=3\nyearbookId=19x\n")
            << "The setting source/yearbookId in %1 is \"19x\", which is not a yearbook's number; " + stops << 0 << -1;
        QTest::newRow("yearbookId negative, downloaded package")
            << QByteArray("[source]\npageSource=2\nyearbookId=-4\n")
            << "The setting source/yearbookId in %1 is \"-4\", which is not a yearbook's number; " + stops << 0 << -1;
        // The same kind of bad number as above, but without a pageSource line the source stays at
        // 1, the local book, which can be shown without the number. So the source is kept and only
        // the number becomes -1.
        QTest::newRow("yearbookId unusable, local book")
            << QByteArray("[source]\nyearbookId=x\n")
            << "The setting source/yearbookId in %1 is \"x\", which is not a yearbook's number; the local book is shown"
            << 1 << -1;
        // The hex escape in the input ends at the bracket, which is no hex digit, so the file
        // holds one escape byte. The message must spell that byte out as text, so that printing it
        // can't control a terminal.
        QTest::newRow("a value with a terminal's escape, shown escaped")
            << QByteArray("[source]\nyearbookId=1\x1b[2J\n")
            << "The setting source/yearbookId in %1 is \"1\\x1B[2J\", which is not a yearbook's number; the local book "
               "is shown"
            << 1 << -1;
        // The yearbook number was never in doubt here, so it keeps its default of 19 although the
        // source drops to 0.
        QTest::newRow("pageSource out of range")
            << QByteArray("[source]\npageSource=7\n")
            << "The setting source/pageSource in %1 is \"7\", which is not 1, 2, 3 or 4; " + stops << 0 << 19;
        QTest::newRow("pageSource not a number")
            << QByteArray("[source]\npageSource=web\n")
            << "The setting source/pageSource in %1 is \"web\", which is not 1, 2, 3 or 4; " + stops << 0 << 19;
        // The file's page source of 3 is valid by itself, yet it ends as 0: a catalogue of unknown
        // kind stops an online yearbook from being shown.
        QTest::newRow("catalogue type misspelt, online")
            << QByteArray("[source]\npageSource=3\n[catalogue]\ntype=postgres\n")
            << "The setting catalogue/type in %1 is \"postgres\", which is not sqlite, odbc, postgresql or http; " +
                   stops
            << 0 << 19;
        // A bad limit can't lead to the wrong yearbook, so the default takes its place and both
        // the source and the number stay as they were.
        QTest::newRow("a limit not a number")
            << QByteArray("[server]\nmaxPageMiB=lots\n")
            << "The setting server/maxPageMiB in %1 is \"lots\", which is not a whole number from 1 to 2047; 64 is used"
            << 1 << 19;
        QTest::newRow("a flag neither true nor false")
            << QByteArray("[server]\nfetchAhead=sometimes\n")
            << "The setting server/fetchAhead in %1 is \"sometimes\", which is not true or false; true is used" << 1
            << 19;
    }
    void settings_badValuesAreSaid()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, pageSource);
        QFETCH(int, yearbookId);
        QTemporaryDir dir;
        // The value comes from the file next to the executable; the user's file says nothing of it.
        writeFile(dir.filePath("user.ini"), "[web]\nhost=mine.example\n");
        writeFile(dir.filePath("install.ini"), file);
        const ViewerSettings s =
            ViewerSettings::loadFrom(dir.filePath("user.ini"), dir.filePath("install.ini"), dir.path() + "/");
        // The whole list is compared, so a second message for the same value would fail too. The
        // path put in for %1 shows that the problem is blamed on the file that held the value, not
        // on the user's file.
        QCOMPARE(s.problems, QStringList(message.arg(dir.filePath("install.ini"))));
        QCOMPARE(s.pageSource, pageSource);
        QCOMPARE(s.yearbookId, yearbookId);
        // A bad value in one file must not discard good values from the other.
        QCOMPARE(s.webHost, QString("mine.example"));
    }

    // A FIFO, a folder or a device named as the settings file never blocks the start: it is
    // skipped with a message that names it, and the file next to the executable still counts.
    void settings_onlyRegularFilesAreRead()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("settings.ini");
        // Opening a FIFO for reading normally waits until something opens it for writing, and
        // nothing does so here. A loader that simply opened the path would hang.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        writeFile(dir.filePath("install.ini"), "[viewer]\nframePaceMs=7\n");
        // Started after the files are made, so that only the load is timed.
        QElapsedTimer timer;
        timer.start();
        const ViewerSettings s = ViewerSettings::loadFrom(fifo, dir.filePath("install.ini"), dir.path() + "/");
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(s.framePaceMs, 7);
        QCOMPARE(s.problems,
                 QStringList({"Can't read the settings file " + fifo + ": it is a pipe (FIFO), not a file"}));
        // A folder exists and has a name like any file, so checking for existence alone would not
        // tell it apart; the message must say what it is.
        const ViewerSettings folder = ViewerSettings::loadFrom(dir.path(), QString(), dir.path() + "/");
        QCOMPARE(folder.problems, QStringList({"Can't read the settings file " + dir.path() + ": it is a folder"}));
        // The limits an installation may set, and values out of range falling back.
        writeFile(dir.filePath("limits.ini"), "[viewer]\nmaxMegapixels=12\nmaxPages=-5\n[server]\nmaxPageMiB=3\n");
        // Megapixels count in millions, so 12 gives 12,000,000 pixels, while MiB count in powers
        // of two, so 3 gives 3 << 20 = 3,145,728 bytes. The negative page limit falls back to
        // 100,000.
        const ViewerSettings limits = ViewerSettings::loadFrom(dir.filePath("limits.ini"), QString(), dir.path() + "/");
        QCOMPARE(limits.maxPixels, 12'000'000);
        QCOMPARE(limits.maxPages, 100'000);
        QCOMPARE(limits.transfers.maxPageBytes, 3 << 20);
    }

    // The indexing settings, the OCR languages checked against a Tesseract data folder that holds
    // English only: a missing one is said with the folder and what it holds, and left out.
    void search_settingsAndInstalledLanguages_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<int>("askAbove");
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("message"); // %1 the file, %2 the data folder
        // The default languages stay eng+deu with no message, although the data folder holds
        // English only. The next row but one writes the same languages in the file, and there the
        // missing one is reported and dropped.
        QTest::newRow("defaults") << QByteArray() << "eng+deu" << 2000 << 1 << 5000 << QString();
        // Zero is a valid value for both workers and the start delay, and must not be taken for a
        // missing setting.
        QTest::newRow("all given") << QByteArray("[search]\nlanguages=eng\naskAbovePages=50\nworkers=0\n"
                                                 "startAfterSeconds=0\n")
                                   << "eng" << 50 << 0 << 0 << QString();
        QTest::newRow("one not installed")
            << QByteArray("[search]\nlanguages=eng+deu\n") << "eng" << 2000 << 1 << 5000
            << "The setting search/languages in %1 names \"eng+deu\": the OCR language data for deu is not installed "
               "(%2 holds eng); the pages are read with eng";
        // With none of the languages installed, the setting is kept as written instead of being
        // emptied or replaced by the default.
        QTest::newRow("none installed")
            << QByteArray("[search]\nlanguages=deu+fra\n") << "deu+fra" << 2000 << 1 << 5000
            << "The setting search/languages in %1 names \"deu+fra\": the OCR language data for deu, fra is not "
               "installed (%2 holds eng); no page can be read for its words";
        // Text of the wrong form is replaced by the default, and that default is not then checked
        // against the folder: one message, not two.
        QTest::newRow("a path, not languages")
            << QByteArray("[search]\nlanguages=../../tmp/x\n") << "eng+deu" << 2000 << 1 << 5000
            << "The setting search/languages in %1 is \"../../tmp/x\", which is not OCR languages joined by + (such "
               "as eng+deu); eng+deu is used";
        QTest::newRow("workers past the bound")
            << QByteArray("[search]\nworkers=500\n") << "eng+deu" << 2000 << 1 << 5000
            << "The setting search/workers in %1 is \"500\", which is not a whole number from 0 to 64; 1 is used";
    }
    void search_settingsAndInstalledLanguages()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, languages);
        QFETCH(int, askAbove);
        QFETCH(int, workers);
        QFETCH(int, delayMs);
        QFETCH(QString, message);
        // The language check is used here to find where the real English data lies. The folder it
        // returns is joined to the file name directly, so it has to end in a slash.
        const std::string installed = yb::checkOcrLanguages("eng").folder;
        if (installed.empty() || !QFileInfo::exists(QString::fromStdString(installed) + "eng.traineddata"))
            QSKIP("Tesseract's English language data is not installed");
        QTemporaryDir dir;
        // A link to the real data makes a folder that holds English and nothing else, whatever
        // other languages the machine has.
        QVERIFY(QFile::link(QString::fromStdString(installed) + "eng.traineddata", dir.filePath("eng.traineddata")));
        writeFile(dir.filePath("user.ini"), file);
        // A null result means the variable was not set, which differs from set but empty; the
        // restoring line below depends on that difference.
        const QByteArray before = qgetenv("TESSDATA_PREFIX");
        qputenv("TESSDATA_PREFIX", dir.path().toLocal8Bit());
        const ViewerSettings s = ViewerSettings::loadFrom(dir.filePath("user.ini"), QString(), dir.path() + "/");
        // Put back before the first check, because a failing QCOMPARE returns from the function at
        // once and would leave the variable pointing at a deleted folder.
        before.isNull() ? qunsetenv("TESSDATA_PREFIX") : qputenv("TESSDATA_PREFIX", before);
        // Some rows use neither mark or only %1. Replacing text leaves those unchanged, where
        // arg() would warn about a missing mark.
        message.replace("%2", dir.path() + "/").replace("%1", dir.filePath("user.ini"));
        // A row without a message expects an empty list, not a list holding one empty string.
        QCOMPARE(s.problems, message.isEmpty() ? QStringList() : QStringList(message));
        QCOMPARE(QString::fromStdString(s.indexing.languages), languages);
        QCOMPARE(s.indexing.autoIndexPages, askAbove);
        QCOMPARE(s.indexing.workers, workers);
        QCOMPARE(s.indexing.startDelayMs, delayMs);
    }

    // An installed viewer: the installation's settings from the system's configuration folders
    // (/etc/xdg/yearbook-viewer/), its catalogue from the data folders, the user's file over them.
    void installed_settingsFromXdgFolders()
    {
        QTemporaryDir config, data, user;
        QDir().mkpath(config.filePath("yearbook-viewer"));
        writeFile(config.filePath("yearbook-viewer/yearbook-viewer.ini"),
                  "[web]\nhost=installed.example\n[viewer]\nframePaceMs=9\n");
        QDir().mkpath(data.filePath("yearbook-viewer"));
        // An empty file is enough, as only the path found for the catalogue is compared.
        writeFile(data.filePath("yearbook-viewer/catalogue.sqlite"), "");
        // This file gives a pace but no host, so the host checked below can come only from the
        // installation's file, while 3 must win over its 9.
        writeFile(user.filePath("mine.ini"), "[viewer]\nframePaceMs=3\n");
        // Points the personal configuration folder at a temporary one, which keeps the settings of
        // whoever runs the test out of the result.
        qputenv("XDG_CONFIG_HOME", user.path().toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", config.path().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
        qputenv("YEARBOOK_VIEWER_SETTINGS", user.filePath("mine.ini").toLocal8Bit());
        const ViewerSettings s = ViewerSettings::load();
        QCOMPARE(s.webHost, QString("installed.example"));
        QCOMPARE(s.framePaceMs, 3);
        QCOMPARE(s.catalogue.file, data.filePath("yearbook-viewer/catalogue.sqlite"));
        // The folders are listed with the viewer's own subfolder added and a slash at the end, so
        // a file name can be appended directly.
        QVERIFY(ViewerSettings::dataFolders().contains(data.path() + "/yearbook-viewer/"));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "YEARBOOK_VIEWER_SETTINGS"})
            qunsetenv(name);
    }
};

// Runs the tests with a core application only, so they need no display. The moc file is included
// after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(ViewerSettingsTest)
#include "viewer_settings_test.moc"
