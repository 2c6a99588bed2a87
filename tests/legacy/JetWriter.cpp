/*
 * Builds a complete database file image in memory from a list of tables and can write it to disk.
 * build() fixes page numbers before building anything: page 0 is the header, page 1 the global
 * usage map, then one definition page per table (the catalog first, at page 2), then the pages
 * holding each table's usage and free-space map rows, then each table's data pages, then any extra
 * map pages. encodeRow turns values into row bytes through a per-table Layout, PageFiller packs
 * rows into pages, and usageMap records which pages a table owns. The pages are appended in the
 * same order the numbers were handed out, so both orders must change together. templateTables
 * reads rows from the embedded SQLite template to fill two tables.
 */
#include "legacy/JetWriter.h"

#include "data/TemplateDatabase.h"
#include "digest/Module1.h"

#include <QDateTime>
#include <QFile>
#include <QMap>

#include <sqlite3.h>

#include <bit>
#include <cstring>

namespace jet3 {

namespace {

constexpr int pageSize = 2048;
constexpr int dataHeader = 10; // type, 1, free space, TDEF page, row count
constexpr int maxRowsPerPage = 255; // a row is addressed by one byte
constexpr int mapRowSize = 133; // type byte, then 4-byte start page or 33 pointers, then 128 bytes
// A type 0 map row's 128 bitmap bytes cover 128 * 8 = 1,024 pages.
constexpr int pagesPerType0Map = 128 * 8;
// A map page keeps a 4-byte header, so it covers (2048 - 4) * 8 = 16,352 pages.
constexpr int pagesPerMapPage = (pageSize - 4) * 8;
constexpr int objectIdTables = 0x0F000001; // the catalog's "Tables" folder

// Little-endian write over bytes that already exist; the buffer must be long enough, since
// indexing does not grow it.
void put16(QByteArray &b, int at, quint32 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}

void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// Unlike put32, this grows the buffer by four bytes.
void append32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// Exactly the types Layout places in the fixed area; every other type goes to the variable area.
bool isFixed(ColumnType type)
{
    switch (type) {
    case ColumnType::Bool:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::DateTime: return true;
    default: return false;
    }
}

// Bytes a fixed column takes in the row; a Bool lives in the null mask only.
int fixedSize(ColumnType type)
{
    switch (type) {
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::DateTime: return 8;
    default: return 0;
    }
}

// The size recorded in the column's definition.
int declaredSize(const Column &column)
{
    switch (column.type) {
    case ColumnType::Text:
    case ColumnType::Binary: return column.size;
    case ColumnType::Memo:
    case ColumnType::Ole: return 0;
    case ColumnType::Bool: return 1;
    default: return fixedSize(column.type);
    }
}

// Where each column lives in a row.
struct Layout {
    struct Slot {
        ColumnType type;
        bool fixed;
        int fixedOffset = 0; // fixed columns: after the column-count byte
        int varIndex = 0; // variable columns: their place in the offset table
    };
    QList<Slot> slots;
    int fixedBytes = 0;
    int varCount = 0;

