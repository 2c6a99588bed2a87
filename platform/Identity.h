#pragma once

// The program's name, version and maker as Qt knows them. The program and
// its command-line tools set the same identity, so that Qt's standard
// folders (the user's data folder among them) are the same for both; a tool
// must not change the names afterwards.
//
// The names decide the user's data folder (QStandardPaths::AppDataLocation):
// - Linux and the other freedesktop.org systems: the program's command name,
//   as is the custom there: ~/.local/share/tolu-cards (or
//   $XDG_DATA_HOME/tolu-cards). A plain ASCII name is easy to type in a
//   terminal and to find beside other programs' folders, and it is the name
//   of the executable, the package and the desktop entry.
// - Windows and macOS: maker and program, as is the custom there:
//   %APPDATA%\Ketra工作室\Tolu积分卡管理系统,
//   ~/Library/Application Support/Ketra工作室/Tolu积分卡管理系统.
// Window titles are set by each window and do not depend on these names.
void setCoreApplicationIdentity();
