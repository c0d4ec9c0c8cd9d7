/*
 * Shows a modal window about the Skelvane program. The constructor prepares the logo picture and
 * the two buttons, PaintContent draws the six text lines, and Execute returns the result with
 * which the window ended.
 */
#include "main/dlgSkelvaneInfo.h"

#include "framework/GuiUtils.h"
#include "framework/dmHelp.h"

#include <QPainter>
#include <QSvgRenderer>

// A placeholder on a reserved domain until the program has its own page.
const QString TSkelvaneInfoDialog::ProductPage = QStringLiteral("https://halvenport.example/skelvane");

TSkelvaneInfoDialog::TSkelvaneInfoDialog(QWidget *Parent) : TCustomInfoMessageDialog(Parent)
{
    setObjectName(QStringLiteral("SkelvaneInfoDialog"));
    FFeatures = iftCloseWindow;
    resize(500, 484);
    QSvgRenderer logo(QStringLiteral(":/rcdata/SKELVANELOGO"));
    FLogo = QImage(70, 70, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, noise would show where the logo
    // leaves its background open.
    FLogo.fill(Qt::transparent);
    {
        QPainter p(&FLogo);
        logo.render(&p);
    }
    FormCreate();
    setWindowTitle(QStringLiteral("Skelvane"));
    auto *close = AddButton(QRect(375, 415, 80, 28), QColor(0x80, 0x80, 0x80), {}, 0, 0,
                            [this] { done(ResultClose); }, Tr("Close"));
    close->setObjectName(QStringLiteral("btnClose"));
    // Opens the page without calling done, so the window stays until it is closed.
    auto *download = AddButton(QRect(140, 300, 220, 38), QColor(0x46, 0x82, 0xB4), {}, 0, 0,
                               [] { OpenLink(ProductPage); }, Tr("Free Full Download"));
    download->setObjectName(QStringLiteral("btnDownload"));
}

int TSkelvaneInfoDialog::Execute()
{
    TSkelvaneInfoDialog dialog;
    return dialog.exec();
}

void TSkelvaneInfoDialog::PaintContent(QPainter &Canvas, const QRect &Rect)
{
    // The heading's lines, size 16, step down by 25 (115, 140, 165), those of the text, size 14,
    // by 20 from 200; a line put in between has to move those after it.
    const QColor grey(0x7F, 0x7F, 0x7F);
    DrawText(Canvas, Rect, true, taCenter, Tr("FIND THE RIGHT EMAIL"), 115, 0, QColor(0xB2, 0x22, 0x22), 16);
    DrawText(Canvas, Rect, false, taCenter, Tr("FROM THOUSANDS OF OTHERS"), 140, 0, Qt::black, 16);
    DrawText(Canvas, Rect, false, taCenter, Tr("WITH SKELVANE!"), 165, 0, Qt::black, 16);
    DrawText(Canvas, Rect, false, taCenter, Tr("It scans all your MSG, EML,"), 200, 0, grey, 14);
    DrawText(Canvas, Rect, false, taCenter, Tr("Outlook or Thunderbird files"), 220, 0, grey, 14);
    DrawText(Canvas, Rect, false, taCenter, Tr("and finds the one with your keyword"), 240, 0, grey, 14);
}
