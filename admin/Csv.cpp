/*
 * Reads and writes the CSV used for import and export, in UTF-8 or GBK, converting through iconv.
 * The writer turns rows of UTF-8 fields into records that end in CRLF, quoting a field where
 * needed and converting non-ASCII text to GBK. The reader walks a byte view one record at a time
 * and hands back fields that point into the input or into buffers it reuses. On an error it
 * records a CsvFault with its line and column. A failed iconv_open is kept as (void*)-1 and only
 * surfaces as a failure on the first non-ASCII field.
 */
#include "admin/Csv.h"

#include "platform/Utf8.h"

#include <cerrno>
#include <iconv.h>

namespace {

iconv_t handle(void *p) { return static_cast<iconv_t>(p); }

// ASCII bytes mean the same in GBK and UTF-8, so such text skips conversion.
bool isAscii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Converts all of in with cd, strictly: false at the first byte sequence
// that cannot be converted.
bool convert(void *cd, std::string_view in, std::string *out)
{
    // The buffer reserves twice the input plus 8 bytes. For example, two Chinese characters take 4
    // bytes in GBK and become 6 in UTF-8, within the 16 reserved.
    out->resize(in.size() * 2 + 8);
    // Resets the converter's state, because one converter is reused for every field.
    iconv(handle(cd), nullptr, nullptr, nullptr, nullptr);
    char *inPtr = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    char *outPtr = out->data();
    size_t outLeft = out->size();
    // Any failure, whether an unconvertible sequence or running out of room, fails the whole
    // field.
    if (iconv(handle(cd), &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
        return false;
    // Closes any shift state (none in GBK or UTF-8).
    if (iconv(handle(cd), nullptr, nullptr, &outPtr, &outLeft) == size_t(-1))
        return false;
    out->resize(out->size() - outLeft);
    return true;
}

// Empty text is quoted so that it differs from NULL, which append writes as nothing. The reader
// turns only an unquoted empty field back into NULL.
bool needsQuotes(std::string_view text)
{
    return text.empty() || text.find_first_of(",\"\r\n") != std::string_view::npos;
}

} // namespace

// Counts every byte that is not a continuation byte (10xxxxxx), which gives the characters of
// valid UTF-8; for example 积分 is 6 bytes and 2 characters.
qint64 utf8Length(std::string_view bytes)
{
    qint64 n = 0;
    for (const char c : bytes)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

QString CsvFault::message() const
{
    // Column 0 means the fault belongs to the whole line.
    if (column > 0)
        return QStringLiteral(u"第%1行 第%2列：%3").arg(line).arg(column).arg(reason);
    return QStringLiteral(u"第%1行：%2").arg(line).arg(reason);
}

CsvWriter::CsvWriter(CsvEncoding encoding)
    : m_encoding(encoding)
{
    if (encoding == CsvEncoding::Gbk)
        m_iconv = iconv_open("GBK", "UTF-8");
}

CsvWriter::~CsvWriter()
{
    if (m_iconv && m_iconv != reinterpret_cast<void *>(-1))
        iconv_close(handle(m_iconv));
}

QByteArray CsvWriter::start() const
{
    return m_encoding == CsvEncoding::Utf8 ? QByteArray(utf8Bom.data(), qsizetype(utf8Bom.size()))
                                           : QByteArray();
}

bool CsvWriter::appendField(QByteArray &out, std::string_view utf8)
{
    std::string_view text = utf8;
    std::string converted;
    if (m_encoding == CsvEncoding::Gbk && !isAscii(utf8)) {
        if (m_iconv == reinterpret_cast<void *>(-1) || !convert(m_iconv, utf8, &converted))
            return false;
        text = converted;
    }
    // Quoting is decided on the UTF-8 text. GBK trail bytes are never a quote, comma, CR or LF, so
    // the doubling loop below only meets real quotes.
    if (!needsQuotes(utf8)) {
        out.append(text.data(), qsizetype(text.size()));
        return true;
    }
    out.append('"');
    for (const char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
    return true;
}

bool CsvWriter::append(QByteArray &out, const CsvField *fields, int count, int *badField)
{
    const qsizetype start = out.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out.append(',');
        if (fields[i].null)
            continue; // Null: an empty field
        if (!appendField(out, fields[i].utf8)) {
            // The record is cut back to where it started, so no partial record is left; badField
            // counts from 0.
            out.truncate(start);
            *badField = i;
            return false;
        }
    }
    out.append("\r\n", 2);
    return true;
}

// Converts one character at a time, taking a surrogate pair as one, to find the first character
// that cannot be converted; it returns empty when all of them convert.
QString CsvWriter::firstUnrepresentable(std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::string ignored;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray one = text.mid(i, length).toUtf8();
        if (m_iconv == reinterpret_cast<void *>(-1)
            || !convert(m_iconv, std::string_view(one.constData(), size_t(one.size())), &ignored))
            return text.mid(i, length);
        i += length - 1;
    }
    return {};
}

CsvReader::CsvReader(CsvEncoding encoding, std::string_view bytes)
    : m_encoding(encoding)
    , m_bytes(bytes)
{
    if (encoding == CsvEncoding::Gbk)
        m_iconv = iconv_open("UTF-8", "GBK");
}

CsvReader::~CsvReader()
{
    if (m_iconv && m_iconv != reinterpret_cast<void *>(-1))
        iconv_close(handle(m_iconv));
}

// Only an unquoted empty field is NULL, so "" gives empty text. UTF-8 input is validated and kept
// as a view into the source. Non-ASCII GBK is converted into the column's even slot, which is
// apart from the odd slot holding the unescaped quoted text, so the source is not overwritten.
bool CsvReader::decode(
    std::string_view raw, bool quoted, int column, qint64 line, CsvField *field, size_t slot)
{
    field->null = !quoted && raw.empty();
    if (m_encoding == CsvEncoding::Utf8 || isAscii(raw)) {
        if (m_encoding == CsvEncoding::Utf8 && !isValidUtf8(raw)) {
            m_fault = {line, column,
                QStringLiteral(u"不是有效的 UTF-8 文字（文件若是 GBK 编码的，请加上 --encoding gbk）")};
            return false;
        }
        field->utf8 = raw;
        return true;
    }
    std::string &text = m_slots[slot];
    std::string converted;
    if (m_iconv == reinterpret_cast<void *>(-1) || !convert(m_iconv, raw, &converted)) {
        m_fault = {line, column,
            QStringLiteral(u"不是有效的 GBK 文字（文件若是 UTF-8 编码的，请不要加 --encoding gbk）")};
        return false;
    }
    text = std::move(converted);
    field->utf8 = text;
    return true;
}

// Returns false both at the end of input and on a fault; only a fault sets m_fault. Each column
// has two slots: slot + 1 holds unescaped quoted text and slot holds its GBK conversion.
bool CsvReader::next(std::vector<CsvField> *fields, qint64 *line)
{
    fields->clear();
    const size_t size = m_bytes.size();
    // Empty lines between records are skipped.
    while (m_pos < size && (m_bytes[m_pos] == '\r' || m_bytes[m_pos] == '\n')) {
        if (m_bytes[m_pos] == '\r' && m_pos + 1 < size && m_bytes[m_pos + 1] == '\n')
            ++m_pos;
        ++m_pos;
        ++m_line;
    }
    if (m_pos >= size)
        return false;
    *line = m_line;
    const qint64 recordLine = m_line;
    int column = 1;
    for (;; ++column) {
        const size_t slot = size_t(column - 1) * 2;
        while (m_slots.size() < slot + 2)
            m_slots.emplace_back();
        CsvField field;
        if (m_pos < size && m_bytes[m_pos] == '"') {
            // A quoted field: up to the quote that is not doubled.
            std::string &text = m_slots[slot + 1];
            text.clear();
            ++m_pos;
            for (;;) {
                // A doubled quote adds one quote and the scan goes on, so "a""b" reads as a"b.
                // Line breaks inside are counted as LF, or as CR not followed by LF.
                const size_t quote = m_bytes.find('"', m_pos);
                if (quote == std::string_view::npos) {
                    m_fault = {recordLine, column, QStringLiteral(u"引号没有结束（文件可能不完整）")};
                    return false;
                }
                const std::string_view chunk = m_bytes.substr(m_pos, quote - m_pos);
                for (size_t i = 0; i < chunk.size(); ++i)
                    if (chunk[i] == '\n'
                        || (chunk[i] == '\r' && (i + 1 >= chunk.size() || chunk[i + 1] != '\n')))
                        ++m_line;
                text.append(chunk);
                m_pos = quote + 1;
                if (m_pos < size && m_bytes[m_pos] == '"') {
                    text.push_back('"');
                    ++m_pos;
                    continue;
                }
                break;
            }
            // After the closing quote only a comma, a line end or the end of input may follow.
            if (m_pos < size && m_bytes[m_pos] != ',' && m_bytes[m_pos] != '\r' && m_bytes[m_pos] != '\n') {
                m_fault
                    = {recordLine, column, QStringLiteral(u"引号的位置不对：引号结束后、逗号之前还有文字")};
                return false;
            }
            if (!decode(text, true, column, recordLine, &field, slot))
                return false;
        } else {
            size_t end = m_pos;
            while (end < size && m_bytes[end] != ',' && m_bytes[end] != '\r' && m_bytes[end] != '\n')
                ++end;
            const std::string_view raw = m_bytes.substr(m_pos, end - m_pos);
            if (raw.find('"') != std::string_view::npos) {
                m_fault = {recordLine, column,
                    QStringLiteral(u"引号的位置不对：含有引号的内容要整个放在引号里，其中的引号写两次")};
                return false;
            }
            m_pos = end;
            if (!decode(raw, false, column, recordLine, &field, slot))
                return false;
        }
        fields->push_back(field);
        // Input ending right after a field ends the record. So "a," gives two fields, the second a
        // NULL.
        if (m_pos >= size)
            return true;
        const char c = m_bytes[m_pos++];
        if (c == ',')
            continue;
        if (c == '\r' && m_pos < size && m_bytes[m_pos] == '\n')
            ++m_pos;
        ++m_line;
        return true;
    }
}
