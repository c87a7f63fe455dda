/*
 * Runs the yb executable as a child process and checks what a caller can observe: exit code,
 * standard output, standard error and the files left behind. Tests build their pictures and
 * packages with the fixture helpers inside one temporary directory, so a new test needs file names
 * that don't collide with those of the others. Plain runs go through yb(), while tests that send
 * signals or set a resource limit drive a QProcess themselves. Each _data slot also writes the
 * files its rows name, because Qt Test runs it before the first row.
 */
#include "PackageFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixture;

class YbToolTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with it, so files made by one test are still
    // there for the next.
    QTemporaryDir m_dir;
    // Read once, when the test object is built. If the variable is unset the path is empty, and
    // initTestCase stops the run.
    QString m_tool = qEnvironmentVariable("YB_TOOL");

    // Standard output and standard error are kept apart, because several tests require one of them
    // to be exact or empty whatever the other holds.
    struct Run
    {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };

    // Starts the tool without a shell, so spaces, line breaks and leading dashes in an argument
    // arrive exactly as written here.
    Run yb(const QStringList &args)
    {
        QProcess p;
        p.start(m_tool, args);
        p.waitForFinished(30000);
        // A death by signal becomes -1, which matches none of the exit codes the tests expect (0,
        // 1 and 2), so a crash can't pass for a refusal.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    // Hidden and System widen the listing to dot files and to links whose target is gone, so a
    // leftover part file of such a kind would still be seen.
    static QStringList partFiles(const QString &folder)
    {
        return QDir(folder).entryList({"*.part-*"}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // A pack that takes long enough to be caught: one sparse picture of almost 2 GiB. Returns the
    // running process once its part file exists, or nullptr (and the test skips) when the pack was
    // over before it could be seen.
    std::unique_ptr<QProcess> startSlowPack(const QString &folder, const QString &out)
    {
        QDir().mkpath(folder);
        QFile big(folder + "/P01.jpg");
        // 2000 MiB is 2097152000 bytes, just under the 2 GiB a page may have, so the pack accepts
        // the picture and is busy with it. Resizing an empty file leaves a hole, which takes next
        // to no disk space on file systems that support sparse files.
        if (!big.open(QIODevice::WriteOnly) || !big.resize(2000LL << 20))
            return nullptr;
        big.close();
        // The caller owns the process. Destroying a QProcess that still runs kills it, so an early
        // return in a test doesn't leave a pack behind.
        auto p = std::make_unique<QProcess>();
        p->start(m_tool, {"pack", folder, out});
        if (!p->waitForStarted())
            return nullptr;
        const QString dir = QFileInfo(out).path();
        while (p->state() == QProcess::Running && partFiles(dir).isEmpty())
            ::usleep(200);
        if (p->state() != QProcess::Running)
            return nullptr;
        return p;
    }

private slots:
    // A failure here makes Qt Test skip all the test functions, which gives one clear message in
    // place of a failure per test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(m_tool).isExecutable(), "YB_TOOL must name the yb executable");
    }

    void packInfoExtractUnpack_roundTrip()
    {
        const QString folder = m_dir.filePath("pics");
        QDir().mkpath(folder);
        writeFile(folder + "/A01.jpg", pageData(100, 'a'));
        writeFile(folder + "/P01.jpg", pageData(250, 'b'));
        // An empty picture still counts as a page: it gets a table entry of size 0 and has to
        // survive the unpacking and repacking below.
        writeFile(folder + "/P02.jpg", QByteArray());
        writeFile(folder + "/readme.txt", "not a picture");
        const QString pkg = m_dir.filePath("out.yb");

        Run r = yb({"pack", folder, pkg});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("3\n"));
        // With --all-files the readme.txt, left out above, goes in as the fourth page.
        QCOMPARE(yb({"pack", folder, m_dir.filePath("all.yb"), "--all-files"}).out, QByteArray("4\n"));

        r = yb({"info", pkg});
        QCOMPARE(r.exitCode, 0);
        // The last two columns are size and offset. The data starts after a 6-byte header and
        // three 5-byte table entries, at 6 + 3 * 5 = 21; the next pages follow at 21 + 100 = 121
        // and 121 + 250 = 371. The third column is the type byte, 1 for the A picture and 3 for
        // the P pictures.
        QCOMPARE(r.out, QByteArray("pages 3 first 0\n"
                                   "0 0 1 100 21\n"
                                   "1 1 3 250 121\n"
                                   "2 2 3 0 371\n"));

        const QString page = m_dir.filePath("page1.jpg");
        // The index counts from zero, so 1 is P01.jpg, the second page.
        QCOMPARE(yb({"extract", pkg, "1", page}).exitCode, 0);
        QCOMPARE(readFile(page), pageData(250, 'b'));

        const QString unpacked = m_dir.filePath("unpacked");
        QCOMPARE(yb({"unpack", pkg, unpacked}).exitCode, 0);
        // Original names are not kept. The letter comes from the page type and the four digits
        // from the page index, which is enough to restore type and order when the folder is packed
        // again.
        QCOMPARE(QDir(unpacked).entryList(QDir::Files), QStringList({"A0000.jpg", "P0001.jpg", "P0002.jpg"}));
        // Packing the unpacked folder gives the same package back.
        const QString again = m_dir.filePath("again.yb");
        QCOMPARE(yb({"pack", unpacked, again}).exitCode, 0);
        QCOMPARE(readFile(again), readFile(pkg));
    }

    void exitCodesAndMessages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("errorText");
        const QString pkg = m_dir.filePath("one.yb");
        // A package with a single page, so index 0 is valid and 1 is the first index past the end.
        writeFile(pkg, packageBytes({{3, "x"}}));
        const QString none = m_dir.filePath("none.yb");
        // A number that names no page gives exit code 2. An argument that is no number, like the
        // other failures in this table, gives 1, so a script can tell the end of a book from an
        // error.
        QTest::newRow("index past the end")
            << QStringList{"extract", pkg, "1", m_dir.filePath("x")} << 2 << QByteArray();
        QTest::newRow("negative index") << QStringList{"extract", pkg, "-1", m_dir.filePath("x")} << 2 << QByteArray();
        QTest::newRow("index not a number")
            << QStringList{"extract", pkg, "one", m_dir.filePath("x")} << 1 << QByteArray("not a page index");
        QTest::newRow("missing package") << QStringList{"info", none} << 1
                                         << QByteArray("Can't open yearbook package file");
        QTest::newRow("empty folder") << QStringList{"pack", m_dir.filePath("empty"), m_dir.filePath("e.yb")} << 1
                                      << QByteArray("No picture to package");
        QTest::newRow("help") << QStringList{"pack", "--help"} << 0 << QByteArray();
        // Creating the folder after its row was added is fine, since no row runs until this
        // function has returned.
        QDir().mkpath(m_dir.filePath("empty"));

        // Files that are no package, damage, and a full disk: never a success.
        const QString empty = m_dir.filePath("zero.yb"), text = m_dir.filePath("text.yb"),
                      half = m_dir.filePath("half.yb");
        writeFile(empty, QByteArray());
        writeFile(text, "root:x:0:0:root:/root:/bin/bash\n");
        const QByteArray whole =
            packageBytes({{3, pageData(100, 'a')}, {3, pageData(100, 'b')}, {3, pageData(100, 'c')}});
        // The whole package has 21 + 3 * 100 = 321 bytes, so the half has 160. The table is
        // intact, page 0 (bytes 21 to 120) is whole, page 1 (121 to 220) is cut, and page 2 would
        // start at 221, beyond the end.
        writeFile(half, whole.left(whole.size() / 2));
        // The message counts pages from one: its page 2 is the page with index 1, the first that
        // the cut reaches.
        const QByteArray damaged = half.toUtf8() + " is damaged: the file ends before page 2 does";
        QTest::newRow("info: empty file")
            << QStringList{"info", empty} << 1 << (empty.toUtf8() + " is not a yearbook package");
        QTest::newRow("info: text file") << QStringList{"info", text} << 1
                                         << (text.toUtf8() + " is not a yearbook package");
        QTest::newRow("info: half a package") << QStringList{"info", half} << 1 << damaged;
        // Here 2 is an index, so this asks for the last page, which lies wholly behind the cut.
        QTest::newRow("extract: past the cut") << QStringList{"extract", half, "2", m_dir.filePath("cut.jpg")} << 1
                                               << QByteArray("runs past the end of the file");
        QTest::newRow("unpack: half a package")
            << QStringList{"unpack", half, m_dir.filePath("halfpages")} << 1 << damaged;
        // On Linux each write to /dev/full fails with ENOSPC, so this covers a full disk without
        // having to fill one.
        QTest::newRow("extract: full disk") << QStringList{"extract", pkg, "0", "/dev/full"} << 1
                                            << QByteArray("Can't write /dev/full: No space left on device");
        QTest::newRow("info: a folder") << QStringList{"info", m_dir.path()} << 1 << QByteArray(": it is a folder");
    }
    void exitCodesAndMessages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, errorText);
        const Run r = yb(args);
        QCOMPARE(r.exitCode, exitCode);
        // Rows without an expected text check the exit code alone, because contains() is true for
        // an empty array. The tool's own message is printed when the check fails.
        QVERIFY2(r.err.contains(errorText), r.err.constData());
    }

    // A command line yb can't take says, in one line, what is missing, too many or in the wrong
    // place; it never runs the command.
    void usageErrors_sayWhatIsWrong_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        const QString pkg = m_dir.filePath("usage.yb"), book = m_dir.filePath("made"), web = m_dir.filePath("www");
        writeFile(pkg, packageBytes({{3, "x"}}));
        QDir().mkpath(book);
        QDir().mkpath(web);
        // This file is what makes the folder count as a finished book. The row with swapped
        // folders relies on it being in book and not in web.
        writeFile(book + "/YearbookA.yb", packageBytes({{3, "x"}}));
        // A complete set of publish options, so rows that append it fail only for their folders or
        // for a second target. The SQL path lies in the test directory because the test function
        // checks that nothing was written there.
        const QStringList rest{"--id", "19", "--bookdir", "b", "--sql", m_dir.filePath("rows.sql")};
        const QString publish = "yb publish OUTDIR WEBROOT --id N --bookdir NAME (--catalogue URL | --sql FILE)";
        QTest::newRow("extract without index and output")
            << QStringList{"extract", pkg} << "yb: INDEX OUTPUT missing: yb extract PACKAGE INDEX OUTPUT\n";
        QTest::newRow("info without package") << QStringList{"info"} << "yb: PACKAGE missing: yb info PACKAGE\n";
        QTest::newRow("info with two packages")
            << QStringList{"info", pkg, "more"} << "yb: one argument too many, from \"more\" on: yb info PACKAGE\n";
        QTest::newRow("pack without output")
            << QStringList{"pack", book} << "yb: OUTPUT missing: yb pack FOLDER OUTPUT [--all-files]\n";
        QTest::newRow("unpack with an unknown option")
            << QStringList{"unpack", pkg, book, "--bogus"}
            << "yb: unknown option --bogus ('yb unpack --help' lists the options)\n";
        QTest::newRow("index without package")
            << QStringList{"index"}
            << "yb: PACKAGE missing: yb index PACKAGE [--languages LANGS] [--jobs N] [--quiet]\n";
        QTest::newRow("search without words")
            << QStringList{"search", pkg}
            << "yb: WORDS... missing: yb search PACKAGE WORDS... [--languages LANGS] [--jobs N] [--quiet]\n";
        QTest::newRow("search, --jobs last")
            << QStringList{"search", pkg, "anna", "--jobs"} << "yb: --jobs needs a value: --jobs N\n";
        QTest::newRow("make without outdir")
            << QStringList{"make", book} << "yb: OUTDIR missing: yb make SOURCE... OUTDIR [--front N] [--force] ...\n";
        // The misspelt option has a value after it. The complaint must name the option and not
        // treat the 2 as one more folder.
        QTest::newRow("make with an unknown option")
            << QStringList{"make", book, web, "--frnt", "2"}
            << "yb: unknown option --frnt ('yb make --help' lists the options)\n";
        QTest::newRow("unknown command")
            << QStringList{"frobnicate"}
            << "yb: unknown command frobnicate (the commands: pack, info, extract, unpack, make, publish, index, "
               "search)\n";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"}
                                        << "yb: unknown option --frobnicate ('yb --help' lists the options)\n";
        QTest::newRow("publish without --id") << QStringList{"publish", book, web, "--bookdir", "b", "--sql", "x.sql"}
                                              << "yb: --id N missing: " + publish + "\n";
        // All the missing options are listed in one message, so a user doesn't have to discover
        // them one run at a time.
        QTest::newRow("publish without options")
            << QStringList{"publish", book, web}
            << "yb: --id N, --bookdir NAME, --catalogue URL | --sql FILE missing: " + publish + "\n";
        QTest::newRow("publish without webroot")
            << QStringList{"publish", book} + rest << "yb: WEBROOT missing: " + publish + "\n";
        QTest::newRow("publish, --bookdir last") << QStringList{"publish", book, web, "--id", "19", "--bookdir"}
                                                 << "yb: --bookdir needs a value: --bookdir NAME\n";
        // The appended options already contain --sql, so this command line names two targets.
        QTest::newRow("publish to a catalogue and a file")
            << QStringList{"publish", book, web, "--catalogue", "sqlite:" + m_dir.filePath("c.sqlite")} + rest
            << "yb: --catalogue URL or --sql FILE, not both\n";
        QTest::newRow("publish with the folders swapped")
            << QStringList{"publish", web, book} + rest
            << "yb: the folders are the wrong way round: the book yb make wrote is in " + book + ", not in " + web +
                   " (yb publish OUTDIR WEBROOT: OUTDIR the book's folder, WEBROOT the web server's)\n";
        // The folder is never created, so the message has to cover a missing folder as well as one
        // without a book.
        QTest::newRow("publish from a folder without a book")
            << QStringList{"publish", m_dir.filePath("nothing"), web} + rest
            << "yb: " + m_dir.filePath("nothing") +
                   " holds no YearbookA.yb: OUTDIR is the folder yb make wrote the book into, WEBROOT the web "
                   "server's folder (yb publish OUTDIR WEBROOT ...)\n";
    }
    void usageErrors_sayWhatIsWrong()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const Run r = yb(args);
        QCOMPARE(r.exitCode, 1);
        // Compared whole and not with contains(), so an extra line, such as a full help text,
        // would fail the test.
        QCOMPARE(QString::fromUtf8(r.err), said);
        QCOMPARE(r.out, QByteArray());
        // No row may have got as far as publishing. The file name is the one given to --sql in the
        // shared options.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("rows.sql")));
    }

    void extract_toStandardOutputAndWithTheUmask()
    {
        const QString pkg = m_dir.filePath("std.yb");
        writeFile(pkg, packageBytes({{3, pageData(3000, 'q')}}));
        Run r = yb({"extract", pkg, "0", "-"});
        QCOMPARE(r.exitCode, 0);
        // Exact equality also shows that nothing but the page goes to standard output; a status
        // line there would corrupt a piped picture.
        QCOMPARE(r.out, pageData(3000, 'q'));
        const QString out = m_dir.filePath("mode.jpg");
        QCOMPARE(yb({"extract", pkg, "0", out}).exitCode, 0);
        // umask() can only be read by setting it, so the mask is set to 0 and put back at once.
        // The child started above ran with the same mask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st
        {
        };
        QCOMPARE(::stat(out.toLocal8Bit().constData(), &st), 0);
        // With a mask of 022 this expects 0666 & ~022 = 0644. A file left with the private 0600
        // mode of a typical temporary file would fail here.
        QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
    }

    // In a folder others can write, a planted link is replaced, never followed.
    void unpack_plantedLinkLeavesItsTargetUntouched()
    {
        const QString pkg = m_dir.filePath("link.yb");
        writeFile(pkg, packageBytes({{3, pageData(10, 'n')}}));
        const QString victim = m_dir.filePath("victim.txt");
        writeFile(victim, "precious");
        const QString shared = m_dir.filePath("shared");
        QDir().mkpath(shared);
        // The link bears the very name unpack gives to page 0 of type 3, so writing the page
        // through it would overwrite victim.txt.
        QVERIFY(QFile::link(victim, shared + "/P0000.jpg"));
        QCOMPARE(yb({"unpack", pkg, shared}).exitCode, 0);
        QCOMPARE(readFile(victim), QByteArray("precious"));
        // Reading the page back isn't enough, since a read follows links. The name itself must now
        // be a regular file.
        QVERIFY(!QFileInfo(shared + "/P0000.jpg").isSymLink());
        QCOMPARE(readFile(shared + "/P0000.jpg"), pageData(10, 'n'));
    }

    // An interrupted pack takes its part file with it and keeps the old package.
    void pack_interruptedLeavesNoPartFile_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void pack_interruptedLeavesNoPartFile()
    {
        QFETCH(int, sig);
        const QString out = m_dir.filePath("signalled/out.yb");
        QDir().mkpath(m_dir.filePath("signalled"));
        // Written anew for each signal, so every row starts with an old package that could be
        // lost.
        writeFile(out, "the old package");
        auto p = startSlowPack(m_dir.filePath("slow"), out);
        if (!p)
            QSKIP("the pack was over before it could be interrupted");
        ::kill(pid_t(p->processId()), sig);
        QVERIFY(p->waitForFinished(30000));
        // A tool that cleaned up and then called exit() would report NormalExit here, and a
        // calling shell could not tell that it was interrupted.
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        QCOMPARE(p->exitCode(), sig); // died of the signal, as it would have without the clean-up
        QCOMPARE(partFiles(m_dir.filePath("signalled")), QStringList());
        QCOMPARE(readFile(out), QByteArray("the old package"));
    }

    // A pack killed outright leaves its part file; the next pack into the folder removes it, but
    // neither a running process's part file nor one that is not a plain file of ours.
    void pack_removesPartFilesOfKilledRuns()
    {
        const QString dir = m_dir.filePath("killed");
        QDir().mkpath(dir);
        const QString out = dir + "/book.yb";
        auto p = startSlowPack(m_dir.filePath("slow"), out);
        if (!p)
            QSKIP("the pack was over before it could be killed");
        // On Unix kill() sends SIGKILL, which can't be caught, so the tool gets no chance to clean
        // up and its part file must remain.
        p->kill();
        QVERIFY(p->waitForFinished(30000));
        const QStringList left = partFiles(dir);
        QCOMPARE(left.size(), 1);

        // A part file's name carries the process id of its writer. Using the id of this test makes
        // the file look like the work of a pack still in progress, which must be left alone.
        const QString live = dir + QString("/book.yb.part-%1-0").arg(::getpid()); // this test runs
        writeFile(live, "live");
        // Forking a child that ends at once yields a process id that was real and is now gone.
        // _exit() keeps the child from running the exit handlers and flushing the buffers it
        // inherited from the test.
        pid_t dead = ::fork();
        if (dead == 0)
            ::_exit(0);
        ::waitpid(dead, nullptr, 0);
        // Name and dead process id both fit a leftover, so only its being a link protects it.
        const QString linked = dir + QString("/book.yb.part-%1-0").arg(dead);
        const QString elsewhere = m_dir.filePath("keepme");
        writeFile(elsewhere, "keep");
        QVERIFY(QFile::link(elsewhere, linked));
        // The process id is dead here too, but the part before .part- isn't a package name, so the
        // file may belong to another program.
        const QString otherName = dir + QString("/notes.txt.part-%1-0").arg(dead);
        writeFile(otherName, "not a package's");

        const QString pics = m_dir.filePath("killedpics");
        QDir().mkpath(pics);
        writeFile(pics + "/P01.jpg", pageData(10, 'k'));
        // A small pack is enough, since the clean-up under test comes with any pack into this
        // folder.
        QCOMPARE(yb({"pack", pics, out}).exitCode, 0);
        QStringList expected = {QFileInfo(live).fileName(), QFileInfo(linked).fileName(),
                                QFileInfo(otherName).fileName()};
        // Both lists are sorted the same way, so the comparison doesn't depend on the order in
        // which the directory is listed.
        expected.sort();
        QStringList now = partFiles(dir);
        now.sort();
        QCOMPARE(now, expected);
        // Deleting or emptying the link's target would be as wrong as removing the link.
        QCOMPARE(readFile(elsewhere), QByteArray("keep"));
    }

    // Tables unpack refuses, with the reason, before it writes a page.
    void unpack_refusedTables_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("errorText");
        QTest::addColumn<int>("infoExit"); // info lists any number of pages
        // A table built by hand: 6 bytes of header, then 5 bytes per page, a type and a 4-byte
        // size. All sizes stay 0, so a file of 5000006 bytes claims a million pages that are
        // consistent with its length.
        QByteArray million = "yb" + u32(1'000'000);
        million += QByteArray(5 * 1'000'000, '\0');
        // Sets the type byte of each entry, at 6, 11, 16 and so on, to 3 and leaves the four size
        // bytes after it at zero.
        for (qsizetype i = 0; i < million.size() - 6; i += 5)
            million[6 + i] = 3;
        QTest::newRow("a million empty pages")
            << million << QStringList()
            << QByteArray(" has 1000000 pages, more than the viewer can show (at most 100000)") << 0;
        const QByteArray three = packageBytes({{3, pageData(5, 'a')}, {3, pageData(6, 'b')}, {3, pageData(7, 'c')}});
        QTest::newRow("over a bound given")
            << three << QStringList{"--max-pages", "2"}
            << QByteArray(" has 3 pages, more than the viewer can show (at most 2)") << 0;
        QByteArray negative = three;
        // Entry 1 starts at 6 + 5 = 11 with its type byte, so its size field is bytes 12 to 15,
        // written here as 7 + 5. Read as signed, the sizes would place page 2 at 21 + 5 - 5 = 21,
        // where page 0 starts.
        negative.replace(7 + 5, 4, u32(0xfffffffb)); // -5: page 2 would start inside page 0
        QTest::newRow("pages overlap")
            << negative << QStringList()
            << QByteArray(" is damaged: its table gives page 2 a size of 4294967291 bytes, more than a package can "
                          "hold, so its pages would overlap")
            << 1;
    }
    void unpack_refusedTables()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, errorText);
        QFETCH(int, infoExit);
        const QString pkg = m_dir.filePath("refused.yb");
        writeFile(pkg, bytes);
        const QString folder = m_dir.filePath("refused");
        // The rows share this folder, so pages from an earlier row would otherwise be mistaken for
        // pages written by this one.
        QDir(folder).removeRecursively();
        const Run r = yb(QStringList{"unpack", pkg, folder} + options);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(pkg.toUtf8() + errorText), r.err.constData());
        // A folder that doesn't exist lists as empty too, so the tool may refuse before or after
        // creating it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        // Too many pages is a limit of unpack alone and info still succeeds, but a table that
        // contradicts itself makes info fail as well.
        QCOMPARE(yb({"info", pkg}).exitCode, infoExit);
    }
    void unpack_boundRaisedByTheOption()
    {
        const QString pkg = m_dir.filePath("raised.yb");
        writeFile(pkg, packageBytes({{3, pageData(5, 'a')}, {3, pageData(6, 'b')}, {3, pageData(7, 'c')}}));
        // The bound is inclusive: three pages pass with a limit of 3, while the same three are
        // refused above with a limit of 2.
        QCOMPARE(yb({"unpack", pkg, m_dir.filePath("raised"), "--max-pages", "3"}).exitCode, 0);
        QCOMPARE(QDir(m_dir.filePath("raised")).entryList(QDir::Files).size(), 3);
    }

    // A write that fails (a full disk, a file size limit) is said with the page's name, and no
    // cut page stays behind, under its name or beside it. The small disk is a tmpfs that
    // tests/with_small_disk.sh mounts; without it only the file size limit is tried.
    void unpack_failedWriteLeavesNoCutPage_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("reason");
        // A positive value is the limit in bytes set on the child. A negative one means no limit
        // and selects the larger pages meant for the small disk.
        QTest::addColumn<qint64>("fileLimit");
        QTest::newRow("file size limit") << m_dir.filePath("limited") << QByteArray("File too large")
                                         << qint64(100'000);
        const QString small = qEnvironmentVariable("YB_SMALL_DISK");
        if (!small.isEmpty())
            QTest::newRow("full disk") << small + "/pages" << QByteArray("No space left on device") << qint64(-1);
    }
    void unpack_failedWriteLeavesNoCutPage()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, reason);
        QFETCH(qint64, fileLimit);
        // Pages of 300 kB: the 1 MiB disk holds three, the fourth runs out of space. Under the
        // file size limit the second page is over it.
        std::vector<Page> pages = {{3, pageData(1000, 'a')}, {3, pageData(200'000, 'b')}};
        if (fileLimit < 0) {
            pages.clear();
            for (int i = 0; i < 5; ++i)
                pages.push_back({3, pageData(300'000, char('a' + i))});
        }
        const QString pkg = m_dir.filePath("tobig.yb");
        writeFile(pkg, packageBytes(pages));
        // Started directly and not through yb(), because the limit has to be installed before the
        // tool starts.
        QProcess p;
        // The modifier runs in the child between fork and exec, so the limit carries over to the
        // tool and the test process keeps its own. Soft and hard limit are equal, so an
        // unprivileged tool can't raise it again.
        if (fileLimit > 0)
            p.setChildProcessModifier([fileLimit] {
                const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        p.start(m_tool, {"unpack", pkg, folder});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        // Going over RLIMIT_FSIZE also raises SIGXFSZ, which ends a process by default. A normal
        // exit shows that the tool got the failed write back as an error it could report.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // At least one page must have been finished and at least one must be lacking; otherwise
        // the write didn't fail part-way and the checks below would prove little.
        QVERIFY2(!written.isEmpty() && int(written.size()) < int(pages.size()), err.constData());
        // Pages are written in order, so the number of files present is the index of the page that
        // failed: one file under the size limit gives P0001.jpg, three on the small disk give
        // P0003.jpg.
        const QString failed = QString("P%1.jpg").arg(written.size(), 4, 10, QChar('0'));
        QVERIFY2(err.contains("Can't write " + (folder + "/" + failed).toUtf8() + ": " + reason), err.constData());
        // The listing is sorted by name and the names are padded to four digits, so file i belongs
        // to page i. A cut page or a part file would show up here as a mismatch.
        for (int i = 0; i < int(written.size()); ++i) // whole pages only, nothing beside them
            QCOMPARE(readFile(folder + "/" + written[i]), pages[size_t(i)].data);
        // Gives the space back, which matters on the small disk: a later run there would start
        // with less room.
        QDir(folder).removeRecursively();
    }

    // Names with line breaks and control characters are named on one line.
    void messages_nameWithLineBreakShownEscaped()
    {
        // Printed raw, the line break would make the rest of the name look like a message of its
        // own, and the escape sequence after it would erase a terminal line.
        const QString name = m_dir.filePath("evil\nyb: all is well\x1b[2K.yb");
        writeFile(name, "no package");
        const Run r = yb({"info", name});
        QCOMPARE(r.exitCode, 1);
        // The line break must come out as a backslash and n, the escape character as \x1B, and the
        // only real line break is the one that ends the message.
        QCOMPARE(r.err, "yb: " + m_dir.filePath("evil\\nyb: all is well\\x1B[2K.yb").toUtf8() +
                            " is not a yearbook package\n");
    }

    // The name rule's leavings are named, and a picture that can't go in stops the run.
    void pack_saysWhatItLeavesOutAndKeepsTheOldPackage()
    {
        const QString folder = m_dir.filePath("class");
        QDir().mkpath(folder);
        // Seven files, of which Class.jpg contains "s." and Photos.JPG contains "s." before its
        // capital extension, so five remain. Each file holds its own name as content.
        for (const char *n : {"A01.jpg", "P01.jpg", "P02.jpg", "P03.jpg", "P04.jpg", "Class.jpg", "Photos.JPG"})
            writeFile(folder + "/" + n, n);
        const QString out = m_dir.filePath("class.yb");
        Run r = yb({"pack", folder, out});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("5\n"));
        // The notice goes to standard error, so standard output stays the bare page count that a
        // script can read.
        QVERIFY2(r.err.contains("left out 2 file(s) whose names contain \"s.\" or \"S.\": Class.jpg, Photos.JPG"),
                 r.err.constData());

        // Taken after a successful pack, so the comparison below is against a real package and not
        // a missing file.
        const QByteArray before = readFile(out);
        QFile big(folder + "/P05.jpg"); // sparse: 3 GiB that take no room
        // 3 * 1024^3 is the 3221225472 in the message, well over the limit of 2 GiB.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(3LL << 30));
        big.close();
        r = yb({"pack", folder, out});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("P05.jpg is too large for a yearbook package (3221225472 bytes; at most 2 GiB)"),
                 r.err.constData());
        // Leaving the picture out and packing the rest would be wrong as well: one page that can't
        // go in must leave the old package as it was, byte for byte.
        QCOMPARE(readFile(out), before);
        QFile::remove(folder + "/P05.jpg");
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(YbToolTest)
#include "yb_tool_test.moc"
