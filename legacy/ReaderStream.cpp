/*
 * Parses the reader's output as it arrives. feed appends each piece to a buffer, and parse walks
 * it from m_consumed, advancing only past whole items, so a line split across pieces is parsed
 * again once more bytes come; feed then drops the consumed prefix. The state goes Header, Rows,
 * Ended, or to Failed on an error line; Malformed is final, empties the buffer and makes every
 * later feed return false. A row is "r" and, per column, " -" for Null or " <length>:<bytes>",
 * then a newline.
 */
#include "legacy/ReaderStream.h"

#include "platform/Utf8.h"

namespace {

// No value of a Text or Memo column comes near this; a larger length is
// garbage, not a value to wait for.
constexpr qint64 largestValue = 1 << 20;

enum class Parse { Complete, Incomplete, Bad };

// Reads a decimal number of at most 12 digits at *at, stopping at stop.
Parse number(const QByteArray &b, qsizetype *at, char stop, qint64 *value)
{
    // Incomplete when the digits reach the buffer's end, since more may follow; Bad for no digits,
    // more than 12 (which keeps v within qint64) or a byte other than stop after them. Example:
    // "12:ab" from 0 with stop ':' gives 12 and moves *at to 3.
    qsizetype p = *at;
    qint64 v = 0;
    int digits = 0;
    while (p < b.size() && b[p] >= '0' && b[p] <= '9') {
        if (++digits > 12)
            return Parse::Bad;
        v = v * 10 + (b[p] - '0');
        ++p;
    }
    if (p == b.size())
        return Parse::Incomplete;
    if (digits == 0 || b[p] != stop)
        return Parse::Bad;
    *value = v;
    *at = p + 1;
    return Parse::Complete;
}

} // namespace

ReaderStream::ReaderStream(int columns)
    : m_columns(columns)
{
}

bool ReaderStream::malformed(const char *problem)
{
    // Clearing the buffer means nothing more is parsed; the result is always false so callers can
    // return it directly.
    m_state = State::Malformed;
    m_problem = QString::fromLatin1(problem);
    m_buffer.clear();
    m_consumed = 0;
    return false;
}

