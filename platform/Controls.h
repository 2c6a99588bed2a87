#pragma once

// Helpers that the windows share to lay out their controls as the system
// gives them: positions and sizes in twips, labels that size themselves to
// their caption over a transparent background, and a whole set of controls
// built from a table of specs in one loop.

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QString>
#include <QTextEdit>

#include <initializer_list>

// Places w at left, top (twips, relative to its parent) with the given size.
void placeTwips(QWidget *w, int left, int top, int width, int height);

// Gives a window a fixed client area of width x height twips.
void setClientSizeTwips(QWidget *window, int width, int height);

// Moves a top-level window so that it sits in the middle of its screen.
void centreOnScreen(QWidget *window);

// The Song typeface ("宋体") at pointSize, normal weight. Where it is not
// installed the nearest Chinese serif face stands in, and failing that the
// system's default face, so the text always shows.
QFont songTiFont(int pointSize);

// Lays the lines of a multi-line box at a fixed pitch, with margin pixels
// around the text. Boxes sized for a given number of lines of a 9-point face
// then show them all whichever face stands in for it.
void setFixedLineHeight(QTextEdit *box, int pixels, int margin);

// Text colour of any control: labels, boxes, buttons, check and option buttons.
void setTextColour(QWidget *w, const QColor &colour);

// A label as the windows use it: transparent background, caption at the top
// left, no focus. Presses on it never reach the window below it (a
// borderless window is not dragged from its labels). It emits clicked() when
// the left button is pressed and released over it.
class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(const QString &caption = QString(), QWidget *parent = nullptr);

    // When on, the label keeps its size fitted to its caption and font
    // (width and height); its top-left corner stays where it is.
    void setAutoSize(bool on);
    // Changes the caption, refitting the size when auto-sized.
    void setCaption(const QString &caption);

Q_SIGNALS:
    void clicked();

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fit();

    bool m_autoSize = false;
    bool m_pressed = false;
};

// A frame as the system the windows come from draws it: an etched outline
// whose top line runs through the middle of the caption (half a line of
// text down, with or without a caption), broken where the caption stands,
// and the caption beside its left end. Controls placed on the line cover it
// where they paint their own background (option buttons and check boxes
// do); a frame clips its children.
class FrameBox : public QGroupBox {
    Q_OBJECT
public:
    explicit FrameBox(const QString &caption = QString(), QWidget *parent = nullptr);

    // Where the outline runs, and the caption's place on its top line (an
    // empty rectangle when there is no caption), in the frame's coordinates.
    QRect outlineRect() const;
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

enum class ControlKind {
    Label, // CaptionLabel
    TextBox, // QLineEdit, or QTextEdit when multiLine
    Button, // QPushButton, never a default button
    CheckBox, // QCheckBox
    OptionButton, // QRadioButton; option buttons sharing a container form one group
    Frame, // FrameBox: a captioned container that clips its children
};

// One row of a window's control table.
struct ControlSpec {
    QString name = {}; // the control's name; becomes its objectName
    ControlKind kind = ControlKind::Label;
    QString caption = {}; // caption, or a text box's initial text
    int left = 0, top = 0, width = 0, height = 0; // twips, relative to the container
    int tabIndex = -1; // place in the tab order; -1: none
    QString container = {}; // name of a Frame earlier in the table; empty: the window
    QColor textColour = {}; // invalid: the default colour
    bool autoSize = false; // labels: sized to the caption, width and height ignored
    bool multiLine = false; // text boxes: several lines, word-wrapped
    bool readOnly = false; // text boxes: the text can be selected but not changed
    bool secret = false; // text boxes: the text is never given to accessibility clients
};

// The controls built from a table, by name.
class ControlSet {
public:
    QWidget *widget(const QString &name) const { return m_byName.value(name); }
    // The named control as T, or null when there is none of that name or type.
    template<class T>
    T *get(const QString &name) const
    {
        return qobject_cast<T *>(widget(name));
    }
    // The controls in table order.
    const QList<QWidget *> &all() const { return m_all; }

private:
    friend ControlSet buildControls(QWidget *, std::initializer_list<ControlSpec>);
    QMap<QString, QWidget *> m_byName;
    QList<QWidget *> m_all;
};

// Creates the controls of a table as children of window (or of the frame
// that a row names), in table order, places them, and chains the tab order
// of those that take focus by their tab index. A row naming a container that
// is not an earlier Frame of the table is a programming error.
ControlSet buildControls(QWidget *window, std::initializer_list<ControlSpec> specs);
