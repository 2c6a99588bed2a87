#pragma once

// The operating system's reason for a failure, in the program's language.
// The system's own text (strerror, Qt's errorString) is English on most
// machines; nothing the user reads may be, so every reason goes through here.

#include <QString>

// The reason behind a C library error number (errno): a short Chinese
// phrase without a full stop, e.g. "磁盘空间不足". An unknown number gives
// "系统错误（代码 N）", never the system's own text.
QString systemErrorText(int errnum);
