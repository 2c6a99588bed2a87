#pragma once

// Reads what tolu-legacy-reader prints (see legacy/reader/main.cpp): the
// counts, then the rows, then the end line, or an error line. The output
// arrives in pieces of any size; feed() takes each piece as it comes and
// hands every complete row on at once, so nothing grows with the table.
//
// Anything that does not follow the format exactly (a wrong header, a row
// with too few or too many values, a length that runs past the row, text
// that is not UTF-8, an end line that does not match, bytes after the end)
// makes the stream malformed: the reader is then not to be trusted, and
// nothing it printed is used.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <functional>

// One value of a row as printed: UTF-8 text, or Null. The text points into
// the stream's buffer and is valid only while the row is being handed on.
struct ReaderValue {
    QByteArrayView text;
    bool null = false;
};
using ReaderRow = QVarLengthArray<ReaderValue, 8>;

class ReaderStream {
public:
    enum class State {
        Header, // waiting for the counts
        Rows,
        Ended, // the end line came, and it matched the rows seen
        Failed, // the reader reported an error (errorKind, errorDetail)
        Malformed,
    };

    // columns: how many values each row must have.
    explicit ReaderStream(int columns);

    // Takes the next piece of output. onRow receives each complete row;
    // returning false from it stops the stream (for example when the caller
    // gave up). Returns false once the stream is malformed.
    bool feed(const QByteArray &bytes, const std::function<bool(const ReaderRow &)> &onRow);

    State state() const { return m_state; }
    // The row count the table's definition gives (known after the header).
    qint64 declaredRows() const { return m_declared; }
    qint64 rowsSeen() const { return m_rows; }
    QString errorKind() const { return m_errorKind; }
    QString errorDetail() const { return m_errorDetail; }
    // What was wrong, in a few English words, for a malformed stream.
    QString problem() const { return m_problem; }

private:
    bool parse(const std::function<bool(const ReaderRow &)> &onRow);
    bool malformed(const char *problem);

    int m_columns;
    State m_state = State::Header;
    QByteArray m_buffer;
    qsizetype m_consumed = 0;
    int m_headerLine = 0;
    qint64 m_declared = -1;
    qint64 m_rows = 0;
    QString m_errorKind, m_errorDetail, m_problem;
};
