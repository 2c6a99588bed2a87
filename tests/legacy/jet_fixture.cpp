// Writes an old-format (Jet 3) card file: the template's login row and
// cards, or a given number of numbered cards.
//
//   tolu-jet-fixture <file> [<cards>]

#include "legacy/JetWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// Builds the template's login and card tables, swaps the card rows for the given number of
// generated cards when a count is given, and writes a Jet 3 file at the given path. Exits with 2
// on wrong usage or a count that is not a whole number of at least 0, with 1 when the writer
// reports an error, and with 0 otherwise.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: tolu-jet-fixture <file> [<cards>]\n");
        return 2;
    }
    QList<jet3::Table> tables = jet3::templateTables();
    if (args.size() == 2) {
        bool ok = false;
        const int count = args[1].toInt(&ok);
        if (!ok || count < 0) {
            std::fprintf(stderr, "tolu-jet-fixture: not a number of cards: %s\n", qPrintable(args[1]));
            return 2;
        }
        QList<jet3::Row> cards;
        cards.reserve(count);
        // Card i gets number i and balance i % 1000: card 1234 has balance 234.
        for (int i = 1; i <= count; ++i)
            cards.append({QString::number(i), QStringLiteral(u"顾客%1").arg(i),
                QStringLiteral(u"2010年09月25日 12时58分26秒"), QStringLiteral(u"备注%1").arg(i),
                QString::number(i % 1000)});
        // Index 1 is the card table, as the tests also use it; the login row stays.
        tables[1].rows = cards;
    }
    QString error;
    if (!jet3::write(args[0], tables, &error)) {
        std::fprintf(stderr, "tolu-jet-fixture: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
