// tolu-legacy-reader: prints the rows of one table of an old-format (Jet 3
// or Jet 4, Access 97/2000) database file, for the program's converter.
//
//   tolu-legacy-reader [--charset NAME] <file> <table> <column>...
//
// It is a program of its own because the library it reads through (libmdb)
// crashes or hangs on some damaged files: the converter runs it as a child
// process under a time limit, never inside the program. It only reads.
//
// Output (standard output), a format for machines: counts first, then one
// line per row in the file's record order, every value length-prefixed so
// that any text passes unchanged:
//
//   tolu-legacy-reader 1
//   columns <n>
//   rows <the row count the table's definition gives>
//   r <value> ... <value>          one per row, n values, each after a blank:
//                                  "-" for Null, "<bytes>:<UTF-8 text>" else
//   end <rows printed>
//
// On failure a single line "error <kind> <detail>" and exit status 1, where
// kind is one of: usage; open (missing, unreadable, not a Jet file; detail:
// the reason); damaged (detail: truncated, unreadable, catalog,
// definition, row or too-long); table (no such table; detail: its name);
// column (no such column; detail: its name); type (a column whose values
// are not text but binary or OLE; detail: its name). A table and its
// columns are matched by name, exactly or else ignoring ASCII case as the
// engine does.
//
// Text of a Jet 3 file is decoded from the code page given by --charset
// (default CP936, the code page the shops' files were written in; a Jet 3
// file does not say which code page it holds); Jet 4 files hold Unicode.

// glib must come before mdbtools.h: mdbtools.h includes it inside an
// extern "C" block, where glib's C++ templates do not compile.
#include <glib.h>

#include <mdbtools.h>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The largest value passed on, in bytes of UTF-8 (libmdb's bind size): for
// Text columns (at most 255 bytes, each at most 3 bytes of UTF-8) 4 KB,
// with a memo column among them 256 KB, a memo of 65,535 characters with
// room to spare. libmdb cuts values at its bind size; a value that fills
// the buffer is reported, never cut silently. libmdb allocates a buffer of
// this size for every value it converts, so it is kept small when it can be.
constexpr size_t textBindSize = 4096;
constexpr size_t memoBindSize = 256 * 1024;

[[noreturn]] void fail(const char *kind, const std::string &detail)
{
    std::fflush(stdout);
    std::printf("error %s %s\n", kind, detail.c_str());
    std::fflush(stdout);
    std::exit(1);
}

bool sameName(const char *a, const char *b) { return std::strcmp(a, b) == 0; }
bool sameNameIgnoringCase(const char *a, const char *b) { return g_ascii_strcasecmp(a, b) == 0; }

// Checks the header before libmdb sees the file: the signature, a version
// libmdb reads as Jet 3 or Jet 4, and a size of whole pages (a file cut off
// in the middle of a page is damaged, whatever libmdb would make of it).
void checkHeader(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        fail("open", std::strerror(errno));
    unsigned char header[0x18] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    struct stat info = {};
    const bool statted = fstat(fileno(file), &info) == 0;
    std::fclose(file);
    if (got != sizeof header || std::memcmp(header + 4, "Standard Jet DB", 16) != 0)
        fail("open", "not a Jet database");
    const unsigned version = header[0x14];
    if (version > 1)
        fail("open", "unsupported Jet version");
    const off_t pageSize = version == 0 ? 2048 : 4096;
    if (!statted || !S_ISREG(info.st_mode))
        fail("open", "not a regular file");
    if (info.st_size < 3 * pageSize || info.st_size % pageSize != 0)
        fail("damaged", "truncated");
}

MdbCatalogEntry *findTable(MdbHandle *mdb, const char *name)
{
    GPtrArray *catalog = mdb_read_catalog(mdb, MDB_TABLE);
    if (!catalog)
        fail("damaged", "catalog");
    for (auto match : {sameName, sameNameIgnoringCase}) {
        for (guint i = 0; i < catalog->len; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(catalog, i));
            if (entry->object_type == MDB_TABLE && match(entry->object_name, name))
                return entry;
        }
    }
    fail("table", name);
}

