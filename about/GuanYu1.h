#pragma once

// The About window: borderless, dragged by its background, closed by its
// "确定" label; its link label opens the maker's home page.

#include "platform/Seams.h"

#include <QWidget>

class CaptionLabel;
class QTextEdit;

class GuanYu1 : public QWidget {
    Q_OBJECT
public:
    GuanYu1(const Seams &seams, QWidget *owner);

    // Shows the one About window, modeless and owned by owner (creating it
    // on first use, bringing the open one forward otherwise). Returns it.
    static GuanYu1 *showOwnedBy(const Seams &seams, QWidget *owner);

    // Where the left button last went down on the background, in twips
    // relative to the client area; (0, 0) before the first such press.
    QPoint downPoint() const { return QPoint(DownX, DownY); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Handlers of the window's events. button holds the mouse buttons as
    // bits (left 1, right 2, middle 4); x and y are twips relative to the
    // client area. The drag does not depend on Shift, Ctrl or Alt, so the
    // handlers are not given their state.
    void Form_MouseDown(int button, double x, double y);
    void Form_MouseMove(int button, double x, double y);
    void Label3_Click();
    void Label4_Click();

    Seams m_seams;
    bool m_unloaded = false;
    qint32 DownX = 0;
    qint32 DownY = 0;

    CaptionLabel *Label1 = nullptr;
    CaptionLabel *Label2 = nullptr;
    CaptionLabel *Label3 = nullptr;
    CaptionLabel *Label4 = nullptr;
    QTextEdit *Text1 = nullptr;
    QTextEdit *Text2 = nullptr;
};
