/*
 * Keeps the size of picture output as pixels or as a resolution, and passes a new resolution on to
 * sibling blocks of the owning options. SizeCmd is the text form of the pixel size, and InitSize
 * derives pixels from inches.
 */
#include "PictureProp.h"
#include "cmProp.h"
#include "cmPropList.h"
#include "xFileUtil.h"

#include <QMetaProperty>
#include <cmath>

void TPictureProperties::SetDPI(int Value)
{
    FDPI = Value;
    TCustomProperties *owner = Owner();
    if (!owner)
        return;
    // The blocks are found by property name, so an owner lacking one of them is simply skipped. A
    // TTIFFileProperties block counts the write as a chosen resolution and ignores values below 1.
    for (const char *name : {"TIFF", "JPEG"}) {
        const int index = owner->metaObject()->indexOfProperty(name);
        if (index < 0)
            continue;
        if (QObject *block = PropertyObject(*owner, owner->metaObject()->property(index)))
            block->setProperty("DPI", Value);
    }
}

QString TPictureProperties::SizeCmd() const
{
    if (FSizeType == pstSize && FWidth > 0 && FHeight > 0)
        return QString::number(FWidth) + u'x' + QString::number(FHeight);
    return QString();
}

void TPictureProperties::SetSizeCmd(const QString &Value)
{
    if (!Value.trimmed().isEmpty()) {
        // The current sides go in as the defaults for parts that cannot be read.
        const TPoint size = StrToSizeDef(Value, TPoint{FWidth, FHeight});
        FWidth = size.X;
        FHeight = size.Y;
    }
    FSizeType = pstSize;
}

void TPictureProperties::InitSize(int Resolution, double HeightInches, double WidthInches)
{
    // Height comes before width in the parameters. At 96 dpi, 11 by 8.5 inches gives a height of
    // 1056 and a width of 816. FSizeType stays as it was.
    SetDPI(Resolution);
    FWidth = int(std::lround(Resolution * WidthInches));
    FHeight = int(std::lround(Resolution * HeightInches));
}

bool TPictureProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!Properties || Page.compare(u"PictureSize", Qt::CaseInsensitive) != 0)
        return false;
    for (const char *type : {"TIF", "TIFF", "JPEG", "JPG", "BMP", "GIF", "PNG", "EMF", "WMF"})
        if (Properties->IsConvertTo(QString::fromLatin1(type)))
            return true;
    return false;
}
