#pragma once
// The options of a report definition: its layout (the columns, view flags
// and paper of the report), what it enumerates, its name, description and
// icon. The layout class belongs to the report layer, which registers it in
// ReportLayoutClass; this layer knows it only through TCustomReportLayout.
#include "ReportColumns.h"
#include "cmProp.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class TxmlNode;

// The columns chosen for a report, with its view flags and paper.
class TCustomReportLayout : public TCustomProperties
{
    Q_OBJECT
public:
    // As set members each is the bit of its ordinal.
    enum TReportViewType { rstFullFileName = 1 << 0, rstFullFolderName = 1 << 1, rstSummary = 1 << 2 };
    Q_DECLARE_FLAGS(TReportViewProperties, TReportViewType)
    Q_FLAG(TReportViewProperties)

    virtual int Count() const = 0;
    // Appends the catalogue column of that name; none when the catalogue has
    // no such column. The column belongs to the layout.
    virtual TReportColumn *Add(const QString &ColName) = 0;
    virtual void Clear() = 0;
    virtual TReportViewProperties ViewProperties() const = 0;
    virtual void SetViewProperties(TReportViewProperties Value) = 0;
    // The paper's options become fit to page and size automatically.
    virtual void SetPaperFitAndAutosize() = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TCustomReportLayout::TReportViewProperties)

// Makes the layout of new report options; set by the report layer's
// registration. Unset: report options cannot be made.
using TReportLayoutClass = std::function<std::unique_ptr<TCustomReportLayout>()>;
extern TReportLayoutClass ReportLayoutClass;

// Values a report shows besides its rows.
struct TReportVars
{
    QString RootFolder; // the folder the report lists
};

class EReportProperties : public Exception
{
public:
    using Exception::Exception;
};

class TReportProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TCustomReportLayout *Layout READ Layout)
    Q_PROPERTY(QString ObjectEnumType READ ObjectEnumType WRITE SetObjectEnumType)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)

public:
    // Raises EReportProperties when no layout class is registered.
    TReportProperties();
    ~TReportProperties() override;

    TCustomReportLayout *Layout() const { return FLayout.get(); }
    QString ObjectEnumType() const { return FObjectEnumType; }
    void SetObjectEnumType(const QString &Value) { FObjectEnumType = Value; }
    QString Name() const { return FName; }
    // A different name (letter case counts) moves the current one, when
    // there is one, to OldName.
    void SetName(const QString &Value);
    QString Description() const { return FDescription; }
    void SetDescription(const QString &Value) { FDescription = Value; }

    // The enumeration options: an element named "enum", owned.
    TxmlNode *EnumOptions() const { return FEnumOptions.get(); }
    // A null image for none.
    const QImage &Icon() const { return FIcon; }
    void SetIcon(const QImage &Value) { FIcon = Value; }
    bool IsSystem() const { return FIsSystem; }
    TReportVars &Vars() { return FVars; }
    const TReportVars &Vars() const { return FVars; }
    QString OldName() const { return FOldName; }
    void SetOldName(const QString &Value) { FOldName = Value; }

    // The definition's own XML form: "old_name", the icon as base64 PNG in
    // "img", a copy of the enumeration options in "enum".
    void SaveToNode(TxmlNode *Root) const override;
    // Reads "system", the icon (a picture that cannot be read leaves none)
    // and the enumeration options.
    void LoadFromNode(TxmlNode *Root) override;

private:
    std::unique_ptr<TCustomReportLayout> FLayout;
    QString FObjectEnumType = QStringLiteral("file");
    QString FName;
    QString FDescription;
    std::unique_ptr<TxmlNode> FEnumOptions;
    QImage FIcon;
    bool FIsSystem = false;
    TReportVars FVars;
    QString FOldName;
};
