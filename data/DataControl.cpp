#include "data/DataControl.h"

#include "data/RecordSource.h"
#include "data/ServerRecordSource.h"
#include "platform/DataFiles.h"

#include <QLineEdit>
#include <QPointer>

#include <vector>

// How the control behaves where a record set leaves a choice:
//
// - A find without a match leaves the current row where it was (NoMatch).
// - A new row that nobody typed into is not stored: the next move or find
//   drops it and moves on from the row that was current before AddNew.
// - A stored new row becomes the current row, and the move that stored it
//   goes on from there: after AddNew, typing and MoveNext the position is
//   past the last row, where the new row now is the last one.
// - On an empty table every move leaves the position before the first and
//   past the last row at once, and the boxes empty.
// - Past the last row or before the first there is no current row, and the
//   boxes are empty. Text typed into them there is not thrown away: the next
//   move stores it as a new row, as if AddNew had been chosen first.
// - After Delete the position is the gap where the row was: MoveNext reaches
//   the row after it (or EOF), MovePrevious the one before (or BOF). Box
//   edits of the deleted row are dropped with it.
// - AddNew while a new row is pending first stores that row (like a move).
//   Delete while a new row is pending drops the new row and removes nothing
//   from the table; the row current before AddNew is current again.
// - A refused write cancels the operation: the typed text stays in its box,
//   the position stays, and the reason is shown once. The one exception is
//   an edit of a card that another program deleted meanwhile: that is said,
//   and the move goes on from the deleted card's gap.
// - Pending edits are written by flush(), not by close() or the destructor:
//   a window flushes before it closes.
// - With no database open, nothing can be stored: text typed into the boxes
//   is reported once, by the next move, find or flush, and taken back.

namespace {

// Puts text into a bound box the way a card first appears: showing the start
// of the text, with the caret before its first character. A stamped date is
// wider than its box, and the box must show the year, not the seconds.
// QLineEdit::setText puts the caret at the end, also when the text is the
// one the box already shows (a failed look-up, "first" on the first card).
void putText(QLineEdit *box, const QString &text)
{
    box->setText(text);
    box->setCursorPosition(0);
}

struct Binding {
    QPointer<QLineEdit> box;
    QString column;
    QString shown; // the text the box showed when the row was put on screen
};

} // namespace

struct DataControl::Private {
    Private(MessageBoxes &b, QWidget *o)
        : boxes(b)
        , owner(o)
    {
    }

    MessageBoxes &boxes;
    QPointer<QWidget> owner;
    QString databaseName;
    QString recordSource;
    std::vector<Binding> bindings;
    std::unique_ptr<RecordSet> source = std::make_unique<RecordSource>();
    QString server; // a server's connection string: the tables are there, not in the file
    bool adding = false; // a new row is on screen, not yet stored
    bool noMatch = false;
    QVariantHash edits; // Edit / SetField values waiting for Update

    bool report(const DataError &error)
    {
        boxes.show(
            owner, Message{error.message(), toluTitle(), MsgButtons::Ok, MsgIcon::Critical, MsgResult::Ok});
        return false;
    }

    bool failed() { return report(source->error()); }

    // Puts the current row (or nothing: a new row, no row) into the boxes.
    void show()
    {
        for (Binding &b : bindings) {
            if (!b.box)
                continue;
            putText(b.box, adding ? QString() : source->value(b.column).toString());
            b.shown = b.box->text();
        }
    }

    // The boxes whose text differs from what they showed; an empty box is
    // the empty text, never Null.
    QVariantHash changedBoxes() const
    {
        QVariantHash changed;
        for (const Binding &b : bindings) {
            if (!b.box)
                continue;
            const QString text = b.box->text();
            if (text != b.shown)
                changed.insert(b.column, text.isNull() ? QStringLiteral("") : text);
        }
        return changed;
    }

    void markShown()
    {
        for (Binding &b : bindings)
            if (b.box)
                b.shown = b.box->text();
    }

