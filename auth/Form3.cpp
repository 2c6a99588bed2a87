#include "auth/Form3.h"

Form3::Form3(const Seams &seams) : m_seams(seams)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"修改登录口令"));
}

void Form3::showModal(const Seams &seams)
{
    Form3 *window = seams.windows.instance<Form3>([&] { return new Form3(seams); });
    window->exec();
}
