/*
 * Records, for a SQLite database kept in one folder, each state that folder could be left in by a
 * power cut: the names made durable by the last folder sync, each with its bytes as of its file's
 * last sync. A shim VFS named "powercut" wraps the unix VFS and is made the default. vfsOpen and
 * vfsDelete track the live names, xSync copies a file's bytes into durableBytes, and the hooked
 * openDirectory system call copies live names into durableNames. Each of these durability changes
 * calls note(), which appends an Image unless nothing changed since the last one. The constructor
 * must run before SQLite opens the database, and restore writes one image's files into a folder.
 */
#include "PowerCutVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
#include <new>

// The model of one watched folder. One PowerCutVfs at a time: SQLite's
// system-call hook is a plain function, so the model is reached through a
// global.
struct PowerCutVfs::Private {
    QString folder; // absolute, as SQLite names the files in it
    // A name deleted and then created again gets a new number, so bytes synced under the old file
    // never stand for the new one.
    std::map<QString, int> live; // name -> file (an inode of the model)
    std::map<QString, int> durableNames; // as of the last sync of the folder
    // Entries are never erased; note() reads only those whose file is still named in durableNames.
    std::map<int, QByteArray> durableBytes; // file -> content as of its last sync
    // Numbering starts at 1 so that 0 in ShimFile::file can mean unwatched.
    int nextFile = 1;
    std::vector<Image> *images = nullptr;

    // unix is the real VFS every call is forwarded to, and openDirectory is its original system
    // call, put back by the destructor.
    sqlite3_vfs *unix = nullptr;
    sqlite3_vfs shim{};
    sqlite3_syscall_ptr openDirectory = nullptr;

    // The name of a file in the watched folder, or an empty string.
    QString nameOf(const char *path) const
    {
        if (!path)
            return {};
        // Only files directly in the folder match. For folder "/tmp/db", path "/tmp/db/x.db-wal"
        // gives "x.db-wal", while a null path or a file in a subfolder gives an empty name and
        // stays unwatched.
        const QFileInfo info(QFile::decodeName(path));
        return info.absolutePath() == folder ? info.fileName() : QString();
    }

    // Builds the folder as a power cut would leave it now, so a file created but never synced
    // shows as empty. If the result equals the last image, no image is added, so repeated syncs
    // with nothing new add nothing.
    void note(const QString &after)
    {
        Files files;
        for (const auto &[name, file] : durableNames)
            files[name] = durableBytes[file];
        if (!images->empty() && images->back().files == files)
            return;
        images->push_back(Image{after, files});
    }
};

namespace {

// Set by the constructor and cleared by the destructor; every hook reads it, so no hook may run
// without a live PowerCutVfs.
PowerCutVfs::Private *model = nullptr;

// An open file: the unix VFS's own file follows this header.
struct ShimFile {
    sqlite3_file base;
    int file; // the model's file, or 0 when unwatched
    sqlite3_file *real()
    {
        return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(this) + offset());
    }
    // Rounds the header up to a multiple of 16 to align the unix file; a 24-byte header would give
    // (24 + 15) & ~15 = 32.
    static constexpr size_t offset() { return (sizeof(ShimFile) + 15) & ~size_t(15); }
};

ShimFile *shim(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f); }
sqlite3_file *real(sqlite3_file *f) { return shim(f)->real(); }

// Linear search of the live names; a file deleted while still open has no name, hence the label.
QString nameOfFile(int file)
{
    for (const auto &[name, f] : model->live)
        if (f == file)
            return name;
    return QStringLiteral("(deleted file %1)").arg(file);
}

// Reads the whole file from offset 0 through the given file's own methods; a zero size or any
// failure gives an empty array.
QByteArray contentOf(sqlite3_file *f)
{
    sqlite3_int64 size = 0;
    if (f->pMethods->xFileSize(f, &size) != SQLITE_OK || size <= 0)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (f->pMethods->xRead(f, bytes.data(), int(size), 0) != SQLITE_OK)
        return {};
    return bytes;
}

int xClose(sqlite3_file *f)
{
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
int xRead(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}
int xWrite(sqlite3_file *f, const void *buf, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
// Only a successful sync of a watched file counts. Its whole content becomes durable here, but its
// name becomes durable only at the next folder sync.
int xSync(sqlite3_file *f, int flags)
{
    const int rc = real(f)->pMethods->xSync(real(f), flags);
    if (rc == SQLITE_OK && shim(f)->file != 0) {
        model->durableBytes[shim(f)->file] = contentOf(real(f));
        model->note(QStringLiteral("sync of ") + nameOfFile(shim(f)->file));
    }
    return rc;
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); }
int xUnlock(sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); }
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

// Version 3 table, so the shared-memory and fetch entries are present too; each forwards to the
// unix file.
const sqlite3_io_methods shimMethods = {3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock,
    xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier,
    xShmUnmap, xFetch, xUnfetch};

int vfsOpen(sqlite3_vfs *, sqlite3_filename path, sqlite3_file *f, int flags, int *outFlags)
{
    // Placement new builds the header in SQLite's buffer and zeroes file, so a file stays
    // unwatched unless a name matches.
    auto *file = new (f) ShimFile{};
    const QString name = model->nameOf(path);
    const int rc = model->unix->xOpen(model->unix, path, file->real(), flags, outFlags);
    if (rc != SQLITE_OK || !file->real()->pMethods) {
        // A null pMethods tells SQLite the shim file needs no xClose.
        file->base.pMethods = nullptr;
        return rc;
    }
    file->base.pMethods = &shimMethods;
    if (!name.isEmpty()) {
        // Reopening an existing name reuses its number, so its synced bytes carry over.
        auto it = model->live.find(name);
        if (it == model->live.end()) {
            // Created now: a new, empty file that no sync has made durable.
            it = model->live.emplace(name, model->nextFile++).first;
            model->durableBytes[it->second] = QByteArray();
        }
        file->file = it->second;
    }
    return rc;
}

