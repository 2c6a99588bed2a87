#pragma once

// The bound record source of a data window: it opens one table of the
// database file, keeps a current row, and feeds the line edits bound to the
// table's columns. Before every move or find it writes back the boxes whose
// text changed since the row was shown (save on move): the windows have no
// save button, so this is how typing reaches the file.
//
// Every operation reports its own failures once, through the message-box
// seam, in Chinese, and returns false; a refused write cancels the move and
// leaves the typed text in its box. With no database (empty DatabaseName)
// every operation succeeds without effect and the boxes stay empty; text
// typed into them is reported, once, as not storable and taken back.

#include "platform/Seams.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QLineEdit;
class RecordSource;

class DataControl : public QObject {
    Q_OBJECT
public:
    // owner: the window the control belongs to (and is deleted with); its
    // messages are shown over it.
    DataControl(MessageBoxes &boxes, QWidget *owner);
    ~DataControl() override;

    void setDatabaseName(const QString &path);
    // A database server's connection string: the next refresh() opens the
    // table there (ServerRecordSource) instead of in the file named by
    // DatabaseName. Empty (the default): the file.
    void setServer(const QString &conninfo);
    void setRecordSource(const QString &table);

    // Binds a box to a column (the box's DataField). Call before refresh().
    void bind(QLineEdit *box, const QString &column);

    // Opens DatabaseName / RecordSource and stands on the first row; the bound
    // boxes show it. An empty DatabaseName opens nothing and reports nothing.
    // A file that is no database of ours (or lacks the table or a column)
    // opens nothing, is never modified, and is reported once.
    bool refresh();
    void close();
    bool isOpen() const;

    bool MoveFirst();
    bool MoveLast();
    bool MoveNext();
    bool MovePrevious();
    bool atBOF() const; // before the first row (also true on an empty table)
    bool atEOF() const; // past the last row (also true on an empty table)

    // Makes the first row (in table order) whose column equals value exactly
    // current. Without a match NoMatch() is true and the current row stays.
    bool FindFirst(const QString &column, const QString &value);
    bool NoMatch() const;

    // Starts a new, empty row; the boxes show it empty. It is stored by the
    // next move or find only if some box was changed.
    bool AddNew();
    bool isAddingNew() const;
    // Drops an unsaved new row and shows the row that was current before it.
    void CancelNew();

    // Removes the current row at once. The position then lies between rows:
    // MoveNext reaches the row after it (or EOF).
    bool Delete();

    // Explicit edit of the current row: Edit, SetField..., Update. The row is
    // on disk when Update returns.
    bool Edit();
    void SetField(const QString &column, const QVariant &value);
    bool Update();

    // The current row's value of a column; a null QVariant for Null or no row.
    QVariant field(const QString &column) const;

    // True while a bound box differs from what it showed, or a new row is open.
    bool hasPendingChange() const;
    // Writes a pending change now (used before a window closes). False if the
    // write was refused; the text stays in its box.
    bool flush();
    // Gives up a pending change: the boxes show the stored row again, and an
    // unsaved new row is dropped (the row current before it is shown).
    void discardPending();

    // For the end of the program, when nobody can be asked (a shutdown
    // signal, the end of the desktop session): writes what the database
    // accepts of a pending change, leaving out each field that it refuses,
    // and shows no message box. Returns the fields that could not be
    // stored, with the text typed and the reason; their text stays in the
    // boxes, still pending.
    struct Unstored {
        QString column;
        QString text;
        QString reason;
    };
    QList<Unstored> storePendingUnattended();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The load step of the windows that need the database but do not create it:
// points control at the database in the data folder (the program's own
// folder unless the program chose another one), or, when there is none,
// tells so over window (the control then opens nothing). Returns whether the
// file was there. When the cards are on a server (seams.appDir.server()),
// points control at the server instead; the login window has set the
// server up or refused it before.
bool useDatabaseBesideProgram(DataControl &control, const Seams &seams, QWidget *window);
