#pragma once

// A new file written whole or not at all, for writers that stream (a copy of
// the database, an export): the bytes go to a hidden temporary file beside
// the target (".<name>.XXXXXX"), locked for as long as it exists so that a
// clean-up of stale temporaries leaves it alone; commit() syncs it and links
// it in under the target's name, never replacing an entry of that name.
// Destroyed without commit(), the temporary file is removed.
//
// Qt Core only.

#include <QByteArray>
#include <QString>

class NewFile {
public:
    explicit NewFile(const QString &target);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Whether the temporary file was made; otherwise error() says why.
    bool isValid() const;
    // The temporary file's path, for a writer that opens it by name.
    QString path() const;

    // Appends bytes to the temporary file; false (error() set) on failure.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }

    // Syncs the file and links it in under the target's name. False when
    // that fails (an entry of that name appeared meanwhile, a full disk).
    bool commit();

    // The system's error number of the last failure (errno).
    int error() const { return m_error; }
    // The last failure, in Chinese.
    QString reason() const;

private:
    QString m_target;
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
};
