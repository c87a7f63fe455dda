// The static catalogue's entry file: what publish writes reads back, and anything else is refused
// with its reason.
#include "online/Catalogue.h"
#include "online/CatalogueHttp.h"

#include <QtTest>

// Checks formatEntry and parseEntry against each other, then feeds parseEntry damaged text. Each
// slot ending in _data fills the table for the slot of the same name, which runs once per row. A
// refusal must also give the expected reason, so a row can't pass because some other check
// happened to fail first.
class CatalogueEntryTest : public QObject
{
    Q_OBJECT

private slots:
    // With a version and the first page's number the entry is of format 3; with a version only of
    // format 2, without one (as older publishers wrote them) of format 1.
    void writtenEntry_readsBack_data()
    {
        QTest::addColumn<QString>("version");
        // Optional, because a negative first page such as -1 is a valid number and can't stand for
        // "none".
        QTest::addColumn<std::optional<int>>("firstPage");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("front matter") << "0123456789abcdef" << std::optional(-1) << QByteArray("yb-catalogue 3\n");
        QTest::newRow("lowest first page") << "0123456789abcdef" << std::optional(catalogue::MinFirstPageNumber)
                                           << QByteArray("yb-catalogue 3\n");
        QTest::newRow("versioned") << "0123456789abcdef" << std::optional<int>() << QByteArray("yb-catalogue 2\n");
        QTest::newRow("without a version") << QString() << std::optional<int>() << QByteArray("yb-catalogue 1\n");
    }

    void writtenEntry_readsBack()
    {
        QFETCH(QString, version);
        QFETCH(std::optional<int>, firstPage);
        QFETCH(QByteArray, head);
        catalogue::Entry e;
        e.id = -7;
        // Spaces, an en dash and an umlaut: the value must survive as UTF-8 and run to the end of
        // its line, not to the first space.
        e.bookdir = QString::fromUtf8("Klasse 2026 – Müller");
        e.pagecounts = 3;
        e.version = version;
        e.firstPage = firstPage;
        e.pics = QStringList{"p00001", "p00002", "p00003"};
        catalogue::Entry back;
        QString why;
        const QByteArray bytes = catalogue::formatEntry(e);
        // The header is checked on the bytes themselves, since the parsed entry is not compared by
        // format number and a wrong one could go unnoticed.
        QVERIFY(bytes.startsWith(head));
        QVERIFY2(catalogue::parseEntry(bytes, -7, back, &why), qPrintable(why));
        QCOMPARE(back.id, -7);
        QCOMPARE(back.bookdir, e.bookdir);
        QCOMPARE(back.pagecounts, 3);
        QCOMPARE(back.version, version);
        QCOMPARE(back.firstPage, firstPage);
        QCOMPARE(back.pics, e.pics);
    }