int vfsDelete(sqlite3_vfs *, const char *path, int syncDir)
{
    // The unix xDelete may sync the folder through openDirectory, which copies live into
    // durableNames, so the name must already be gone by then.
    const QString name = model->nameOf(path);
    // Gone from the live folder before the unix VFS syncs the folder.
    std::map<QString, int> before = model->live;
    if (!name.isEmpty())
        model->live.erase(name);
    const int rc = model->unix->xDelete(model->unix, path, syncDir);
    // On failure the old names come back, but a file that was already missing stays gone.
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_DELETE_NOENT)
        model->live = before;
    return rc;
}

// These forward unchanged to the unix VFS; only open, delete, sync and the folder hook touch the
// model.
int vfsAccess(sqlite3_vfs *, const char *path, int flags, int *out)
{
    return model->unix->xAccess(model->unix, path, flags, out);
}
int vfsFullPathname(sqlite3_vfs *, const char *path, int size, char *out)
{
    return model->unix->xFullPathname(model->unix, path, size, out);
}
void *vfsDlOpen(sqlite3_vfs *, const char *path) { return model->unix->xDlOpen(model->unix, path); }
void vfsDlError(sqlite3_vfs *, int size, char *out) { model->unix->xDlError(model->unix, size, out); }
void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return model->unix->xDlSym(model->unix, handle, symbol);
}
void vfsDlClose(sqlite3_vfs *, void *handle) { model->unix->xDlClose(model->unix, handle); }
int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return model->unix->xRandomness(model->unix, size, out);
}
int vfsSleep(sqlite3_vfs *, int microseconds) { return model->unix->xSleep(model->unix, microseconds); }
int vfsCurrentTime(sqlite3_vfs *, double *out) { return model->unix->xCurrentTime(model->unix, out); }
int vfsGetLastError(sqlite3_vfs *, int size, char *out)
{
    return model->unix->xGetLastError(model->unix, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return model->unix->xCurrentTimeInt64(model->unix, out);
}

// The unix VFS's "openDirectory" opens the folder of a file in order to sync
// it, and for nothing else: every name in the folder is durable from here.
int watchedOpenDirectory(const char *path, int *fd)
{
    // The path must be a file in the watched folder; syncs of other folders change nothing. The
    // note comes before the original call runs, and that call's result is returned as is.
    if (!model->nameOf(path).isEmpty()) {
        model->durableNames = model->live;
        model->note(QStringLiteral("sync of the folder"));
    }
    return reinterpret_cast<int (*)(const char *, int *)>(model->openDirectory)(path, fd);
}

} // namespace

PowerCutVfs::PowerCutVfs(const QString &folder)
{
    // Only one instance may exist at a time, since every hook goes through the global model.
    Q_ASSERT(!model);
    model = new Private;
    model->folder = QFileInfo(folder).absoluteFilePath();
    model->images = &m_images;
    const QDir dir(folder);
    // Files already present, hidden ones included, start out as both live and durable, with their
    // current bytes.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        const int id = model->nextFile++;
        model->live[name] = id;
        model->durableBytes[id] = file.readAll();
    }
    model->durableNames = model->live;
    model->note(QStringLiteral("nothing (the state before)"));

    model->unix = sqlite3_vfs_find("unix");
    Q_ASSERT(model->unix && model->unix->iVersion >= 3);
    sqlite3_vfs &v = model->shim;
    v.iVersion = 3;
    // Per-file size for SQLite: the rounded-up header plus the unix VFS's own file.
    v.szOsFile = int(ShimFile::offset()) + model->unix->szOsFile;
    v.mxPathname = model->unix->mxPathname;
    v.zName = "powercut";
    v.xOpen = vfsOpen;
    v.xDelete = vfsDelete;
    v.xAccess = vfsAccess;
    v.xFullPathname = vfsFullPathname;
    v.xDlOpen = vfsDlOpen;
    v.xDlError = vfsDlError;
    v.xDlSym = vfsDlSym;
    v.xDlClose = vfsDlClose;
    v.xRandomness = vfsRandomness;
    v.xSleep = vfsSleep;
    v.xCurrentTime = vfsCurrentTime;
    v.xGetLastError = vfsGetLastError;
    v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // Kept so the hook can call through to it and the destructor can restore it.
    model->openDirectory = model->unix->xGetSystemCall(model->unix, "openDirectory");
    Q_ASSERT(model->openDirectory);
    model->unix->xSetSystemCall(
        model->unix, "openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(watchedOpenDirectory));
    // Registering as the default sends every connection that does not name a VFS through the shim.
    sqlite3_vfs_register(&model->shim, 1);
}

// Unregisters the shim, makes unix the default again and puts back its system call before freeing
// the model; the recorded images stay in m_images.
PowerCutVfs::~PowerCutVfs()
{
    sqlite3_vfs_unregister(&model->shim);
    sqlite3_vfs_register(model->unix, 1);
    model->unix->xSetSystemCall(model->unix, "openDirectory", model->openDirectory);
    delete model;
    model = nullptr;
}

bool PowerCutVfs::restore(const Files &files, const QString &folder)
{
    // Each named file is created or truncated and then written; files in the folder that are not
    // in the map are left as they are. On the first failed open or short write it returns false,
    // and earlier files stay written.
    for (const auto &[name, bytes] : files) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}
