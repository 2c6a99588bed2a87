// Drives the record source from a process of its own, for the tests that
// kill it or run it as another user.
//
//   tolu-recordsource-driver writes <file> <seed> <first>
//       An endless random sequence of adds, updates and deletes on table hm.
//       Before each write it prints "op <n> add|update|delete <card>", after
//       it has returned "done <n>" (n counts up from first + 1). Every value
//       written carries n: an added card is ("c<n>", "u<n>", "d<n>",
//       "r<n>", "<n>"); an update writes the last four columns of an
//       existing card likewise. So a card whose columns carry different
//       numbers was written halfway.
//
//   tolu-recordsource-driver try <file> <table> open|update <column> <value>
//       Opens the table (and updates that column of its first row); prints
//       "ok", or "error: " and the message the user would see.

#include "data/RecordSource.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <random>

namespace {

const QStringList columns = {QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"),
    QStringLiteral(u"开卡日期"), QStringLiteral(u"备注"), QStringLiteral(u"当前积分")};

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int failed(const RecordSource &rs)
{
    say(QStringLiteral("error: ") + rs.error().message());
    return 1;
}

QVariantHash valuesOf(qint64 n, bool withCardNumber)
{
    const QString number = QString::number(n);
    QVariantHash values{{columns[1], QLatin1Char('u') + number}, {columns[2], QLatin1Char('d') + number},
        {columns[3], QLatin1Char('r') + number}, {columns[4], number}};
    if (withCardNumber)
        values.insert(columns[0], QLatin1Char('c') + number);
    return values;
}

int writes(const QString &path, unsigned seed, qint64 n)
{
    RecordSource rs;
    if (!rs.open(path, QStringLiteral("hm"), columns))
        return failed(rs);
    QStringList cards;
    for (bool ok = rs.moveFirst(); ok && !rs.atEOF(); ok = rs.moveNext())
        cards.append(rs.value(columns[0]).toString());
    std::mt19937 random(seed);
    for (;;) {
        ++n;
        const int roll = int(random() % 100);
        const char kind = cards.size() < 20 || (roll < 40 && cards.size() < 200) ? 'a'
            : roll < 75                                                          ? 'u'
                                                                                 : 'd';
        bool ok = false;
        if (kind == 'a') {
            const QString card = QStringLiteral("c%1").arg(n);
            say(QStringLiteral("op %1 add %2").arg(n).arg(card));
            ok = rs.insert(valuesOf(n, true));
            cards.append(card);
        } else {
            const qsizetype index = qsizetype(random() % cards.size());
            const QString card = cards[index];
            say(QStringLiteral("op %1 %2 %3")
                    .arg(n)
                    .arg(QLatin1String(kind == 'u' ? "update" : "delete"), card));
            bool found = false;
            ok = rs.findFirst(columns[0], card, &found) && found
                && (kind == 'u' ? rs.update(valuesOf(n, false)) : rs.deleteCurrent());
            if (kind == 'd')
                cards.remove(index);
        }
        if (!ok)
            return failed(rs);
        say(QStringLiteral("done %1").arg(n));
    }
}

int attempt(const QString &path, const QString &table, const QStringList &what)
{
    RecordSource rs;
    if (!rs.open(path, table))
        return failed(rs);
    if (what.value(0) == QLatin1String("update") && !rs.update({{what.value(1), what.value(2)}}))
        return failed(rs);
    say(QStringLiteral("ok"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("writes"))
        return writes(args[2], args[3].toUInt(), args[4].toLongLong());
    if (args.size() >= 5 && args[1] == QLatin1String("try"))
        return attempt(args[2], args[3], args.mid(4));
    std::fputs("usage: tolu-recordsource-driver writes <file> <seed> <first>\n"
               "       tolu-recordsource-driver try <file> <table> open|update <column> <value>\n",
        stderr);
    return 2;
}
