/*
 * Lays out one check box per report column of the current project's catalogue and turns the
 * checked ones into the report layout. Each box carries a pointer to its catalogue entry in a
 * dynamic property, through which Load and Save reach the column. Load has to run first, as it
 * makes the boxes; they then stay as long as the page, so the catalogue entries must outlive it.
 */
#include "frWizardReportColumns.h"
#include "GuiTranslate.h"
#include "ReportColumns.h"
#include "ReportLayout.h"
#include "dmProject.h"
#include "pmReportProp.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const char *const DefinitionProperty = "reportColumn";
constexpr int BoxLeft = 15;
constexpr int BoxTop = 15;
constexpr int BoxGap = 6;

} // namespace

TWizardReportColumnsFrame::TWizardReportColumnsFrame(QWidget *Parent) : TCommonWizardReportFrame(Parent)
{
    setObjectName(QStringLiteral("WizardReportColumnsFrame"));
    Description()->setText(QStringLiteral("Set columns to print"));
    QWidget *body = Body();
    FColumns = new QGroupBox(QStringLiteral("Columns"), body);
    FColumns->setObjectName(QStringLiteral("gbColumns"));
    FColumns->setMinimumWidth(553);
    FColumns->setFixedHeight(105);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(32, 17, 16, 8);
    layout->addWidget(FColumns, 0, Qt::AlignTop);
    layout->addStretch(1);
}

// The property holds an untyped pointer, so the cast is right only for boxes set up by
// BuildCheckBoxes; a null box, or one without the property, gives null.
const TReportColumnDefinition *TWizardReportColumnsFrame::Definition(const QCheckBox *Box)
{
    return Box ? static_cast<const TReportColumnDefinition *>(Box->property(DefinitionProperty).value<void *>())
               : nullptr;
}

void TWizardReportColumnsFrame::BuildCheckBoxes()
{
    const TReportColumns *catalogue = CurrentProjectData ? CurrentProjectData->GetReportColumns() : nullptr;
    if (!catalogue)
        return;
    // Room of the group box's title above its client area.
    const int titleRoom = FColumns->fontMetrics().height() / 2 + 2;
    // At the minimum width of 553 this is 549, so a box may be 274 - 15 - 5 = 254 wide and the
    // second column starts at 274 + 5 = 279.
    const int clientWidth = std::max(FColumns->width(), FColumns->minimumWidth()) - 4;
    int left = BoxLeft;
    int top = BoxTop + titleRoom;
    int bottom = top;
    const int boxWidth = clientWidth / 2 - BoxLeft - 5;
    TReportColumns::TColumnsEnumerator it = catalogue->GetEnumerator();
    for (int i = 0; it.MoveNext(); ++i) {
        TReportColumnDefinition *def = it.GetCurrent();
        auto *box = new QCheckBox(def->Column.Caption.isEmpty() ? def->Column.Name : def->Column.Caption, FColumns);
        box->setObjectName(QStringLiteral("cbColumn%1").arg(i));
        // Captions come from the catalogue, not from the page.
        SetTranslationIgnored(box);
        box->setProperty(DefinitionProperty, QVariant::fromValue(static_cast<void *>(def)));
        box->adjustSize();
        box->setGeometry(left, top, std::min(boxWidth, std::max(box->width(), 40)), box->sizeHint().height());
        box->show();
        FBoxes << box;
        top += box->height() + BoxGap;
        bottom = std::max(bottom, top);
        // True once, after the ninth box: the tenth and all later ones go into the second column,
        // while bottom keeps the lower end of the longer column.
        if (i == BoxesPerColumn - 1) {
            top = BoxTop + titleRoom;
            left = clientWidth / 2 + 5;
        }
    }
    FColumns->setFixedHeight(bottom + BoxGap);
}

void TWizardReportColumnsFrame::Load()
{
    TCommonWizardReportFrame::Load();
    // The list is also empty when an earlier Load found no catalogue, so building is tried again
    // then.
    if (FBoxes.isEmpty())
        BuildCheckBoxes();
    const TReportLayout *layout = ReportLayoutOf(*ReportProperties());
    for (QCheckBox *box : FBoxes) {
        const TReportColumnDefinition *def = Definition(box);
        box->setChecked(def && layout && layout->Find(def->Column.Name));
    }
}

void TWizardReportColumnsFrame::Save()
{
    TCommonWizardReportFrame::Save();
    TCustomReportLayout *layout = ReportProperties()->Layout();
    layout->Clear();
    for (QCheckBox *box : FBoxes)
        if (box->isChecked())
            if (const TReportColumnDefinition *def = Definition(box))
                layout->Add(def->Column.Name);
}
