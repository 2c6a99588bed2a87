#pragma once

// Card databases of a given size for the benchmarks. Each is built once
// from the program's own template, with the template's schema, and kept in
// a cache folder so that later runs start at once: $TOLU_BENCH_DIR, or
// "tolu-bench" in the system's temporary folder.

#include <QString>
#include <QStringList>

namespace bench {

QString cacheDir();

// The card number of the i-th card (1-based): its decimal text.
QString cardNumber(qint64 i);

// The path of a database holding exactly `cards` cards (4: the template
// itself). Built on first use; the file is only read afterwards.
QString cardFile(qint64 cards);

// A private copy of cardFile(cards) for benchmarks that write; removed by
// the destructor.
class WorkCopy {
public:
    explicit WorkCopy(qint64 cards);
    ~WorkCopy();
    WorkCopy(const WorkCopy &) = delete;
    WorkCopy &operator=(const WorkCopy &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The card table's columns, in order.
const QStringList &cardColumns();

} // namespace bench