    // Offsets are handed out in column order. Example: Long, Text, Integer gives Long offset 0,
    // Text varIndex 0, Integer offset 4, fixedBytes 6. A Bool gets an offset but adds no bytes.
    explicit Layout(const QList<Column> &columns)
    {
        for (const Column &column : columns) {
            Slot slot{column.type, isFixed(column.type)};
            if (slot.fixed) {
                slot.fixedOffset = fixedBytes;
                fixedBytes += fixedSize(column.type);
            } else {
                slot.varIndex = varCount++;
            }
            slots.append(slot);
        }
    }
};

// A QByteArray value (Binary) passes through unchanged; any other value goes through toGbk as a
// string.
QByteArray textBytes(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QByteArray)
        return value.toByteArray();
    return toGbk(value.toString());
}

// Days since 30 December 1899, the fraction being the time of day.
double jetDate(const QDateTime &when)
{
    // Example: 31 December 1899 at 06:00 gives 1 + 21,600,000 / 86,400,000 = 1.25.
    return double(QDate(1899, 12, 30).daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

// Row bytes: the column-count byte, the fixed area, the variable values, then a trailer read from
// the end: the eod offset, the variable offsets reversed, dummy jumps, the jump table reversed,
// the variable count and the null mask. Returns false with *error set on a wrong value count or a
// value that cannot be placed.
bool encodeRow(const Layout &layout, const Row &row, QByteArray *out, QString *error)
{
    const int columns = int(layout.slots.size());
    if (row.size() != columns) {
        *error = QStringLiteral("a row has %1 values for %2 columns").arg(row.size()).arg(columns);
        return false;
    }
    // One mask bit per column, rounded up: 17 columns take 3 bytes.
    const int maskSize = (columns + 7) / 8;
    QByteArray mask(maskSize, '\0');
    QByteArray r;
    r.append(char(columns));
    r.append(QByteArray(layout.fixedBytes, '\0'));

    QList<int> varOffsets(layout.varCount, 0);
    QList<QByteArray> varValues(layout.varCount);
    for (int i = 0; i < columns; ++i) {
        const Layout::Slot &slot = layout.slots[i];
        const QVariant &value = row[i];
        // An invalid QVariant and a null one are both treated as Null.
        const bool null = !value.isValid() || value.isNull();
        // A Bool's value is its mask bit, so Null and false are written alike.
        if (slot.type == ColumnType::Bool) {
            if (!null && value.toBool())
                mask[i / 8] = char(mask[i / 8] | (1 << (i % 8)));
            continue;
        }
        // For the other types a set bit means a value is present; a Null fixed column keeps its
        // zeroed bytes.
        if (!null)
            mask[i / 8] = char(mask[i / 8] | (1 << (i % 8)));
        if (slot.fixed) {
            if (null)
                continue;
            // The 1 skips the column-count byte at the start of the row.
            const int at = 1 + slot.fixedOffset;
            switch (slot.type) {
            case ColumnType::Byte: r[at] = char(value.toInt() & 0xff); break;
            case ColumnType::Integer: put16(r, at, quint32(value.toInt())); break;
            case ColumnType::Long: put32(r, at, quint32(value.toInt())); break;
            case ColumnType::DateTime: {
                // The double's bit pattern is stored little-endian, low word first.
                const auto bits = std::bit_cast<quint64>(jetDate(value.toDateTime()));
                put32(r, at, quint32(bits & 0xffffffffu));
                put32(r, at + 4, quint32(bits >> 32));
                break;
            }
            default: break;
            }
            continue;
        }
        if (null)
            continue;
        QByteArray bytes = textBytes(value);
        // A Memo or Ole value grows by a 12-byte header. Text and Binary must stay within 255
        // bytes.
        if (slot.type == ColumnType::Memo || slot.type == ColumnType::Ole) {
            // Kept inside the row: the length with the "inline" flag, then
            // eight bytes that would point to a long-value page.
            QByteArray memo;
            append32(memo, quint32(bytes.size()) | 0x80000000u);
            append32(memo, 0);
            append32(memo, 0);
            bytes = memo + bytes;
        } else if (bytes.size() > 255) {
            *error = QStringLiteral("a Text or Binary value of %1 bytes").arg(bytes.size());
            return false;
        }
        varValues[slot.varIndex] = bytes;
    }

    // With no variable columns, the row ends with the mask and carries no offset table or count.
    if (layout.varCount == 0) {
        out->append(r).append(mask);
        return true;
    }

    // Variable values in column order; each column's start offset, and the
    // end of the data (eod) as one more entry.
    for (int v = 0; v < layout.varCount; ++v) {
        varOffsets[v] = int(r.size());
        r.append(varValues[v]);
    }
    const int eod = int(r.size());
    QList<int> entries = varOffsets;
    entries.append(eod);

    // Offsets are single bytes. For each 256-byte boundary the jump table
    // holds the index of the first entry at or beyond it; a reader counts
    // (row length - 1) / 256 jump entries, so a row whose tail carries it
    // over one more boundary gets a dummy entry (0xff).
    QList<int> jumps;
    // Example: fixedBytes 4 and one 290-byte variable value give varOffsets [5] and eod 295. At
    // boundary 256 the first entry at or beyond it is eod (index 1), so jumps is [1].
    for (int boundary = 256; boundary <= eod; boundary += 256) {
        int first = 0;
        // eod is the last entry and boundary never exceeds it, so this scan stops inside the list.
        while (entries[first] < boundary)
            ++first;
        // One jump per entry at most: a value that spans two boundaries
        // cannot be addressed.
        if (!jumps.isEmpty() && jumps.last() == first) {
            *error = QStringLiteral("a value too long to be kept in the row");
            return false;
        }
        jumps.append(first);
    }
    int dummies = 0;
    // eod bytes, the eod byte, one byte per variable offset, the jumps, the dummies, the count
    // byte and the mask. In the example above: 295 + 1 + 1 + 1 + 0 + 1 + 1 = 300.
    auto rowLength = [&] { return eod + 1 + layout.varCount + int(jumps.size()) + dummies + 1 + maskSize; };
    // Each dummy lengthens the row and may push it over another boundary, so the test is repeated.
    // For 300, (300 - 1) / 256 = 1 equals one jump, so no dummy is added.
    while ((rowLength() - 1) / 256 > int(jumps.size()) + dummies)
        ++dummies;

    // Only the low byte of each offset is kept; a reader takes the high part from the jump table.
    r.append(char(eod & 0xff));
    // The trailer is read backwards from the row's end, so later entries are written first.
    for (int v = layout.varCount - 1; v >= 0; --v)
        r.append(char(varOffsets[v] & 0xff));
    for (int d = 0; d < dummies; ++d)
        r.append(char(0xff));
    for (qsizetype j = jumps.size() - 1; j >= 0; --j)
        r.append(char(jumps[j]));
    r.append(char(layout.varCount));
    r.append(mask);
    *out = r;
    return true;
}

// Fills data pages with rows in the order given.
class PageFiller {
public:
    // owner is written into bytes 4 to 7 of every page made; for data pages it is the table's
    // definition page number.
    explicit PageFiller(int owner)
        : m_owner(owner)
    {
    }

    // Rows fill from the page end downward while 2-byte offset slots grow upward from dataHeader.
    // A new page starts when there is none yet, at 255 rows, or when the gap cannot take the row
    // plus its slot.
    bool add(const QByteArray &row, QString *error)
    {
        // A row larger than an empty page can hold is rejected, not split across pages.
        if (row.size() + 2 > pageSize - dataHeader) {
            *error = QStringLiteral("a row of %1 bytes does not fit in a page").arg(row.size());
            return false;
        }
        if (m_pages.isEmpty() || m_rows == maxRowsPerPage || m_end - m_start < row.size() + 2)
            startPage();
        QByteArray &page = m_pages.last();
        m_end -= int(row.size());
        std::memcpy(page.data() + m_end, row.constData(), size_t(row.size()));
        put16(page, dataHeader + 2 * m_rows, quint32(m_end));
        ++m_rows;
        m_start += 2;
        // Example: a first row of 100 bytes sets m_end 1948, its slot at 10, m_start 12, and free
        // space 1936. Byte 8 holds the row count.
        put16(page, 2, quint32(m_end - m_start));
        put16(page, 8, quint32(m_rows));
        return true;
    }

    QList<QByteArray> pages() const { return m_pages; }

private:
    // Each new page is a type 0x01 data page owned by m_owner.
    void startPage()
    {
        QByteArray page(pageSize, '\0');
        page[0] = 0x01;
        page[1] = 0x01;
        put32(page, 4, quint32(m_owner));
        m_pages.append(page);
        m_rows = 0;
        m_start = dataHeader;
        m_end = pageSize;
    }

    int m_owner;
    QList<QByteArray> m_pages;
    int m_rows = 0;
    int m_start = dataHeader;
    int m_end = pageSize;
};

// A page-usage map row over the given pages. Pages within 1,024 of each
// other fit in the row itself (type 0); otherwise the row points to map
// pages (type 0x05) of 16,352 pages each (type 1), which are made here and
// numbered from nextPage on.
QByteArray usageMap(
    const QList<int> &pages, int *nextPage, QList<QByteArray> *mapPages, QList<int> *mapNumbers)
{
    QByteArray row(mapRowSize, '\0');
    if (pages.isEmpty())
        return row;
    const int low = pages.first();
    const int high = pages.last();
    // Type 0 is used when every page lies below 1,024 (start 0) or the pages span less than 1,024
    // (start at the lowest). It takes pages.first() and pages.last() as the bounds, so the list
    // must be ascending. Example: pages 2000 to 2010 give start 2000, and page 2005 sets bit 5 of
    // byte 5.
    if (high < pagesPerType0Map || high - low < pagesPerType0Map) {
        const int start = high < pagesPerType0Map ? 0 : low;
        row[0] = 0x00;
        put32(row, 1, quint32(start));
        for (int p : pages)
            row[5 + (p - start) / 8] = char(row[5 + (p - start) / 8] | (1 << ((p - start) % 8)));
        return row;
    }
    row[0] = 0x01;
    QMap<int, QByteArray> byIndex;
    for (int p : pages) {
        // Each 4-byte slot at 1 + 4 * index names the map page covering pages index * 16,352
        // onward; the row has room for 33 slots. An empty result tells the caller the file is too
        // large.
        const int index = p / pagesPerMapPage;
        if (index >= (mapRowSize - 1) / 4)
            return {};
        QByteArray &map = byIndex[index];
        if (map.isEmpty()) {
            map = QByteArray(pageSize, '\0');
            map[0] = 0x05;
            map[1] = 0x01;
        }
        const int bit = p % pagesPerMapPage;
        // A map page's bitmap begins after its 4-byte header.
        map[4 + bit / 8] = char(map[4 + bit / 8] | (1 << (bit % 8)));
    }
    // QMap iterates keys in ascending order, so map pages are numbered and appended in index
    // order, keeping mapPages and mapNumbers aligned.
    for (auto it = byIndex.cbegin(); it != byIndex.cend(); ++it) {
        put32(row, 1 + 4 * it.key(), quint32(*nextPage));
        mapPages->append(it.value());
        mapNumbers->append((*nextPage)++);
    }
    return row;
}

// The table definition page. usage and free are the map rows' addresses
// (page << 8 | row).
bool definitionPage(
    const Table &table, bool system, quint32 usage, quint32 freeMap, QByteArray *out, QString *error)
{
    const Layout layout(table.columns);
    QByteArray page(pageSize, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    page[2] = 'V';
    page[3] = 'C';
    // The stored row count is table.rows.size().
    put32(page, 12, quint32(table.rows.size()));
    page[20] = char(system ? 0x53 : 0x4e);
    put16(page, 21, quint32(table.columns.size())); // columns a row may have
    put16(page, 23, quint32(layout.varCount));
    put16(page, 25, quint32(table.columns.size()));
    put32(page, 27, 0); // logical indexes
    put32(page, 31, 0); // index entries
    put32(page, 35, usage);
    put32(page, 39, freeMap);

    QByteArray body;
    int varBefore = 0;
    for (int i = 0; i < table.columns.size(); ++i) {
        const Column &column = table.columns[i];
        const Layout::Slot &slot = layout.slots[i];
        QByteArray entry(18, '\0');
        entry[0] = char(column.type);
        put16(entry, 1, quint32(i));
        // A fixed column gets the number of variable columns before it; a variable column gets its
        // varIndex, which equals that same count.
        put16(entry, 3, quint32(slot.fixed ? varBefore : slot.varIndex));
        put16(entry, 5, quint32(i));
        put16(entry, 7, 0x0001);
        put16(entry, 9, 0x0409); // General sort order
        put16(entry, 11, 1252); // code page
        entry[13] = char((slot.fixed ? 0x01 : 0x00) | 0x02 | (system ? 0x10 : 0x00)); // fixed, may be Null
        put16(entry, 14, quint32(slot.fixed ? slot.fixedOffset : 0));
        put16(entry, 16, quint32(declaredSize(column)));
        if (!slot.fixed)
            ++varBefore;
        body.append(entry);
    }
    for (const Column &column : table.columns) {
        const QByteArray name = toGbk(column.name);
        // Each name is preceded by a single length byte, and names outside 1 to 64 bytes after
        // toGbk are rejected.
        if (name.isEmpty() || name.size() > 64) {
            *error = QStringLiteral("column name %1").arg(column.name);
            return false;
        }
        body.append(char(name.size())).append(name);
    }
    body.append(char(0xff)).append(char(0xff)); // end of the variable columns' maps
    // Column entries start after a 43-byte header, at 18 bytes each, then the names and the two
    // 0xff bytes. The total is stored at offset 8.
    const int length = 43 + int(body.size());
    if (length > pageSize) {
        *error = QStringLiteral("the definition of %1 does not fit in a page").arg(table.name);
        return false;
    }
    std::memcpy(page.data() + 43, body.constData(), size_t(body.size()));
    put32(page, 8, quint32(length));
    *out = page;
    return true;
}

// The page-0 header: signature, Jet 3, and the scrambled part (code page,
// sort order, no encryption key, no password).
QByteArray headerPage()
{
    QByteArray page(pageSize, '\0');
    page[1] = 0x01;
    const QByteArray signature("Standard Jet DB", 15);
    std::memcpy(page.data() + 4, signature.constData(), 15);
    put32(page, 0x14, 0); // Jet 3
    // The scrambled part in clear. The words whose meaning the format's
    // description leaves open hold what Access 97 writes there.
    QByteArray plain(126, '\0');
    const int base = 0x18;
    const quint32 unknownWords[] = {0x100, 0x101, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        put32(plain, 4 * i, unknownWords[i]);
    // Offsets are written as absolute header positions minus base, because plain is copied in at
    // 0x18.
    put16(plain, 0x38 - base, 1);
    put16(plain, 0x3a - base, 0x0409); // sort order: General
    put16(plain, 0x3c - base, 1252); // code page
    put32(plain, 0x3e - base, 0); // database key 0: the pages are not encrypted
    put16(plain, 0x56 - base, 0x251e);

    // RC4 with the fixed key 0x6b39dac7 (little-endian bytes).
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    // RC4 key scheduling over the 4-byte key, followed by the keystream XORed into plain. Running
    // the same pass again restores the clear bytes.
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < plain.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        plain[n] = char(plain[n] ^ s[(s[i] + s[j]) & 0xff]);
    }
    std::memcpy(page.data() + base, plain.constData(), size_t(plain.size()));
    return page;
}

// The order matters: folder and tableRow in build give 17 values by position in this same column
// order.
QList<Column> catalogColumns()
{
    using T = ColumnType;
    return {{QStringLiteral("Id"), T::Long}, {QStringLiteral("ParentId"), T::Long},
        {QStringLiteral("Name"), T::Text, 255}, {QStringLiteral("Type"), T::Integer},
        {QStringLiteral("DateCreate"), T::DateTime}, {QStringLiteral("DateUpdate"), T::DateTime},
        {QStringLiteral("Owner"), T::Binary, 255}, {QStringLiteral("Flags"), T::Long},
        {QStringLiteral("Database"), T::Memo}, {QStringLiteral("Connect"), T::Memo},
        {QStringLiteral("ForeignName"), T::Text, 255}, {QStringLiteral("RmtInfoShort"), T::Binary, 255},
        {QStringLiteral("RmtInfoLong"), T::Ole}, {QStringLiteral("Lv"), T::Ole},
        {QStringLiteral("LvProp"), T::Ole}, {QStringLiteral("LvModule"), T::Ole},
        {QStringLiteral("LvExtra"), T::Ole}};
}

// The engine's own tables besides the catalog, empty.
QList<Table> systemTables()
{
    using T = ColumnType;
    return {
        {QStringLiteral("MSysACEs"),
            {{QStringLiteral("ObjectId"), T::Long}, {QStringLiteral("SID"), T::Binary, 255},
                {QStringLiteral("ACM"), T::Long}, {QStringLiteral("FInheritable"), T::Bool}},
            {}},
        {QStringLiteral("MSysQueries"),
            {{QStringLiteral("ObjectId"), T::Long}, {QStringLiteral("Attribute"), T::Byte},
                {QStringLiteral("Order"), T::Binary, 255}, {QStringLiteral("Name1"), T::Text, 255},
                {QStringLiteral("Name2"), T::Text, 255}, {QStringLiteral("Expression"), T::Memo},
                {QStringLiteral("Flag"), T::Integer}},
            {}},
        {QStringLiteral("MSysRelationships"),
            {{QStringLiteral("szRelationship"), T::Text, 255}, {QStringLiteral("grbit"), T::Long},
                {QStringLiteral("ccolumn"), T::Long}, {QStringLiteral("icolumn"), T::Long},
                {QStringLiteral("szObject"), T::Text, 255}, {QStringLiteral("szColumn"), T::Text, 255},
                {QStringLiteral("szReferencedObject"), T::Text, 255},
                {QStringLiteral("szReferencedColumn"), T::Text, 255}},
            {}},
    };
}

} // namespace

QByteArray build(const QList<Table> &userTables, QString *error)
{
    QString ignored;
    // error may be null; failures then go into a local string.
    QString &why = error ? *error : ignored;

    // Every table but the catalog, with its definition page: the catalog's
    // is page 2, the others follow.
    QList<Table> tables = systemTables();
    // systemCount counts the catalog plus the three tables below, so a position in all below
    // systemCount is a system table. Table i in tables is position i + 1 in all, hence the i + 1 <
    // systemCount test further down.
    const int systemCount = int(tables.size()) + 1;
    tables.append(userTables);
    const int firstDefinition = 3;

    // A fixed time, so the bytes produced do not depend on the clock.
    const QDateTime created(QDate(2010, 9, 25), QTime(12, 0, 0));
    Table catalog{QStringLiteral("MSysObjects"), catalogColumns(), {}};
    auto folder = [&](int id, const QString &name) {
        return Row{id, 0x0F000000, name, 3, created, created, QVariant(), int(0x80000000u), QVariant(),
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
    };
    auto tableRow = [&](int page, const QString &name, bool system) {
        return Row{page, objectIdTables, name, 1, created, created, QVariant(), system ? int(0x80000000u) : 0,
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant()};
    };
    // The catalog lists three folders, itself with definition page 2, then every other table with
    // its definition page as Id.
    catalog.rows
        = {folder(objectIdTables, QStringLiteral("Tables")), folder(0x0F000002, QStringLiteral("Databases")),
            folder(0x0F000003, QStringLiteral("Relationships")), tableRow(2, catalog.name, true)};
    for (int i = 0; i < tables.size(); ++i)
        catalog.rows.append(tableRow(firstDefinition + i, tables[i].name, i + 1 < systemCount));

    QList<Table> all{catalog};
    all.append(tables);
    QList<int> definitionPages{2};
    for (int i = 0; i < tables.size(); ++i)
        definitionPages.append(firstDefinition + i);

    // Two map rows per table (usage, free space), 15 to a page.
    const int mapRows = 2 * int(all.size());
    // (2048 - 10) / (133 + 2) = 15 map rows per page, which matches where PageFiller starts a new
    // page: after 15 rows of 133 bytes only 13 bytes remain.
    const int mapsPerPage = (pageSize - dataHeader) / (mapRowSize + 2);
    // Example: three system tables and two user tables put definitions on pages 2 to 7, twelve map
    // rows on page 8, and data from page 9.
    const int firstMapPage = firstDefinition + int(tables.size());
    const int mapPageCount = (mapRows + mapsPerPage - 1) / mapsPerPage;
    int nextPage = firstMapPage + mapPageCount;

    QList<QList<QByteArray>> dataPages;
    QList<QList<int>> dataNumbers;
    // Data page numbers are handed out table by table in the order of all, the same order the
    // pages are appended below.
    for (int t = 0; t < all.size(); ++t) {
        const Layout layout(all[t].columns);
        PageFiller filler(definitionPages[t]);
        QByteArray row;
        for (const Row &values : all[t].rows) {
            if (!encodeRow(layout, values, &row, &why) || !filler.add(row, &why)) {
                why = all[t].name + QStringLiteral(": ") + why;
                return {};
            }
        }
        dataPages.append(filler.pages());
        QList<int> numbers;
        for (int i = 0; i < dataPages.last().size(); ++i)
            numbers.append(nextPage++);
        dataNumbers.append(numbers);
    }

    QList<QByteArray> typeFivePages;
    QList<int> typeFiveNumbers;
    PageFiller maps(0);
    QList<quint32> usageRows, freeRows;
    for (int t = 0; t < all.size(); ++t) {
        // Extra map pages take numbers after every data page, matching their place at the end of
        // the file.
        const QByteArray usage = usageMap(dataNumbers[t], &nextPage, &typeFivePages, &typeFiveNumbers);
        if (usage.isEmpty()) {
            why = QStringLiteral("the file is too large");
            return {};
        }
        const int index = 2 * t;
        // A map row's address is page << 8 | row, with row 2t for usage and 2t + 1 for free space.
        // Example: t = 7 puts usage at row 14 of firstMapPage and free space at row 0 of the next
        // page.
        usageRows.append(quint32((firstMapPage + index / mapsPerPage) << 8 | (index % mapsPerPage)));
        freeRows.append(
            quint32((firstMapPage + (index + 1) / mapsPerPage) << 8 | ((index + 1) % mapsPerPage)));
        maps.add(usage, &why);
        maps.add(QByteArray(mapRowSize, '\0'), &why); // no page has room to spare
    }

    QByteArray file;
    file.reserve(qsizetype(nextPage) * pageSize);
    file.append(headerPage());

    // The global usage map: every page of the file.
    PageFiller global(1);
    QByteArray allPages(mapRowSize, '\0');
    // A type 0 row with start 0 marking pages 1 up to the smaller of nextPage and 1,024; page 0
    // stays unmarked.
    for (int p = 1; p < qMin(nextPage, pagesPerType0Map); ++p)
        allPages[5 + p / 8] = char(allPages[5 + p / 8] | (1 << (p % 8)));
    // An empty row 0 goes first, so the map is row 1 of page 1.
    global.add(QByteArray(mapRowSize, '\0'), &why);
    global.add(allPages, &why);
    file.append(global.pages().first());

    // Definition pages follow in the order of all, giving pages 2 onward as numbered above.
    for (int t = 0; t < all.size(); ++t) {
        QByteArray page;
        if (!definitionPage(all[t], t < systemCount, usageRows[t], freeRows[t], &page, &why))
            return {};
        file.append(page);
    }
    for (const QByteArray &page : maps.pages())
        file.append(page);
    for (const QList<QByteArray> &pages : std::as_const(dataPages))
        for (const QByteArray &page : pages)
            file.append(page);
    for (const QByteArray &page : std::as_const(typeFivePages))
        file.append(page);
    Q_ASSERT(file.size() == qsizetype(nextPage) * pageSize);
    return file;
}

bool write(const QString &path, const QList<Table> &tables, QString *error)
{
    // build returns an empty array on failure, with any message already set.
    const QByteArray bytes = build(tables, error);
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

Table loginTable(const QList<Row> &rows) { return {QStringLiteral("dl"), {{QStringLiteral("ma")}}, rows}; }

Table cardTable(const QList<Row> &rows)
{
    return {QStringLiteral("hm"),
        {{QStringLiteral(u"积分卡号")}, {QStringLiteral(u"用户名")}, {QStringLiteral(u"开卡日期")},
            {QStringLiteral(u"备注")}, {QStringLiteral(u"当前积分")}},
        rows};
}

// Deserializes the embedded template read-only into an in-memory SQLite database and reads each
// value as UTF-8 text, or as Null. If the template is empty or cannot be opened, both tables come
// back with no rows.
QList<Table> templateTables()
{
    // The rows of the program's own template, so that both describe the
    // same installation.
    QList<Row> login, cards;
    const QByteArray bytes = templateDatabase();
    sqlite3 *db = nullptr;
    if (!bytes.isEmpty() && sqlite3_open(":memory:", &db) == SQLITE_OK) {
        // With SQLITE_DESERIALIZE_FREEONCLOSE, SQLite owns this buffer and frees it on close.
        auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(bytes.size())));
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
        sqlite3_deserialize(db, "main", copy, bytes.size(), bytes.size(),
            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        auto read = [db](const char *sql, QList<Row> *rows) {
            sqlite3_stmt *stmt = nullptr;
            // A statement that fails to prepare leaves its list empty.
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                return;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                Row row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                        row.append(QVariant());
                    else
                        row.append(
                            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                sqlite3_column_bytes(stmt, i)));
                }
                rows->append(row);
            }
            sqlite3_finalize(stmt);
        };
        read("SELECT ma FROM dl ORDER BY rowid", &login);
        read("SELECT 积分卡号, 用户名, 开卡日期, 备注, 当前积分 FROM hm ORDER BY rowid", &cards);
    }
    // Called even when opening failed; sqlite3_close accepts a null handle and also releases a
    // handle whose open failed.
    sqlite3_close(db);
    return {loginTable(login), cardTable(cards)};
}

} // namespace jet3
