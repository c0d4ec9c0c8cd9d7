#pragma once
// The unsupported-file prompt: a file the program cannot read was chosen.
// The dialog names the file, says that its type is not supported, points to
// the maker's product for that type (a link to its page) and lets the user
// skip the file or cancel. It styles only itself.
#include "framework/cmDialog.h"

#include <QString>

class QLabel;
class QPushButton;

class TInvalidProductDialog : public TCommonDialog
{
    Q_OBJECT
public:
    // The modal results of its buttons.
    static constexpr int mrSkip = 5;
    static constexpr int mrCancel = 2;

    explicit TInvalidProductDialog(QWidget *Parent = nullptr);

    // Shows the prompt for FileName modally. Product: the product to point
    // to; empty: the one the project names for the file's type (no pointer
    // when it names none). Skip is offered only with ShowSkip; without it
    // the one button reads "Close". Answers 5 for Skip, else 2.
    int Open(const QString &FileName, const QString &Product, bool ShowSkip);
    QString Product() const { return FProduct; }

private:
    void OpenProductPage();

    QString FProduct;
    QString FProductLink;
    QLabel *FFile;
    QLabel *FSolution;
    QLabel *FProductLabel;
    QPushButton *FSkip;
    QPushButton *FCancel;
};

// Makes the prompt, runs Open and lets it go; answers Open's result.
int ShowInvalidProductDialog(const QString &FileName, const QString &Product, bool ShowSkip);