bool ReaderStream::feed(const QByteArray &bytes, const std::function<bool(const ReaderRow &)> &onRow)
{
    if (m_state == State::Malformed)
        return false;
    // An empty piece is accepted in every state but Malformed, even after the end.
    if (bytes.isEmpty())
        return true;
    if (m_state == State::Ended || m_state == State::Failed)
        return malformed("output after the last line");
    m_buffer.append(bytes);
    const bool ok = parse(onRow);
    // Drop what was read; what is left is the start of an incomplete line.
    if (m_state != State::Malformed && m_consumed > 0) {
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
    return ok;
}

bool ReaderStream::parse(const std::function<bool(const ReaderRow &)> &onRow)
{
    // One row object is reused for every row, keeping its capacity.
    ReaderRow row;
    row.reserve(m_columns);
    while (m_consumed < m_buffer.size()) {
        if (m_state == State::Ended || m_state == State::Failed)
            return malformed("output after the last line");
        const char first = m_buffer[m_consumed];
        // A line beginning with 'r' is a row only in Rows; in Header the "rows " line also starts
        // with 'r' and must go to the text path below.
        if (first == 'r' && m_state == State::Rows) {
            qsizetype at = m_consumed;
            row.clear();
            // The lambda works on its own position p and sets at only when the row is whole; on
            // Incomplete m_consumed stays at the row's start, so the whole row is parsed again
            // with more bytes. Values point into m_buffer, which must not change before onRow
            // returns.
            const Parse parsed = [&] {
                qsizetype p = at + 1;
                for (int c = 0; c < m_columns; ++c) {
                    if (p >= m_buffer.size())
                        return Parse::Incomplete;
                    if (m_buffer[p] != ' ')
                        return Parse::Bad;
                    if (++p >= m_buffer.size())
                        return Parse::Incomplete;
                    if (m_buffer[p] == '-') {
                        row.append(ReaderValue{{}, true});
                        ++p;
                        continue;
                    }
                    qint64 length = 0;
                    const Parse n = number(m_buffer, &p, ':', &length);
                    if (n != Parse::Complete)
                        return n;
                    // Checked before waiting for the bytes, so a huge length is refused at once
                    // instead of waiting for ever.
                    if (length > largestValue)
                        return Parse::Bad;
                    // Example with one column: "r 3:abc\n" reads length 3 with p on 'a', takes
                    // "abc", finds the newline and sets at just past it.
                    if (p + length > m_buffer.size())
                        return Parse::Incomplete;
                    const QByteArrayView text(m_buffer.constData() + p, length);
                    if (!isValidUtf8(std::string_view(text.data(), size_t(text.size()))))
                        return Parse::Bad;
                    row.append(ReaderValue{text, false});
                    p += length;
                }
                if (p >= m_buffer.size())
                    return Parse::Incomplete;
                if (m_buffer[p] != '\n')
                    return Parse::Bad;
                at = p + 1;
                return Parse::Complete;
            }();
            if (parsed == Parse::Incomplete)
                return true;
            if (parsed == Parse::Bad)
                return malformed("a row that does not follow the format");
            // The row is counted and consumed before it is handed on, so a false from onRow does
            // not make it be seen again.
            ++m_rows;
            m_consumed = at;
            // Bytes after this row stay in the buffer; parsing resumes only at the next feed.
            if (!onRow(row))
                return true;
            continue;
        }

        // Any other item is one line of text.
        const qsizetype end = m_buffer.indexOf('\n', m_consumed);
        // With no newline yet, up to 4096 pending bytes are waited on; more than that is taken as
        // a line that will not end.
        if (end < 0) {
            if (m_buffer.size() - m_consumed > 4096)
                return malformed("a line that does not end");
            return true;
        }
        const QByteArray line = m_buffer.mid(m_consumed, end - m_consumed);
        m_consumed = end + 1;

        // An error line is taken in any state, Header and Rows included, as "error <kind>
        // <detail>"; after it, any further item is malformed.
        if (line.startsWith("error ")) {
            const QByteArray rest = line.mid(6);
            const qsizetype space = rest.indexOf(' ');
            m_errorKind = QString::fromUtf8(space < 0 ? rest : rest.left(space));
            m_errorDetail = space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
            m_state = State::Failed;
            continue;
        }
        if (m_state == State::Header) {
            // The three header lines must come in this order: the first exactly, the second with
            // our column count, the third with a row count.
            static const QByteArray expected[] = {"tolu-legacy-reader 1", "columns ", "rows "};
            const QByteArray &prefix = expected[m_headerLine];
            if (!line.startsWith(prefix))
                return malformed("an unknown header");
            if (m_headerLine == 1 && line.mid(prefix.size()) != QByteArray::number(m_columns))
                return malformed("a different number of columns");
            if (m_headerLine == 0 && line != prefix)
                return malformed("an unknown header");
            if (m_headerLine == 2) {
                bool ok = false;
                m_declared = line.mid(prefix.size()).toLongLong(&ok);
                if (!ok || m_declared < 0)
                    return malformed("an unknown row count");
                m_state = State::Rows;
            }
            ++m_headerLine;
            continue;
        }
        // Reached only in Rows, since Header lines are handled above; the count must equal the
        // rows parsed, e.g. "end 0" for an empty table.
        if (line.startsWith("end ")) {
            bool ok = false;
            const qint64 count = line.mid(4).toLongLong(&ok);
            if (!ok || count != m_rows)
                return malformed("an end line that does not match the rows");
            m_state = State::Ended;
            continue;
        }
        // An unknown line in Rows is refused even when it comes before any row.
        return malformed("a line that does not follow the format");
    }
    return true;
}
