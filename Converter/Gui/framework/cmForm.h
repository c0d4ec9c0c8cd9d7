#pragma once
// The base of the program's windows (the print window, the start screen,
// the dialogs of options, filters, progress and the command-line help). A
// window builds its controls with their English texts in its constructor
// and ends it with FormCreate(), which translates the window and gives it
// the program's window font.
#include <QDialog>

class TCustomConverterForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCustomConverterForm(QWidget *Parent = nullptr);

    // Shows the window's texts in the current language; descendants set the
    // texts their code owns and call the base.
    virtual void Translate();

protected:
    // The creation handler: translates the window and sets the font (13
    // pixels at 96 pixels per inch, in points). Descendants call it at the
    // end of their constructor, when their controls exist.
    void FormCreate();
};