    // Save on move: writes the changed boxes into the current row, or stores
    // the new row. False (reported) when the write was refused; nothing then
    // changes, so the typed text stays in its box.
    bool save(bool dropUntouchedNewRow)
    {
        const QVariantHash changed = changedBoxes();
        if (changed.isEmpty()) {
            if (adding && dropUntouchedNewRow)
                adding = false;
            return true;
        }
        const bool stored
            = adding || !source->hasCurrentRow() ? source->insert(changed) : source->update(changed);
        if (!stored) {
            const bool rowGone = source->error().kind == DataError::RowGone;
            failed();
            if (!rowGone)
                return false;
            // Another program deleted the card meanwhile: there is nothing
            // left to save into (the user has been told), so the boxes let
            // the edit go and the move goes on from the card's gap.
            show();
            return true;
        }
        adding = false;
        markShown();
        return true;
    }

    // With no database open there is nowhere to store typing: rather than
    // let it vanish unnoticed, say so once, and put the boxes back.
    void dropUnstorable()
    {
        if (changedBoxes().isEmpty())
            return;
        report(DataError{.kind = DataError::NotOpen});
        for (Binding &b : bindings)
            if (b.box)
                putText(b.box, b.shown);
    }

    template<class Move>
    bool move(Move step)
    {
        if (!source->isOpen()) {
            dropUnstorable();
            return true;
        }
        if (!save(true))
            return false;
        const bool moved = step();
        show();
        return moved || failed();
    }
};

DataControl::DataControl(MessageBoxes &boxes, QWidget *owner)
    : QObject(owner)
    , d(std::make_unique<Private>(boxes, owner))
{
}

DataControl::~DataControl() = default;

void DataControl::setDatabaseName(const QString &path) { d->databaseName = path; }
void DataControl::setServer(const QString &conninfo) { d->server = conninfo; }
void DataControl::setRecordSource(const QString &table) { d->recordSource = table; }

void DataControl::bind(QLineEdit *box, const QString &column)
{
    Binding binding{box, column, QString()};
    if (d->source->isOpen() && !d->adding) {
        putText(box, d->source->value(column).toString());
        binding.shown = box->text();
    }
    d->bindings.push_back(binding);
}

bool DataControl::refresh()
{
    close();
    if (d->databaseName.isEmpty())
        return true;
    QStringList columns;
    for (const Binding &b : d->bindings)
        if (!columns.contains(b.column))
            columns.append(b.column);
    if (d->server.isEmpty())
        d->source = std::make_unique<RecordSource>();
    else
        d->source = std::make_unique<ServerRecordSource>();
    if (!d->source->open(d->server.isEmpty() ? d->databaseName : d->server, d->recordSource, columns)) {
        if (d->source->error().isError())
            return d->failed();
        return true;
    }
    d->show();
    return true;
}

void DataControl::close()
{
    d->source->close();
    d->adding = false;
    d->noMatch = false;
    d->edits.clear();
    d->show();
}

bool DataControl::isOpen() const { return d->source->isOpen(); }

bool DataControl::MoveFirst()
{
    return d->move([this] { return d->source->moveFirst(); });
}

bool DataControl::MoveLast()
{
    return d->move([this] { return d->source->moveLast(); });
}

bool DataControl::MoveNext()
{
    return d->move([this] { return d->source->moveNext(); });
}

bool DataControl::MovePrevious()
{
    return d->move([this] { return d->source->movePrevious(); });
}

// With no database there is no record set: both ends at once, like an empty
// table. A pending new row is a current row.
bool DataControl::atBOF() const { return !d->adding && (!d->source->isOpen() || d->source->atBOF()); }
bool DataControl::atEOF() const { return !d->adding && (!d->source->isOpen() || d->source->atEOF()); }

bool DataControl::FindFirst(const QString &column, const QString &value)
{
    if (!d->source->isOpen()) {
        d->dropUnstorable();
        d->noMatch = true;
        return true;
    }
    bool found = false;
    const bool ok = d->move([&] { return d->source->findFirst(column, value, &found); });
    d->noMatch = !found;
    return ok;
}

bool DataControl::NoMatch() const { return d->noMatch; }

bool DataControl::AddNew()
{
    if (!d->source->isOpen()) {
        d->dropUnstorable();
        return true;
    }
    if (!d->save(true))
        return false;
    d->adding = true;
    d->show();
    return true;
}

bool DataControl::isAddingNew() const { return d->adding; }

void DataControl::CancelNew()
{
    if (!d->adding)
        return;
    d->adding = false;
    d->show();
}

