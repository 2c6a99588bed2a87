#pragma once

class QLineEdit;

// Password boxes mask their text with "*", whatever the platform's own
// password character is, and take no input-method composition.
void makePasswordBox(QLineEdit *box);

// Shows the text plainly (masked false) or behind "*" again.
void setPasswordMasked(QLineEdit *box, bool masked);
