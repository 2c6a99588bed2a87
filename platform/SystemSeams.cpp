#include "platform/SystemSeams.h"

#include <QCoreApplication>

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

QString ProgramDirectory::path() const { return QCoreApplication::applicationDirPath(); }