bool DataControl::Delete()
{
    if (!d->source->isOpen())
        return true;
    if (d->adding) {
        CancelNew();
        return true;
    }
    if (!d->source->hasCurrentRow())
        return d->report(DataError{.kind = DataError::NoCurrentRow});
    if (!d->source->deleteCurrent())
        return d->failed();
    d->show();
    return true;
}

bool DataControl::Edit()
{
    if (!d->source->isOpen())
        return true;
    d->edits.clear();
    if (!d->adding && !d->source->hasCurrentRow())
        return d->report(DataError{.kind = DataError::NoCurrentRow});
    return true;
}

void DataControl::SetField(const QString &column, const QVariant &value)
{
    if (d->source->isOpen())
        d->edits.insert(column, value);
}

bool DataControl::Update()
{
    if (!d->source->isOpen() || d->edits.isEmpty())
        return true;
    bool stored = false;
    if (d->adding) {
        QVariantHash row = d->changedBoxes();
        row.insert(d->edits);
        stored = d->source->insert(row);
    } else {
        stored = d->source->update(d->edits);
    }
    if (!stored)
        return d->failed();
    const QVariantHash written = d->edits;
    d->edits.clear();
    // The boxes of the written columns show the stored value; other boxes
    // keep any text typed meanwhile, still pending.
    for (Binding &b : d->bindings) {
        if (b.box && (d->adding || written.contains(b.column))) {
            putText(b.box, d->source->value(b.column).toString());
            b.shown = b.box->text();
        }
    }
    d->adding = false;
    return true;
}

QVariant DataControl::field(const QString &column) const
{
    if (d->adding)
        return {};
    return d->source->value(column);
}

bool DataControl::hasPendingChange() const
{
    return d->adding || !d->edits.isEmpty() || !d->changedBoxes().isEmpty();
}

bool DataControl::flush()
{
    if (!d->source->isOpen()) {
        d->dropUnstorable();
        return true;
    }
    return d->save(false);
}

void DataControl::discardPending()
{
    if (d->adding) {
        CancelNew();
        return;
    }
    for (Binding &b : d->bindings)
        if (b.box)
            putText(b.box, b.shown);
}

QList<DataControl::Unstored> DataControl::storePendingUnattended()
{
    QVariantHash pending = d->changedBoxes();
    QList<Unstored> unstored;
    // In the order of the boxes.
    const auto giveUp = [&](const QVariantHash &fields, const QString &reason) {
        for (const Binding &b : d->bindings)
            if (fields.contains(b.column))
                unstored.append({b.column, fields.value(b.column).toString(), reason});
    };
    if (pending.isEmpty())
        return unstored;
    if (!d->source->isOpen()) {
        giveUp(pending, DataError{.kind = DataError::NotOpen}.message());
        return unstored;
    }
    // A refused field is left out and the rest written again, until the
    // database takes what is left (or nothing is left).
    while (!pending.isEmpty()) {
        const bool adding = d->adding || !d->source->hasCurrentRow();
        if (adding ? d->source->insert(pending) : d->source->update(pending))
            break;
        const DataError &error = d->source->error();
        if (error.kind != DataError::Refused || !pending.contains(error.column)) {
            // Nothing can be written at all (read-only, busy, the card gone).
            giveUp(pending, error.message());
            return unstored;
        }
        giveUp({{error.column, pending.value(error.column)}}, error.message());
        pending.remove(error.column);
    }
    if (!pending.isEmpty()) {
        d->adding = false;
        for (Binding &b : d->bindings)
            if (b.box && pending.contains(b.column))
                b.shown = b.box->text();
    }
    return unstored;
}

bool useDatabaseBesideProgram(DataControl &control, const Seams &seams, QWidget *window)
{
    const QString server = seams.appDir.server();
    if (!server.isEmpty()) {
        control.setServer(server);
        control.setDatabaseName(server);
        return true;
    }
    const QString path = seams.appDir.filePath(databaseFileName());
    if (dataFileExists(path)) {
        control.setDatabaseName(path);
        return true;
    }
    seams.boxes.show(window,
        {QStringLiteral(u"数据库文件 %1 不在%2").arg(databaseFileName(), seams.appDir.nameInMessages()),
            toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
    return false;
}
