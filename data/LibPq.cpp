/*
 * Loads libpq with dlopen at first use and resolves each listed function into one shared table.
 * libPq() runs that load once, even across threads, and returns the table, or null when the
 * library or a function is missing. libPqProblem() triggers the same load and returns the recorded
 * Chinese reason. The file name must be set before the first libPq() call.
 */
#include "data/LibPq.h"

#include <dlfcn.h>

#include <mutex>

namespace {

const char *g_fileName = "libpq.so.5";
std::once_flag g_once;
LibPq g_table;
// Set only after every function resolved, so callers never get a partly filled table.
const LibPq *g_loaded = nullptr;
QString g_problem;

template<typename Function>
bool resolve(void *library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(::dlsym(library, name));
    if (*function)
        return true;
    g_problem = QStringLiteral(u"PostgreSQL 客户端库 %1 缺少函数 %2，请安装或更新软件包 libpq5。")
                    .arg(QString::fromLocal8Bit(g_fileName), QString::fromLatin1(name));
    return false;
}

void load()
{
    // Local, so that libpq's names never stand in for anything of the
    // program's; once complete, loaded for good, as its connections live to
    // the end.
    void *library = ::dlopen(g_fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        g_problem = QStringLiteral(u"找不到 PostgreSQL 客户端库 %1，请安装软件包 libpq5。")
                        .arg(QString::fromLocal8Bit(g_fileName));
        return;
    }
// Each failed lookup closes the library and returns before g_loaded is set. Since call_once never
// runs load again, libPq() then stays null for the life of the program.
#define TOLU_RESOLVE(name)                                                                                   \
    if (!resolve(library, #name, &g_table.name)) {                                                           \
        ::dlclose(library);                                                                                  \
        return;                                                                                              \
    }
    TOLU_RESOLVE(PQclear)
    TOLU_RESOLVE(PQcmdTuples)
    TOLU_RESOLVE(PQconnectdbParams)
    TOLU_RESOLVE(PQconnectionNeedsPassword)
    TOLU_RESOLVE(PQconnectionUsedPassword)
    TOLU_RESOLVE(PQconninfoFree)
    TOLU_RESOLVE(PQconninfoParse)
    TOLU_RESOLVE(PQconsumeInput)
    TOLU_RESOLVE(PQerrorMessage)
    TOLU_RESOLVE(PQexec)
    TOLU_RESOLVE(PQfinish)
    TOLU_RESOLVE(PQfreemem)
    TOLU_RESOLVE(PQgetResult)
    TOLU_RESOLVE(PQgetisnull)
    TOLU_RESOLVE(PQgetlength)
    TOLU_RESOLVE(PQgetvalue)
    TOLU_RESOLVE(PQisBusy)
    TOLU_RESOLVE(PQntuples)
    TOLU_RESOLVE(PQputCopyData)
    TOLU_RESOLVE(PQputCopyEnd)
    TOLU_RESOLVE(PQresultErrorField)
    TOLU_RESOLVE(PQresultStatus)
    TOLU_RESOLVE(PQsendPrepare)
    TOLU_RESOLVE(PQsendQueryParams)
    TOLU_RESOLVE(PQsendQueryPrepared)
    TOLU_RESOLVE(PQsetNoticeProcessor)
    TOLU_RESOLVE(PQsocket)
    TOLU_RESOLVE(PQstatus)
#undef TOLU_RESOLVE
    g_loaded = &g_table;
}

} // namespace

const LibPq *libPq()
{
    std::call_once(g_once, load);
    return g_loaded;
}

QString libPqProblem()
{
    // Forces the load so the reason is recorded before it is read; it stays empty when loading
    // succeeded.
    libPq();
    return g_problem;
}

// Takes effect only before the first libPq() call, because the load runs once.
void setLibPqFileName(const char *fileName) { g_fileName = fileName; }
