#pragma once
// The information window about the maker's mail search program, opened
// from the main window's toolbar: a styled card with the program's logo, a
// few lines about it, a download button that opens its web page and a
// close button.
#include "framework/cmInfoMsg.h"

class TSkelvaneInfoDialog : public TCustomInfoMessageDialog
{
    Q_OBJECT
public:
    // The web page of the advertised program.
    static const QString ProductPage;

    explicit TSkelvaneInfoDialog(QWidget *Parent = nullptr);
    // Shows the window modally; answers its modal result.
    static int Execute();

protected:
    void PaintContent(QPainter &Canvas, const QRect &Rect) override;
};
