#include "Formats/Comment/CommentProp.h"
#include "Formats/Comment/PDFComment.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace PageComment;

namespace {
QString SolidPicture(const QTemporaryDir &dir, const char *name, int w, int h, Qt::GlobalColor color)
{
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(color);
    const QString file = dir.filePath(QLatin1String(name));
    return picture.save(file) ? file : QString();
}
} // namespace

TEST(PDFComment, PicturesStandAtTheirMarginsInPoints)
{
    QTemporaryDir dir;
    TPageTitle title;
    TCommentImage *footer = title.Footer()->Image();
    footer->SetFileName(SolidPicture(dir, "footer.png", 96, 48, Qt::blue));
    footer->SetMargins(0.5, 0.25);
    footer->SetPosition(cpRight);
    TCommentImage *header = title.Header()->Image();
    header->SetFileName(SolidPicture(dir, "header.png", 10, 10, Qt::red));
    header->SetSizeStr(QStringLiteral("2,1"));
    header->SetMargins(0, 0.5);
    header->SetPosition(cpCenter);

    const QSizeF letter(612, 792);
    TPDFComment comment(&title);
    // Its own size at 96 pixels per inch: 72 x 36 points, its bottom a
    // quarter inch above the page's bottom, half an inch in from the right.
    EXPECT_EQ(comment.ImageRect(false, letter), QRectF(612 - 72 - 36, 792 - 18 - 36, 72, 36));
    EXPECT_EQ(comment.ImageRect(true, letter), QRectF((612 - 144) / 2.0, 36, 144, 72));

    QImage page(612, 792, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        comment.PaintImages(painter, letter);
    }
    EXPECT_EQ(page.pixel(540, 756), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(306, 72), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(306, 400), qRgb(255, 255, 255));

    // A picture that is switched off, or whose file is gone, is not placed.
    header->SetEnabled(false);
    footer->SetFileName(dir.filePath(QStringLiteral("gone.png")));
    TPDFComment none(&title);
    EXPECT_TRUE(none.ImageRect(true, letter).isEmpty());
    EXPECT_TRUE(none.ImageRect(false, letter).isEmpty());
    // A left picture stands at its margin.
    footer->SetFileName(SolidPicture(dir, "left.png", 48, 48, Qt::green));
    footer->SetPosition(cpLeft);
    TPDFComment left(&title);
    EXPECT_EQ(left.ImageRect(false, letter), QRectF(36, 792 - 18 - 36, 36, 36));
}
