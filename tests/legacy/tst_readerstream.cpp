// The converter's reading of tolu-legacy-reader's output: every row as
// printed, in pieces of any size, and anything off the format caught.

#include "legacy/ReaderStream.h"
#include "platform/Utf8.h"

#include <QTest>

// Lets State serve as a column type of the test data.
Q_DECLARE_METATYPE(ReaderStream::State)

namespace {

// A header for two columns declaring three rows; every stream below is made for two columns.
const QByteArray header2 = "tolu-legacy-reader 1\ncolumns 2\nrows 3\n";

// A row as text: Null, or the value in quotes.
QString show(const ReaderRow &row)
{
    // Values are joined by ',' here; the test joins rows by '|'.
    QStringList values;
    for (const ReaderValue &value : row)
        values.append(value.null ? QStringLiteral("Null")
                                 : QLatin1Char('"') + QString::fromUtf8(value.text) + QLatin1Char('"'));
    return values.join(QLatin1Char(','));
}

} // namespace

class TestReaderStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheOutputInPiecesOfAnySize_data();
    void readsTheOutputInPiecesOfAnySize();
    void stopsWhenTheCallerGivesUp();
    void tellsWellFormedUtf8_data();
    void tellsWellFormedUtf8();
};

void TestReaderStream::readsTheOutputInPiecesOfAnySize_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<ReaderStream::State>("state");
    QTest::addColumn<QString>("rows"); // as show() prints them
    QTest::addColumn<QString>("error"); // kind and detail of an error line

    using S = ReaderStream::State;
    const QString none;
    // "r - 0:" is a Null followed by an empty text.
    QTest::newRow("rows and the end")
        << header2 + "r 1:1 4:Tolu\nr 1:2 6:\xe5\xb0\x8f\xe6\x98\x8e\nr - 0:\nend 3\n"
        << S::Ended << QStringLiteral(u"\"1\",\"Tolu\"|\"2\",\"小明\"|Null,\"\"") << none;
    // "2:\n-" is a line break and a dash, "1:-" is the text "-" and not a Null, and "2:9:" looks
    // like a length yet is a value, so values must be taken by their length alone.
    QTest::newRow("values holding blanks, line breaks and dashes")
        << header2 + "r 3:a b 2:\n-\nr 1:- 1:r\nr 2:9: 0:\nend 3\n"
        << S::Ended << QStringLiteral("\"a b\",\"\n-\"|\"-\",\"r\"|\"9:\",\"\"") << none;
    QTest::newRow("an empty table") << QByteArray("tolu-legacy-reader 1\ncolumns 2\nrows 0\nend 0\n")
                                    << S::Ended << QString() << none;
    // Output that stops inside a row leaves the state at Rows with only the complete row
    // delivered.
    QTest::newRow("cut off before the end")
        << header2 + "r 1:1 1:2\nr 1:3" << S::Rows << QStringLiteral("\"1\",\"2\"") << none;
    // An error line after rows gives Failed; its words after "error" split into the kind "damaged"
    // and the detail "row".
    QTest::newRow("an error after some rows")
        << header2 + "r 1:1 1:2\nerror damaged row\n"
        << S::Failed << QStringLiteral("\"1\",\"2\"") << QStringLiteral("damaged row");
    QTest::newRow("an error instead of the header")
        << QByteArray("error table hm\n") << S::Failed << QString() << QStringLiteral("table hm");

    // Each of these must end Malformed at every piece size; the overlong length and the unended
    // line are caught without waiting for more bytes.
    const QByteArray bad[][2] = {
        {"another program's output", "hello\n"},
        {"another version of the format", "tolu-legacy-reader 2\ncolumns 2\nrows 1\n"},
        {"another number of columns", "tolu-legacy-reader 1\ncolumns 3\nrows 1\n"},
        {"no row count", "tolu-legacy-reader 1\ncolumns 2\nrows many\n"},
        {"a row before the counts", "r 1:1 1:2\n"},
        {"a missing value", header2 + "r 1:1\n"},
        {"a value too many", header2 + "r 1:1 1:2 1:3\n"},
        {"a value shorter than its length", header2 + "r 1:1 5:ab\nend 1\n"},
        {"no blank before a value", header2 + "r1:1 1:2\n"},
        {"a length that is no number", header2 + "r x:1 1:2\n"},
        {"a length beyond any value", header2 + "r 99999999:1 1:2\n"},
        {"text that is not UTF-8", header2 + "r 2:\xff\xfe 1:2\n"},
        {"an end that does not match the rows", header2 + "r 1:1 1:2\nend 2\n"},
        {"output after the end", header2 + "end 0\nr 1:1 1:2\n"},
        {"an unknown line among the rows", header2 + "row 1\n"},
        {"a line that never ends", "tolu-legacy-reader 1" + QByteArray(5000, ' ')},
    };
    for (const auto &[name, output] : bad)
        QTest::newRow(name.constData()) << output << S::Malformed << QString() << none;
}

