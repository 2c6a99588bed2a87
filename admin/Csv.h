#pragma once

// The card file's CSV form (RFC 4180) for the administration command's
// export and import: a header row of the five column names, then one record
// per card in record order; fields separated by commas, records by CR LF.
// A field holding a comma, a quote, CR or LF is quoted, its quotes doubled.
// Null is an empty field and the empty text a quoted empty field (""), so
// that an export imports back to the same rows. Text is UTF-8 with a
// byte-order mark (a Chinese spreadsheet program then opens it), or code
// page 936 (GBK).
//
// Both encodings keep the bytes of comma, quote, CR and LF for those
// characters alone, so records are split on the bytes and each field is
// decoded on its own: a fault is named by line and column.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

enum class CsvEncoding { Utf8, Gbk };

// The byte-order mark of UTF-8.
inline constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

// One field as stored: Null, or text in UTF-8.
struct CsvField {
    bool null = true;
    std::string_view utf8;
};

// Encodes fields into CSV records of one encoding.
class CsvWriter {
public:
    explicit CsvWriter(CsvEncoding encoding);
    ~CsvWriter();
    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    // The start of the file: the byte-order mark (UTF-8 only).
    QByteArray start() const;
    // Appends one record to out. False when a field holds a character that
    // GBK cannot represent; badField is then its index (out is unchanged).
    bool append(QByteArray &out, const CsvField *fields, int count, int *badField);
    // The first character of utf8 that GBK cannot represent.
    QString firstUnrepresentable(std::string_view utf8);

private:
    bool appendField(QByteArray &out, std::string_view utf8);
    CsvEncoding m_encoding;
    void *m_iconv = nullptr;
    QByteArray m_buffer;
};

// A fault of a CSV file: line (from 1, the line where the record starts),
// column (from 1; 0 when the fault is the record's), and the reason.
struct CsvFault {
    qint64 line = 0;
    int column = 0;
    QString reason;
    QString message() const; // "第N行 第M列：reason"
};

// Reads CSV records from bytes (the byte-order mark already taken off),
// handing each to take with its line and its fields in UTF-8 (converted from
// GBK, strictly: bytes that are no GBK text are a fault). Empty lines are
// skipped. Stops at the first fault (false, fault set) or when take returns
// false.
class CsvReader {
public:
    CsvReader(CsvEncoding encoding, std::string_view bytes);
    ~CsvReader();
    CsvReader(const CsvReader &) = delete;
    CsvReader &operator=(const CsvReader &) = delete;

    // The next record; false at the end or on a fault (then fault() is set).
    bool next(std::vector<CsvField> *fields, qint64 *line);
    const CsvFault &fault() const { return m_fault; }
    bool failed() const { return !m_fault.reason.isEmpty(); }
    // How far the reader is, in bytes.
    qint64 position() const { return qint64(m_pos); }

private:
    bool decode(std::string_view raw, bool quoted, int column, qint64 line, CsvField *field, size_t slot);
    CsvEncoding m_encoding;
    std::string_view m_bytes;
    size_t m_pos = 0;
    qint64 m_line = 1;
    CsvFault m_fault;
    void *m_iconv = nullptr;
    std::deque<std::string> m_slots; // per column: its text when unquoted or converted (stable places)
};

// The number of characters in well-formed UTF-8.
qint64 utf8Length(std::string_view bytes);
