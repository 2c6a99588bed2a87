#pragma once

// The login window. Its load step makes sure the database and the
// background picture lie in the data folder (offering to write them out of
// the program's own copies, and to convert a card file of the old format),
// then it asks for the administrator password and hands over to the card
// window when the password's digest matches the one stored in table dl.

#include "platform/Seams.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class DataControl;
struct LegacyResult;
class CaptionLabel;
class QCheckBox;
class QLineEdit;
class QPushButton;

class Form1 : public QWidget {
    Q_OBJECT
public:
    // showCardWindow is called after a successful login, once this window
    // has closed (it is deleted afterwards).
    Form1(const Seams &seams, std::function<void()> showCardWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handlers of the controls' events.
    void Command1_Click();
    void Text1_KeyPress(int keyAscii);
    void Check1_Click();
    void Label3_Click();
    void Label4_Click();

    void buildControls();
    void Form_Load();
    void CreateDatabaseFile();
    void CreatePictureFile();
    void OfferConversion();
    void UseServer(const QString &server);
    LegacyResult ConvertOldDatabase(QString *keptPath);
    bool writeDataFile(
        const QByteArray &bytes, const QString &path, const QString &done, const QString &failed);
    void loadPicture(const QString &path);
    QString databasePath() const;
    QString picturePath() const;

    Seams m_seams;
    std::function<void()> m_showCardWindow;
    QPixmap m_picture; // the background picture, held for the window's lifetime

    QLineEdit *Text1 = nullptr; // the password
    QLineEdit *Text2 = nullptr; // hidden: the stored digest (column ma)
    QCheckBox *Check1 = nullptr;
    QPushButton *Command1 = nullptr;
    CaptionLabel *Label1 = nullptr;
    CaptionLabel *Label2 = nullptr;
    CaptionLabel *Label3 = nullptr; // opens the About window
    CaptionLabel *Label4 = nullptr; // opens the maker's home page
    CaptionLabel *Image1 = nullptr; // the background picture
    DataControl *Data1 = nullptr;
};
