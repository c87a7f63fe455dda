/*
 * Checks the mail message writer at three levels: the fixed header, attachment and trailer texts
 * byte by byte, the cleaning and base64 helpers on their own, and whole messages written to disk.
 * The written files are read back as raw bytes and, for content, by Python's email package, so
 * python3 must be on the path or those tests fail. The tests share one temporary folder, and those
 * that run once per data row reuse their file names, removing the old message before writing the
 * next.
 */
#include "PackageFixture.h"
#include "output/MailMessage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace fixture;

class MailMessageTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with everything in it, so files from one
    // test are still there for the next; a new test needs names of its own or has to remove the
    // old file.
    QTemporaryDir m_dir;

private slots:
    void layout_fixedRowsExactly()
    {
        const QByteArray header = QByteArray::fromStdString(yb::mailHeader());
        // The text part has no body: its headers end with the empty line, and the line breaks
        // before the next boundary come from the attachment header or the trailer.
        QCOMPARE(header, QByteArray("Subject: \r\n"
                                    "MIME-Version: 1.0\r\n"
                                    "Content-Type: multipart/mixed;\r\n"
                                    "\tboundary=_NextPart_001_\r\n"
                                    "X-Unsent: 1\r\n"
                                    "\r\n"
                                    "\r\n"
                                    "--_NextPart_001_\r\n"
                                    "Content-Type: text/plain;\r\n"
                                    "\tcharset=UTF-8\r\n"
                                    "Content-Transfer-Encoding: 8bit\r\n"
                                    "\r\n"));
        QCOMPARE(header.size(), 201);
        // The second field ends up after name= and the third after filename=; the first, the path
        // on disk, must not appear in the message.
        const QByteArray part = QByteArray::fromStdString(
            yb::mailAttachmentHeader({"/x/Yearbook1.jpg", "c:Yearbook1.jpg", "Yearbook1.jpg"}));
        QCOMPARE(part, QByteArray("\r\n\r\n--_NextPart_001_\r\n"
                                  "Content-Type: image/jpeg;\r\n"
                                  "\tname=c:Yearbook1.jpg\r\n"
                                  "Content-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment;\r\n"
                                  "\tfilename=Yearbook1.jpg\r\n"
                                  "\r\n"));
        QCOMPARE(part.size(), 168);
        QCOMPARE(QByteArray::fromStdString(yb::mailTrailer()), QByteArray("\r\n--_NextPart_001_--\r\n"));
    }

    // The subject reaches a mail program as it was given: any script, any length. Controls never do:
    // a line break in the subject or an attachment's name never starts a header of its own, and
    // escapes or direction overrides are gone.
    void subject_decodesBackWhole_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");     // the subject as it is written
        QTest::addColumn<QString>("writtenName"); // the attachment's name as it is written
        QTest::addColumn<bool>("encoded");
        const QString page = "page-14.jpg";
        // The last column says whether the subject has to be written as encoded words, which is
        // the case when something outside ASCII is left after cleaning.
        QTest::newRow("plain") << "Yearbook - pages 14 and 15" << page << "Yearbook - pages 14 and 15" << page << false;
        QTest::newRow("dash") << "Yearbook \u2013 pages 14 and 15" << page << "Yearbook \u2013 pages 14 and 15" << page
                              << true;
        // Each repeat is 21 bytes of UTF-8 with characters of one, two, three and four bytes, so
        // the whole is 12 * 21 + 16 = 268 bytes. That needs several encoded words, and a split
        // made by counting bytes alone could fall inside a character.
        const QString long_ = QString("Jahrbuch \u00fc\u00df\u2013\U0001F4D6 ").repeated(12) + "Seiten 14 und 15";
        QTest::newRow("long, words split between characters") << long_ << page << long_ << page << true;
        // Carriage return and line feed each become a space, hence the two spaces in the expected
        // texts.
        QTest::newRow("line breaks") << "Book\r\nBcc: someone@example.org"
                                     << "p\r\nBcc: a@example.org"
                                     << "Book  Bcc: someone@example.org"
                                     << "p  Bcc: a@example.org" << false;
        // U+0085 is a line break too and turns into a space; the escape, bell, DEL and U+009B
        // vanish. Only ASCII remains, so no encoding is expected.
        QTest::newRow("escape, DEL, C1") << "Book\x1b]0;title\x07\x7f\u0085\u009b2J"
                                         << "c\x1b[2J.jpg"
                                         << "Book]0;title 2J"
                                         << "c[2J.jpg" << false;
        QTest::newRow("line and paragraph separators")
            << "Book\u2028Bcc:\u2029x@example.org" << page << "Book Bcc: x@example.org" << page << false;
        // Direction controls are dropped without a space in their place; the spaces in the
        // expected text were in the subject already.
        QTest::newRow("direction controls")
            << "Book \u202egpj.exe\u202c \u2066x\u2069\u200e\u200f\u061c" << page << "Book gpj.exe x" << page << false;
    }
    void subject_decodesBackWhole()
    {
        QFETCH(QString, subject);
        QFETCH(QString, name);
        QFETCH(QString, written);
        QFETCH(QString, writtenName);
        QFETCH(bool, encoded);
        // The cleaning is checked alone first, so a failure here is told apart from one in the
        // encoding or folding below.
        QCOMPARE(QString::fromStdString(yb::withoutControls(subject.toStdString())), written);
        const QString message = m_dir.filePath("subject.eml");
        // Every row writes the same name; without the removal, a message left by the row before
        // could be in the way or be read in its place.
        QFile::remove(message);
        const QString page = m_dir.filePath("page.jpg");
        writeFile(page, "page");
        QCOMPARE(yb::writeMailMessage(message.toStdString(), subject.toStdString(),
                                      {{page.toStdString(), ("c:" + name).toStdString(), name.toStdString()}})
                     .result,
                 yb::MailWriteResult::Written);
        const QByteArray bytes = readFile(message);
        // Cuts the message just before MIME-Version, the header after the subject, which leaves
        // the subject with all its folded lines.
        const QByteArray header = bytes.left(bytes.indexOf("\r\nMIME-Version"));
        QCOMPARE(header.contains("=?UTF-8?B?"), encoded);
        // Splitting at the line feed leaves the carriage return on each line but the last, so the
        // 78 includes that byte.
        for (const QByteArray &line : header.split('\n'))
            QVERIFY(line.size() <= 78);
        // Prints the decoded subject and the first attachment's file name, a line each; payload 0
        // is the text part, so the attachment is payload 1. Writing bytes to the buffer keeps the
        // output UTF-8 in any locale. A failed assert ends Python with a nonzero exit code.
        const char *script = R"(
import email, email.header, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))
for part in msg.walk():
    assert part['Bcc'] is None and part['X-Unsent'] in (None, '1')
