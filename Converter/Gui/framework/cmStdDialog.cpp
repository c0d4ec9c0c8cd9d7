/*
 * Builds the whole dialog in its constructor: a bottom strip with OK and Cancel, and above it an
 * empty widget that takes the remaining space. The widgets belong to the dialog through their
 * parents, so the stored pointers need no deleting.
 */
#include "framework/cmStdDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TCommonStandardDialog::TCommonStandardDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    FBkgnd = new QWidget(this);
    FBkgnd->setObjectName(QStringLiteral("pnBkgnd"));
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnBottom"));
    bottom->setFixedHeight(41);
    auto *buttons = new QWidget(bottom);
    buttons->setObjectName(QStringLiteral("pnButtons"));
    buttons->setFixedWidth(199);
    FOk = new QPushButton(QStringLiteral("&OK"), buttons);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FOk->setDefault(true);
    // The buttons have fixed places and no layout: OK ends at 16 + 75 = 91, Cancel at 112 + 75 =
    // 187, within the panel's 199 pixels.
    FOk->setGeometry(16, 6, 75, 25);
    FCancel = new QPushButton(QStringLiteral("&Cancel"), buttons);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    FCancel->setGeometry(112, 6, 75, 25);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch takes up the spare width and so holds the panel at the right.
    row->addStretch(1);
    row->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FBkgnd, 1);
    layout->addWidget(bottom);
}
