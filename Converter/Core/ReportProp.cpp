/*
 * Holds the options of one report and moves part of them to and from XML. The ReportLayoutClass
 * factory must be set before an object is made, because the constructor obtains the layout from
 * it. Saving and loading share the icon and the enumeration options, while the old name is only
 * written and the system flag only read.
 */
#include "ReportProp.h"
#include "xXML.h"

#include <QBuffer>

TReportLayoutClass ReportLayoutClass;

TReportProperties::TReportProperties() : FEnumOptions(std::make_unique<TxmlNode>(QStringLiteral("enum")))
{
    if (!ReportLayoutClass)
        throw EReportProperties(QStringLiteral("Report layout class not registered"));
    FLayout = ReportLayoutClass();
    if (!FLayout)
        throw EReportProperties(QStringLiteral("Report layout class not registered"));
}

TReportProperties::~TReportProperties() = default;

void TReportProperties::SetName(const QString &Value)
{
    // Going from "A" to "B" to "C" leaves "B" as the old name; setting "C" again changes nothing.
    if (!FName.isEmpty() && FName != Value)
        FOldName = FName;
    FName = Value;
}

void TReportProperties::SaveToNode(TxmlNode *Root) const
{
    if (!Root)
        return;
    if (!FOldName.isEmpty())
        Root->SetValues(QStringLiteral("old_name"), FOldName);
    if (!FIcon.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (FIcon.save(&buffer, "PNG")) {
            TxmlNode *img = Root->Add(QStringLiteral("img"));
            img->SetValues(QStringLiteral("type"), QStringLiteral("png"));
            img->SetValue(QString::fromLatin1(png.toBase64()));
        }
    }
    Root->Add(QStringLiteral("enum"))->Assign(FEnumOptions.get());
}

void TReportProperties::LoadFromNode(TxmlNode *Root)
{
    if (!Root)
        return;
    FIsSystem = Root->GetValueBool(QStringLiteral("system"));
    // Reset first, so loading into a used object doesn't keep the previous icon.
    FIcon = QImage();
    if (const TxmlNode *img = Root->FindNode(QStringLiteral("img"))) {
        const QByteArray png = QByteArray::fromBase64(img->Value().toLatin1());
        QImage icon;
        if (icon.loadFromData(png, "PNG"))
            FIcon = icon;
    }
    FEnumOptions->Clear();
    FEnumOptions->ClearValues();
    if (const TxmlNode *options = Root->FindNode(QStringLiteral("enum")))
        FEnumOptions->Assign(options);
    // Keeps the element's name fixed whatever was copied into it.
    FEnumOptions->SetName(QStringLiteral("enum"));
}