sys.stdout.buffer.write(str(email.header.make_header(email.header.decode_header(msg['Subject']))).encode())
sys.stdout.buffer.write(b'\n' + msg.get_payload()[1].get_filename().encode() + b'\n')
)";
        QProcess py;
        py.start("python3", {"-c", script, message});
        QVERIFY(py.waitForFinished(20000));
        QCOMPARE(py.exitCode(), 0);
        const QList<QByteArray> lines = py.readAllStandardOutput().split('\n');
        QCOMPARE(QString::fromUtf8(lines.value(0)), written);
        // The file name comes back cut to 20 characters: the one in the line break row has 21 once
        // cleaned and loses its last letter.
        QCOMPARE(QString::fromUtf8(lines.value(1)), writtenName.left(20));
    }

    // Text that is no UTF-8 leaves nothing half a character long behind.
    void withoutControls_dropsBrokenSequences_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("kept");
        // The z after the broken bytes shows that reading resumes at the next good character; as
        // it is no hex digit, it also ends the escape before it.
        QTest::newRow("stray continuation") << QByteArray("a\x80z") << QByteArray("az");
        QTest::newRow("cut off at the end") << QByteArray("a\xe2\x80") << QByteArray("a");
        // C0 8A would decode to U+000A, so a lenient decoder would let a line break through here.
        QTest::newRow("overlong line feed") << QByteArray("a\xc0\x8az") << QByteArray("az");
        QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80z") << QByteArray("az");
        // F4 90 80 80 would be U+110000, the first value past the end of Unicode.
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xf4\x90\x80\x80z") << QByteArray("az");
        QTest::newRow("four bytes kept") << QByteArray("\xf0\x9f\x93\x96") << QByteArray("\xf0\x9f\x93\x96");
    }
    void withoutControls_dropsBrokenSequences()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, kept);
        QCOMPARE(QByteArray::fromStdString(yb::withoutControls(given.toStdString())), kept);
    }

    void base64_linesOf76()
    {
        // 57 bytes fill one line exactly (57 / 3 * 4 = 76), 56 fill it with padding, and 58 spill
        // four characters onto a second line. Sizes 1 to 3 cover each form of padding.
        for (int size : {0, 1, 2, 3, 56, 57, 58, 1024, 2048, 5000}) {
            const QByteArray data = pageData(size, char(size));
            const QByteArray lines = QByteArray::fromStdString(yb::base64Lines(data.toStdString()));
            // The replacement works in place, so it is done on a copy; the lines are still needed
            // for the length check, where 77 is 76 characters and the carriage return.
            QCOMPARE(QByteArray(lines).replace("\r\n", ""), data.toBase64());
            for (const QByteArray &line : lines.split('\n'))
                QVERIFY(line.size() <= 77);
        }
    }

    // The message for attachments of 0, 1024 and 2048 bytes, read back by Python's email package.
    void message_decodesToThePageBytes_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("two pages") << 3000 << 4001;
        QTest::newRow("exactly 1024 and 2048") << 1024 << 2048;
        QTest::newRow("empty first page") << 0 << 10;
        // A size of -1 means there is no second attachment; the loop skips it, while a size of 0
        // still makes an empty file.
        QTest::newRow("one page") << 500 << -1;
    }
    void message_decodesToThePageBytes()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        std::vector<yb::MailAttachment> attachments;
        QList<QByteArray> expected;
        for (int i = 0; i < 2; ++i) {
            const int size = i == 0 ? first : second;
            if (size < 0)
                continue;
            const QString name = QString("Yearbook%1.jpg").arg(i + 1);
            const QString path = m_dir.filePath(name);
            expected << pageData(size, char('a' + i));
            writeFile(path, expected.last());
            attachments.push_back({path.toStdString(), "c:" + name.toStdString(), name.toStdString()});
        }
        const QString message = m_dir.filePath("~ybSend.eml");
        QFile::remove(message);
        const auto outcome = yb::writeMailMessage(message.toStdString(), "", attachments);
        QCOMPARE(outcome.result, yb::MailWriteResult::Written);

        const QByteArray bytes = readFile(message);
        // The size must be exactly the sum of the pieces, which catches stray bytes that a MIME
        // parser would pass over. Header and trailer give 201 + 22 = 223, and each attachment adds
        // its 168 byte header and its base64 lines.
        qsizetype total = qsizetype(yb::mailHeader().size() + yb::mailTrailer().size());
        for (size_t i = 0; i < attachments.size(); ++i)
            total += qsizetype(yb::mailAttachmentHeader(attachments[i]).size()) +
                     QByteArray::fromStdString(yb::base64Lines(expected[qsizetype(i)].toStdString())).size();
        QCOMPARE(bytes.size(), total);
        QVERIFY(bytes.startsWith("Subject: \r\n"));
        QVERIFY(bytes.endsWith("\r\n--_NextPart_001_--\r\n"));

        // An independent MIME parser must find each attachment's exact bytes.
        const char *script = R"(