int findColumn(MdbTableDef *table, const char *name)
{
    for (auto match : {sameName, sameNameIgnoringCase}) {
        for (guint i = 0; i < table->num_cols; ++i) {
            auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
            if (match(column->name, name))
                return int(i);
        }
    }
    fail("column", name);
}

} // namespace

int main(int argc, char **argv)
{
    std::string charset = "CP936";
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--charset") == 0) {
        charset = argv[2];
        first = 3;
    }
    if (argc - first < 3)
        fail("usage", "tolu-legacy-reader [--charset NAME] <file> <table> <column>...");
    const char *path = argv[first];
    const char *tableName = argv[first + 1];
    std::vector<const char *> wanted(argv + first + 2, argv + argc);

    // libmdb reads both settings once, when it opens the file: the code page
    // of Jet 3 text, and UTF-8 as what it hands out.
    setenv("MDB_JET3_CHARSET", charset.c_str(), 1);
    unsetenv("MDBICONV");

    checkHeader(path);
    MdbHandle *mdb = mdb_open(path, MDB_NOFLAGS);
    if (!mdb)
        fail("damaged", "unreadable");

    // The catalog is read with libmdb's own bind size: it binds buffers of
    // its own, and a larger size would let a long name run past them.
    MdbCatalogEntry *entry = findTable(mdb, tableName);
    MdbTableDef *table = mdb_read_table(entry);
    if (!table || !mdb_read_columns(table))
        fail("damaged", "definition");

    const size_t count = wanted.size();
    std::vector<int> index(count);
    size_t bindSize = textBindSize;
    for (size_t c = 0; c < count; ++c) {
        index[c] = findColumn(table, wanted[c]);
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, index[c]));
        if (column->col_type == MDB_OLE || column->col_type == MDB_BINARY)
            fail("type", wanted[c]);
        if (column->col_type == MDB_MEMO)
            bindSize = memoBindSize;
    }
    mdb_set_bind_size(mdb, bindSize);
    std::vector<std::vector<char>> buffers(count, std::vector<char>(bindSize + 1));
    std::vector<int> lengths(count);
    for (size_t c = 0; c < count; ++c)
        mdb_bind_column(table, index[c] + 1, buffers[c].data(), &lengths[c]);

    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::printf("tolu-legacy-reader 1\ncolumns %zu\nrows %u\n", count, table->num_rows);

    std::vector<MdbField> fields(table->num_cols);
    std::vector<unsigned char> isNull(table->num_cols);
    unsigned long printed = 0;
    mdb_rewind_table(table);
    while (mdb_fetch_row(table)) {
        // The bound values cannot tell Null from the empty text (both come
        // back as ""), so the row just read is cracked once more for its
        // null mask: it is row cur_row - 1 of the data page still loaded.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &size) != 0)
            fail("damaged", "row");
        start &= 0x1fff;
        if (mdb_crack_row(table, start, size, fields.data()) < 0)
            fail("damaged", "row");
        for (guint f = 0; f < table->num_cols; ++f)
            if (fields[f].colnum >= 0 && guint(fields[f].colnum) < table->num_cols)
                isNull[fields[f].colnum] = fields[f].is_null;

        std::fputc('r', stdout);
        for (size_t c = 0; c < count; ++c) {
            auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, index[c]));
            // A Yes/No column keeps its value in the null mask: never Null.
            if (isNull[index[c]] && column->col_type != MDB_BOOL) {
                std::fputs(" -", stdout);
                continue;
            }
            const size_t length = std::strlen(buffers[c].data());
            if (length + 1 >= bindSize)
                fail("damaged", "too-long");
            char prefix[24] = {' '};
            char *end = std::to_chars(prefix + 1, prefix + sizeof prefix - 1, length).ptr;
            *end++ = ':';
            std::fwrite(prefix, 1, size_t(end - prefix), stdout);
            std::fwrite(buffers[c].data(), 1, length, stdout);
        }
        std::fputc('\n', stdout);
        ++printed;
    }
    std::printf("end %lu\n", printed);
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);

    mdb_free_tabledef(table);
    mdb_close(mdb);
    return written ? 0 : 1;
}
