/*
 * Gives a window its font first and then its texts.
 */
#include "framework/cmForm.h"

#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"

TCustomConverterForm::TCustomConverterForm(QWidget *Parent) : QDialog(Parent) {}

void TCustomConverterForm::Translate()
{
    TranslateComponent(this);
}

void TCustomConverterForm::FormCreate()
{
    QFont f = font();
    f.setPointSizeF(PixelsToPoints(13));
    setFont(f);
    // During construction this reaches overrides only up to the class whose constructor runs.
    Translate();
}
