#include "admin/Admin.h"
#include "platform/Identity.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The same identity as the program, so that the default database is the
    // one the program uses (the user's data folder follows from it).
    setCoreApplicationIdentity();
    QCoreApplication app(argc, argv);
    return runAdmin(QCoreApplication::arguments());
}
