#pragma once

// Writes Jet 3 (Access 97 format) database files for the tests and the
// benchmarks: the card files that shops keep from the program this one
// replaces. No packaged tool can create a table in a Jet 3 file, so this
// writer lays the pages out itself, after the published description of the
// format (mdbtools' HACKING):
//
//   page 0      the database definition page; its bytes 0x18..0x95 are
//               scrambled with RC4 under the fixed key 0x6b39dac7;
//   page 1      the global page-usage map;
//   page 2      the definition (TDEF) of the catalog MSysObjects, whose rows
//               name every table and give its definition page;
//   then        one definition page per other table (MSysACEs, MSysQueries,
//               MSysRelationships, then the given tables), the pages that
//               hold every table's usage and free-space maps, the data
//               pages table by table, and the map pages (type 0x05) of the
//               tables whose data pages a 128-byte map cannot cover.
//
// Rows go into the data pages in the order given, so a reader that scans the
// table meets them in that order. Text is stored in code page 936 (GBK),
// table and column names included; the header says code page 1252 with the
// General sort order, as the files that Access 97 wrote on Chinese Windows
// systems do. No indexes, no keys, no memo pages: what the card files hold.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace jet3 {

enum class ColumnType : quint8 {
    Bool = 0x01,
    Byte = 0x02,
    Integer = 0x03, // 16 bits
    Long = 0x04, // 32 bits
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
};

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 50; // the declared size of a Text or Binary column
};

// One row, a value per column: a null QVariant is Null; a QString is text,
// stored in code page 936; a QByteArray is stored as the given bytes; an
// integer for Byte, Integer and Long; a QDateTime for DateTime; a bool for
// Bool. Memo values are kept inside the row.
using Row = QVariantList;

struct Table {
    QString name;
    QList<Column> columns;
    QList<Row> rows;
};

// The file's bytes; empty with error set when a row or a definition does not
// fit in a page or a value does not suit its column.
QByteArray build(const QList<Table> &tables, QString *error = nullptr);

// Builds the file and writes it to path.
bool write(const QString &path, const QList<Table> &tables, QString *error = nullptr);

// The program's two tables as the old program kept them: dl (ma) and hm with
// its five Text(50) columns, named in Chinese.
Table loginTable(const QList<Row> &rows);
Table cardTable(const QList<Row> &rows);

// The old program's template: the default password's digest and the four
// sample cards.
QList<Table> templateTables();

} // namespace jet3