import email, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))
assert msg['X-Unsent'] == '1' and msg.is_multipart()
parts = msg.get_payload()
assert parts[0].get_content_type() == 'text/plain'
for p in parts[1:]:
    assert p.get_content_type() == 'image/jpeg'
    sys.stdout.write(p.get_filename() + ' ' + p.get_payload(decode=True).hex() + '\n')
)";
        QProcess py;
        py.start("python3", {"-c", script, message});
        QVERIFY(py.waitForFinished(20000));
        QCOMPARE(py.exitCode(), 0);
        const QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // An empty page prints its name, a space and no hex digits; value(1) then gives an
            // empty array, which equals the expected bytes.
            const QList<QByteArray> fields = lines[i].split(' ');
            QCOMPARE(fields[0], QString("Yearbook%1.jpg").arg(i + 1).toLatin1());
            QCOMPARE(QByteArray::fromHex(fields.value(1)), expected[i]);
        }
    }

    void message_unreadableAttachmentKeepsItsHeaders()
    {
        const QString message = m_dir.filePath("missing.eml");
        const std::string missing = m_dir.filePath("nope.jpg").toStdString();
        const auto outcome =
            yb::writeMailMessage(message.toStdString(), "", {{missing, "c:Yearbook1.jpg", "Yearbook1.jpg"}});
        QCOMPARE(outcome.result, yb::MailWriteResult::AttachmentUnreadable);
        QCOMPARE(outcome.unreadable, std::vector<std::string>{missing});
        // The message is still finished, just without a body for the missing file: 201 + 168 + 22
        // = 391 bytes.
        QCOMPARE(size_t(readFile(message).size()),
                 yb::mailHeader().size() +
                     yb::mailAttachmentHeader({missing, "c:Yearbook1.jpg", "Yearbook1.jpg"}).size() +
                     yb::mailTrailer().size());
        // Missing folders are not created on the way; the writer reports that it can't create the
        // file.
        QCOMPARE(yb::writeMailMessage(m_dir.filePath("no/such/folder.eml").toStdString(), "", {}).result,
                 yb::MailWriteResult::CantCreate);
    }

    // The pages are the reader's: only the reader may read the message, and a name planted where
    // it goes is never written through.
    void message_isPrivateAndNeverWrittenThroughALink()
    {
        const QString message = m_dir.filePath("private.eml");
        QCOMPARE(yb::writeMailMessage(message.toStdString(), "", {}).result, yb::MailWriteResult::Written);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(message).constData(), &st), 0);
        // The mask drops the file type bits; what is left must be read and write for the owner and
        // nothing for group or others.
        QCOMPARE(st.st_mode & 0777, 0600u);

        const QString target = m_dir.filePath("elsewhere.txt"), link = m_dir.filePath("planted.eml");
        writeFile(target, "untouched");
        QVERIFY(QFile::link(target, link));
        QCOMPARE(yb::writeMailMessage(link.toStdString(), "", {}).result, yb::MailWriteResult::CantCreate);
        // The result alone would not show whether the file behind the link had been emptied or
        // changed before the refusal.
        QCOMPARE(readFile(target), QByteArray("untouched"));
    }
};

QTEST_GUILESS_MAIN(MailMessageTest)
#include "mail_message_test.moc"
