#pragma once

// Card databases of a given size for the benchmarks. Each is built once
// from the program's own template, with the template's schema, and kept in
// a cache folder so that later runs start at once: $TOLU_BENCH_DIR, or
// "tolu-bench" in the system's temporary folder.

#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

QString cacheDir();

// The card number of the i-th card (1-based): its decimal text.
QString cardNumber(qint64 i);

// The path of a database holding exactly `cards` cards (4: the template
// itself). Built on first use; the file is only read afterwards.
QString cardFile(qint64 cards);

// A private copy of cardFile(cards) for benchmarks that write; removed by
// the destructor. Copies of one size are told apart by their tag.
class WorkCopy {
public:
    explicit WorkCopy(qint64 cards, const QString &tag = {});
    ~WorkCopy();
    WorkCopy(const WorkCopy &) = delete;
    WorkCopy &operator=(const WorkCopy &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The card table's columns, in order.
const QStringList &cardColumns();

// The n-th of a sequence of card numbers that visits every card of the
// table once, in an order scattered over the whole table (each next one
// 7,919 cards further on), before it starts again.
QString scatteredCard(qint64 n, qint64 cards);

// Syncs the file and asks the system to drop its pages from the page
// cache (posix_fadvise, which needs no privilege), so that the next read
// comes from the disk. Returns the share of its pages still cached
// afterwards, 0 when all were dropped, or -1 when that cannot be known.
double dropFromPageCache(const QString &path);
// Reads the whole file, which brings it back into the page cache.
void readThrough(const QString &path);

// The median of a benchmark's repetitions, the lowest and the highest, and
// how widely they spread: (highest - lowest) / median.
struct Figure {
    double median = 0;
    double spread = 0;
    double low = 0;
    double high = 0;
};
Figure figure(std::vector<double> times);

// The command line, with the given number of repetitions of each case
// and Google Benchmark's random interleaving of them, unless it says
// otherwise: each repetition of one case runs at another moment than the
// next, so that a slow spell of the shared machine falls on every case
// alike.
std::vector<char *> withRepetitions(int argc, char **argv, int repetitions);

} // namespace bench
