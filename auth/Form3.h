#pragma once

// The change-password window: the old password once, the new one twice; on
// success the new password's digest replaces the stored one in table dl.

#include "platform/Seams.h"

#include <QDialog>

class DataControl;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(const Seams &seams);

    // Loads the window afresh, shows it modal without an owner and returns
    // when it has been unloaded.
    static void showModal(const Seams &seams);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Handlers of the controls' events.
    void Check1_Click();
    void Command1_Click();
    void Command2_Click();

    void buildControls();
    void Form_Load();
    void tell(const QString &text, MsgIcon icon);

    Seams m_seams;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text1 = nullptr; // old password
    QLineEdit *Text2 = nullptr; // new password
    QLineEdit *Text3 = nullptr; // new password again
    QLineEdit *Text4 = nullptr; // hidden: the stored digest (column ma)
    QCheckBox *Check1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    DataControl *Data1 = nullptr;
};
