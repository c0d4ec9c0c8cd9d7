/*
 * Keeps the options of picture output within what the format supports: a page mode is taken only
 * when the feature flags hold it, and the yes/no form of that choice goes through the same check.
 * Wizard pages are shown for JPEG and TIFF targets only. The one-page width starts as the primary
 * screen's width.
 */
#include "ImageFormatProp.h"
#include "cmProp.h"

#include <QGuiApplication>
#include <QScreen>

void TImageMosaicProperties::SetWidth(int Value)
{
    if (Value > 0)
        FWidth = Value;
}

void TImageMosaicProperties::SetHeight(int Value)
{
    // Zero and negative values leave the last good height in place.
    if (Value > 0)
        FHeight = Value;
}

TImageFormatProperties::TImageFormatProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FOnePageWidth(PrimaryScreenWidth()),
      FMosaic(std::make_unique<TImageMosaicProperties>())
{
}

TImageFormatProperties::~TImageFormatProperties() = default;

void TImageFormatProperties::SetImageOptions(TImageFormatFeatureType Value)
{
    if (FImageFeatures.testFlag(Value))
        FImageOptions = Value;
}

bool TImageFormatProperties::CmdBreakByPages() const
{
    return FImageFeatures.testFlag(iffBreakByPages) && FImageOptions == iffBreakByPages;
}

void TImageFormatProperties::SetCmdBreakByPages(bool Value)
{
    // False asks for one long page, which is also ignored when the features lack it.
    SetImageOptions(Value ? iffBreakByPages : iffOneLongPage);
}

bool TImageFormatProperties::ConvertsTo(const TCustomProperties *Properties, std::initializer_list<const char *> Types)
{
    if (!Properties)
        return false;
    for (const char *type : Types)
        if (Properties->IsConvertTo(QString::fromLatin1(type)))
            return true;
    return false;
}

bool TImageFormatProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!ConvertsTo(Properties, {"JPEG", "JPG", "TIFF", "TIF"}))
        return false;
    if (Page.compare(u"ImagePages", Qt::CaseInsensitive) == 0)
        return FImageFeatures.testFlag(iffBreakByPages);
    return true;
}

int PrimaryScreenWidth()
{
    // Without a GUI application there is no screen to ask, so a console run gets the fixed width
    // below.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            if (screen->geometry().width() > 0)
                return screen->geometry().width();
    return 1920;
}
