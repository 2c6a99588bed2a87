#pragma once

// A power cut for tests. While a PowerCutVfs lives, SQLite reaches every
// file through it (it is the default VFS): it passes each call on to
// SQLite's own unix VFS and keeps a model of what the disk holds durably in
// one folder:
//
// - a file's content is durable as of its last sync (xSync);
// - a name in the folder (a file created, a file deleted) is durable as of
//   the last sync of the folder itself. The unix VFS syncs the folder after
//   the first sync of a new journal and after a delete that asks for it;
//   both go through its "openDirectory" system call, which is used for
//   nothing else and which the model therefore watches.
//
// Writes, truncations, creations and deletions change only the live files
// until one of those syncs. After each sync the model notes an image: the
// files (names and bytes) that a power cut at that moment would leave.
// SQLite itself never renames a file, so there is no rename to watch.
//
// Rollback-journal files only: shared memory (WAL) is passed on unwatched.

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

class PowerCutVfs {
public:
    // What the folder holds after a power cut: each file's name and bytes.
    using Files = std::map<QString, QByteArray>;
    struct Image {
        QString after; // the sync that made this state durable, for messages
        Files files;
    };

    // Watches folder; what is in it now counts as durable.
    explicit PowerCutVfs(const QString &folder);
    ~PowerCutVfs();
    PowerCutVfs(const PowerCutVfs &) = delete;
    PowerCutVfs &operator=(const PowerCutVfs &) = delete;

    // The images noted so far, first the state when watching began.
    const std::vector<Image> &images() const { return m_images; }

    // Writes files into folder (which must exist), as a restart would find them.
    static bool restore(const Files &files, const QString &folder);

    struct Private;

private:
    std::vector<Image> m_images;
};
