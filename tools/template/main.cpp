// Builds the template database from its schema-and-rows script.
//
//   tolu-template <script.sql> <output>
//
// The script's placeholder {{DEFAULT_PASSWORD_DIGEST}} becomes the salted
// digest of the default password, made by the program's own digest, so the
// template and the login can never disagree. The output is byte-identical
// on every run: a fixed page size, the default rollback journal, and a
// VACUUM at the end. It is written to a temporary file beside the output
// and renamed over it only when complete, so a failed run leaves no
// half-written template behind.

#include "digest/Module1.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

const QString placeholder = QStringLiteral("{{DEFAULT_PASSWORD_DIGEST}}");
const QString defaultPassword = QStringLiteral("640273815");

int fail(const QString &what)
{
    std::fprintf(stderr, "tolu-template: %s\n", qPrintable(what));
    return 1;
}

bool exec(sqlite3 *db, const QByteArray &sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

void removeWithJournal(const std::filesystem::path &path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path.string() + "-journal", ignored);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail(QStringLiteral("usage: tolu-template <script.sql> <output>"));
    const QString scriptPath = QString::fromLocal8Bit(argv[1]);
    const std::filesystem::path output(argv[2]);
    const std::filesystem::path temporary(output.string() + ".tmp");

    QFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(scriptPath, scriptFile.errorString()));
    QString script = QString::fromUtf8(scriptFile.readAll());
    if (script.count(placeholder) != 1)
        return fail(QStringLiteral("%1 must hold %2 exactly once").arg(scriptPath, placeholder));
    script.replace(placeholder, saltedPasswordDigest(defaultPassword));

    removeWithJournal(temporary);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return fail(QStringLiteral("cannot create %1: %2").arg(QString::fromStdString(temporary), reason));
    }
    QString error;
    const bool built = exec(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE;", &error)
        && exec(db, "BEGIN; " + script.toUtf8() + "\n; COMMIT;", &error) && exec(db, "VACUUM;", &error);
    if (sqlite3_close(db) != SQLITE_OK && built)
        error = QStringLiteral("cannot close the database");
    if (!built || !error.isEmpty()) {
        removeWithJournal(temporary);
        return fail(QStringLiteral("%1: %2").arg(scriptPath, error));
    }

    std::error_code renameError;
    std::filesystem::rename(temporary, output, renameError);
    if (renameError) {
        removeWithJournal(temporary);
        return fail(QStringLiteral("cannot write %1: %2")
                        .arg(QString::fromStdString(output), QString::fromStdString(renameError.message())));
    }
    return 0;
}
