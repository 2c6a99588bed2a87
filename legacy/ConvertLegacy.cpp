/*
 * Runs one LegacyConversion to its end as a blocking call by spinning a local event loop until
 * finished arrives, then hands the converted temporary file to publishConverted for the
 * destination. The destination is checked before anything starts, and checked again when
 * publishing fails.
 */
#include "legacy/ConvertLegacy.h"

#include "legacy/LegacyFile.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

QString legacyReaderFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("tolu-legacy-reader.exe");
#else
    return QStringLiteral("tolu-legacy-reader");
#endif
}

LegacyResult convertLegacyFile(const QString &oldPath, const QString &newPath, const QString &reader,
    const std::function<void(qint64, qint64)> &progress)
{
    LegacyResult refused;
    refused.file = QFileInfo(oldPath).fileName();
    // The isSymLink test also catches a dangling link, for which exists() follows the link and
    // reports false.
    if (QFileInfo(newPath).exists() || QFileInfo(newPath).isSymLink()) {
        refused.kind = LegacyResult::TargetExists;
        refused.detail = newPath;
        return refused;
    }

    LegacyConversion conversion(oldPath, reader);
    QEventLoop loop;
    // Connected before start, because finished is always emitted queued; even a failure inside
    // start is caught once exec runs.
    QObject::connect(&conversion, &LegacyConversion::finished, &loop, &QEventLoop::quit);
    if (progress)
        QObject::connect(&conversion, &LegacyConversion::progress, &loop, progress);
    conversion.start(newPath);
    loop.exec();

    LegacyResult result = conversion.result();
    if (!result.ok())
        return result;
    QString reason;
    // On a failed publish the temporary is removed. A destination that exists by now is reported
    // as TargetExists instead of a write failure.
    if (!publishConverted(conversion.convertedFile(), newPath, &reason)) {
        QFile::remove(conversion.convertedFile());
        result.kind = LegacyResult::WriteFailed;
        result.detail = reason;
        if (QFileInfo(newPath).exists()) {
            result.kind = LegacyResult::TargetExists;
            result.detail = newPath;
        }
    }
    return result;
}
