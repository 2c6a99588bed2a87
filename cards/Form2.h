#pragma once

// The card records window: the program's main window. It shows one card of
// table hm at a time in five bound boxes, and offers browse and edit modes,
// the four moves, adding, deleting, looking a card up by number and stamping
// the opening date. The card on screen belongs to the record source Data1;
// the window keeps no copy of it.

#include "platform/Seams.h"

#include <QMainWindow>

#include <memory>

class DataControl;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class Form2 : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls and runs Form_Load; Data1 then opens table hm on
    // the first card (or nothing, when the database file is missing).
    explicit Form2(const Seams &seams);
    ~Form2() override;

    // Mode options.
    void Option1_Click();
    void Option2_Click();

    // Moves: first, previous, next, last card.
    void Command2_Click();
    void Command5_Click();
    void Command4_Click();
    void Command3_Click();

    // Add and delete.
    void Command7_Click();
    void Command1_Click();

    // Look-up, the key handler of the look-up box, and the date stamp.
    void Command6_Click();
    void Text6_KeyPress(int keyAscii);
    void Command11_Click();

    // Menu items.
    void ShouJIl_Click();
    void shangyiJL_Click();
    void Xiayijl_Click();
    void WEIjiL_Click();
    void TIANJIA_Click();
    void SHANCHUJL_Click();
    void ENDME_Click();
    void XGKL_Click();
    void GUANYU_Click();

    // What closing the window does before the window goes, for when nobody
    // can be asked (the program is told to end): a pending edit or new card
    // is stored as far as the database accepts it; a field it refuses is
    // given up. Shows no message box. Returns, in Chinese, one line for each
    // field that was not stored (none when everything was).
    QStringList storePendingUnattended();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void Form_Load();
    void ApplyMode();
    void setFrame2Height(int heightTwips);
    bool mayLeave(const QString &leaving);
    void backUpOnLeaving();

    Seams m_seams;
    std::unique_ptr<DataControl> Data1;
    bool m_backedUp = false;

    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text4 = nullptr;
    QLineEdit *Text5 = nullptr;
    QLineEdit *Text6 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
    QPushButton *Command11 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
};
