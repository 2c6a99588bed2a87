/*
 * Maps an errno value to a short Chinese phrase for messages. Codes that mean the same to a user
 * share a phrase: EACCES with EPERM, EMFILE with ENFILE, EBUSY with ETXTBSY, ENOSYS with
 * EOPNOTSUPP. Anything else gets a generic text carrying the number.
 */
#include "platform/SystemError.h"

#include <cerrno>

QString systemErrorText(int errnum)
{
    switch (errnum) {
    case EACCES:
    case EPERM: return QStringLiteral(u"没有访问权限");
    case EROFS: return QStringLiteral(u"磁盘是只读的");
    case ENOSPC: return QStringLiteral(u"磁盘空间不足");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral(u"磁盘配额已用完");
#endif
    case EIO: return QStringLiteral(u"磁盘读写错误");
    case ENOENT: return QStringLiteral(u"文件或文件夹不存在");
    case ENOTDIR: return QStringLiteral(u"路径中有一项不是文件夹");
    case EISDIR: return QStringLiteral(u"这是一个文件夹，不是文件");
    case EEXIST: return QStringLiteral(u"已有同名的文件或文件夹");
    case ENAMETOOLONG: return QStringLiteral(u"文件名太长");
    case ELOOP: return QStringLiteral(u"路径中的链接太多");
    case EMFILE:
    case ENFILE: return QStringLiteral(u"同时打开的文件太多");
    case ENOMEM: return QStringLiteral(u"内存不足");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral(u"文件正被其他程序使用");
    case EFBIG: return QStringLiteral(u"文件太大");
    case ENOLCK: return QStringLiteral(u"无法给文件加锁");
    case EAGAIN: return QStringLiteral(u"资源暂时不可用");
    case EINTR: return QStringLiteral(u"操作被中断");
#ifdef ESTALE
    case ESTALE: return QStringLiteral(u"网络上的文件已经失效");
#endif
    case ENXIO:
    case ENODEV: return QStringLiteral(u"设备不存在或者已经拔出");
    case EXDEV: return QStringLiteral(u"不能跨磁盘操作");
    case ENOSYS:
    case EOPNOTSUPP: return QStringLiteral(u"文件系统不支持这项操作");
    // For example, 12345 yields the generic text ending in code 12345.
    default: return QStringLiteral(u"系统错误（代码 %1）").arg(errnum);
    }
}
