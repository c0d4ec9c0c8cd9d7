#pragma once
// The base of the program's dialogs: a window of the program
// (TCustomConverterForm: translated and in the program's font when
// FormCreate runs at the end of the constructor) that belongs to the main
// window and is centred on it (on the screen when there is none), with no
// help button in its frame.
#include "framework/cmForm.h"

class TCommonDialog : public TCustomConverterForm
{
    Q_OBJECT
public:
    // Without a parent the dialog belongs to the main window.
    explicit TCommonDialog(QWidget *Parent = nullptr);
};