    void hostileEntry_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "yb-catalogue 1\nid 19\nbookdir b\npagecounts 2\n";
        QTest::newRow("empty") << QByteArray() << "cut short";
        // Two pics are promised and two are begun, but the last line has no newline, so it counts
        // as cut off, not as a picture named "p".
        QTest::newRow("cut in a line") << head + "pic p1\npic p"
                                       << "cut short";
        QTest::newRow("header only") << QByteArray("yb-catalogue 1\nid 19\n") << "cut short";
        QTest::newRow("not an entry") << QByteArray("<html>\n") << "not a yearbook catalogue entry";
        QTest::newRow("newer version") << QByteArray("yb-catalogue 4\nid 19\nbookdir b\npagecounts 0\n")
                                       << "format version 4";
        const QByteArray head3 = "yb-catalogue 3\nid 19\nbookdir b\npagecounts 2\nversion abc\n";
        QTest::newRow("first page missing") << head3 + "pic p1\n"
                                            << "line 6";
        QTest::newRow("first page not a number") << head3 + "firstpage one\n"
                                                  << "line 6";
        QTest::newRow("first page with a sign") << head3 + "firstpage +1\n"
                                                << "line 6";
        // Built from the constant, so the row stays exactly one past the limit when the limit
        // changes.
        QTest::newRow("first page beyond the bound")
            << head3 + "firstpage " + QByteArray::number(catalogue::MaxFirstPageNumber + 1) + "\n"
            << "line 6";
        // Too large for a 32-bit int: it must be refused, not wrapped into some number within the
        // range.
        QTest::newRow("first page overflowing") << head3 + "firstpage -99999999999\n"
                                                << "line 6";
        QTest::newRow("first page cut short") << head3 << "cut short";
        const QByteArray head2 = "yb-catalogue 2\nid 19\nbookdir b\npagecounts 2\n";
        QTest::newRow("version missing") << head2 + "pic p1\n"
                                         << "line 5";
        QTest::newRow("version climbing") << head2 + "version ../x\n"
                                          << "line 5";
        QTest::newRow("version upper case") << head2 + "version ABC\n"
                                            << "line 5";
        // The letter a is allowed, as "version abc" in head3 relies on, so only the length can be
        // the cause.
        QTest::newRow("version overlong") << head2 + "version " + QByteArray(catalogue::MaxVersionChars + 1, 'a') + "\n"
                                          << "line 5";
        QTest::newRow("version cut short") << head2 << "cut short";
        // A well-formed entry, refused only because the caller asks for book 19.
        QTest::newRow("another book") << QByteArray("yb-catalogue 1\nid 20\nbookdir b\npagecounts 0\n")
                                      << "entry of yearbook 20";
        // The number doesn't fit a 32-bit int, so the reason names the line, not another
        // yearbook's id.
        QTest::newRow("id out of range") << QByteArray("yb-catalogue 1\nid 99999999999\nbookdir b\npagecounts 0\n")
                                         << "line 2";
        QTest::newRow("lines swapped") << QByteArray("yb-catalogue 1\nid 19\npagecounts 2\nbookdir b\n") << "line 3";
        QTest::newRow("empty folder") << QByteArray("yb-catalogue 1\nid 19\nbookdir \npagecounts 0\n") << "line 3";
        // An escape sequence that clears a terminal, which a name could otherwise carry into
        // printed output.
        QTest::newRow("control character") << head + "pic p\x1b[2J\n"
                                           << "line 5";
        // Lines end in a bare newline, so the carriage return would become part of the picture's
        // name.
        QTest::newRow("carriage return") << head + "pic p1\r\n"
                                         << "line 5";
        // The byte 0xFF never occurs in UTF-8.
        QTest::newRow("bad UTF-8") << head + "pic p\xff\n"
                                   << "line 5";
        QTest::newRow("unknown line") << head + "title x\n"
                                      << "line 5";
        QTest::newRow("overlong value") << head + "pic " + QByteArray(catalogue::MaxEntryValueBytes + 1, 'a') + "\n"
                                        << "line 5";
        QTest::newRow("larger than the bound") << head + QByteArray(catalogue::MaxEntryBytes, '\n') << "larger than";
    }

    void hostileEntry_refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        catalogue::Entry out;
        QString why;
        QVERIFY(!catalogue::parseEntry(bytes, 19, out, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void tooManyPages_refused()
    {
        QByteArray bytes = "yb-catalogue 1\nid 19\nbookdir b\npagecounts 1\n";
        // The <= makes one page more than the limit. The one-letter name keeps the text short, as
        // passing the byte limit would give "larger than" instead of the reason expected here.
        for (int i = 0; i <= catalogue::MaxEntryPages; ++i)
            bytes += "pic p\n";
        catalogue::Entry out;
        QString why;
        QVERIFY(!catalogue::parseEntry(bytes, 19, out, &why));
        QVERIFY2(why.contains("more than"), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(CatalogueEntryTest)
#include "catalogue_entry_test.moc"