void TestReaderStream::readsTheOutputInPiecesOfAnySize()
{
    QFETCH(QByteArray, output);
    QFETCH(ReaderStream::State, state);
    QFETCH(QString, rows);
    QFETCH(QString, error);

    // Each output is fed whole, one byte at a time, and in 7-byte pieces; all three must agree, so
    // nothing may depend on where a piece ends.
    for (const qsizetype piece : {output.size(), qsizetype(1), qsizetype(7)}) {
        ReaderStream stream(2);
        QStringList seen;
        bool fed = true;
        // Feeding stops at the first false from feed.
        for (qsizetype at = 0; at < output.size() && fed; at += piece) {
            // The callback returns true to take every row.
            fed = stream.feed(output.mid(at, piece), [&](const ReaderRow &row) {
                seen.append(show(row));
                return true;
            });
        }
        const QString context = QStringLiteral("in pieces of %1").arg(piece);
        QVERIFY2(stream.state() == state, qPrintable(context));
        // feed returns false exactly when the stream has become Malformed.
        QCOMPARE(fed, state != ReaderStream::State::Malformed);
        // For malformed output only a non-empty problem text is required; rows delivered before it
        // are not checked.
        if (state == ReaderStream::State::Malformed) {
            QVERIFY2(!stream.problem().isEmpty(), qPrintable(context));
            continue;
        }
        QCOMPARE(seen.join(QLatin1Char('|')), rows);
        // rowsSeen must count every row handed to the callback.
        QCOMPARE(stream.rowsSeen(), seen.size());
        if (!error.isEmpty())
            QCOMPARE(stream.errorKind() + QLatin1Char(' ') + stream.errorDetail(), error);
    }
}

// A callback returning false stops delivery: of two rows only one is taken, yet feed still returns
// true because the output is well formed.
void TestReaderStream::stopsWhenTheCallerGivesUp()
{
    ReaderStream stream(2);
    int taken = 0;
    QVERIFY(stream.feed(header2 + "r 1:1 1:2\nr 1:3 1:4\n", [&](const ReaderRow &) {
        ++taken;
        return false;
    }));
    QCOMPARE(taken, 1);
}

void TestReaderStream::tellsWellFormedUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("Tolu 100") << true;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xc2\xa3 \xe7\xa7\xaf \xf0\x9f\x98\x80") << true;
    QTest::newRow("the last code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("a lone continuation byte") << QByteArray("\x80") << false;
    QTest::newRow("a sequence cut short") << QByteArray("\xe7\xa7") << false;
    QTest::newRow("an overlong form") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("an overlong three-byte form") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("GBK bytes") << QByteArray("\xbb\xfd\xb7\xd6") << false;
}

void TestReaderStream::tellsWellFormedUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    // isValidUtf8 takes a std::string_view, so the bytes go with their size and need no
    // terminator.
    QCOMPARE(isValidUtf8(std::string_view(bytes.constData(), size_t(bytes.size()))), valid);
}

QTEST_GUILESS_MAIN(TestReaderStream)
#include "tst_readerstream.moc"
