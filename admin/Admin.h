#pragma once

// The administration command tolu-cards-admin: the shop's chores on the
// card database, from a terminal or a script, without windows.
//
//   tolu-cards-admin [--db FILE | --data-dir FOLDER] SUBCOMMAND [options] [arguments]
//
// Subcommands: backup, restore, check, export, import, reset-password,
// convert-legacy; each with --help. Exit status 0 on success, 1 on a
// problem found (nothing changed), 2 on a wrong command line. Messages are
// Chinese; a progress line is shown on standard error only when it is a
// terminal.

#include <QStringList>

// Runs the command line (the first argument is the program itself); the
// application object must exist. Returns the exit status.
int runAdmin(const QStringList &arguments);
