/*
 * Lets the user tick which catalogue columns a report prints. The boxes are made from the current
 * project's catalogue on the first Load that finds one, and each box carries a pointer to its
 * column definition. Load ticks the boxes from the report's layout, and Save rebuilds that layout
 * from the ticks. The boxes are positioned by hand rather than by a Qt layout, so an event filter
 * places them again when the group box is resized.
 */
#include "wizards/frWizardReportColumns.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "ReportColumns.h"
#include "ReportLayout.h"
#include "dmProject.h"
#include "pmReportProp.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Key of the dynamic property that links a box to its definition; BuildCheckBoxes writes it and
// Definition reads it. The pointer is not owned, so the catalogue must outlive the boxes.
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
    FColumns->setFixedHeight(105);
    FColumns->installEventFilter(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(32, 17, 16, 8);
    layout->addWidget(FColumns, 0, Qt::AlignTop);
    layout->addStretch(1);
}

const TReportColumnDefinition *TWizardReportColumnsFrame::Definition(const QCheckBox *Box)
{
    // A box without the property yields an invalid QVariant, which converts to a null pointer, so
    // callers test the result.
    return Box ? static_cast<const TReportColumnDefinition *>(Box->property(DefinitionProperty).value<void *>())
               : nullptr;
}

void TWizardReportColumnsFrame::BuildCheckBoxes()
{
    const TReportColumns *catalogue = CurrentProjectData ? CurrentProjectData->GetReportColumns() : nullptr;
    // FBoxes stays empty without a catalogue, so the next Load tries again.
    if (!catalogue)
        return;
    TReportColumns::TColumnsEnumerator it = catalogue->GetEnumerator();
    for (int i = 0; it.MoveNext(); ++i) {
        TReportColumnDefinition *def = it.GetCurrent();
        auto *box = new QCheckBox(def->Column.Caption.isEmpty() ? def->Column.Name : def->Column.Caption, FColumns);
        box->setObjectName(QStringLiteral("cbColumn%1").arg(i));
        // Captions come from the catalogue, not from the page.
        SetTranslationIgnored(box);
        box->setProperty(DefinitionProperty, QVariant::fromValue(static_cast<void *>(def)));
        // Qt keeps a child hidden when it is added to a parent that is already visible, unless it
        // is shown explicitly.
        box->show();
        FBoxes << box;
    }
    PlaceCheckBoxes();
}

void TWizardReportColumnsFrame::PlaceCheckBoxes()
{
    // Room of the group box's title above its client area.
    const int titleRoom = FColumns->fontMetrics().height() / 2 + 2;
    const int clientWidth = FColumns->width() - 4;
    // With a group box 400 wide, the client width is 396 and a column gets 198 - 15 - 5 = 178. The
    // left column then spans 15 to 193 and the right one starts at 203. The floor of 40 keeps the
    // width positive in a very narrow box.
    const int columnWidth = std::max(40, clientWidth / 2 - BoxLeft - 5);
    int left = BoxLeft;
    int top = BoxTop + titleRoom;
    int bottom = top;
    for (int i = 0; i < FBoxes.size(); ++i) {
        QCheckBox *box = FBoxes[i];
        const QSize hint = box->sizeHint();
        box->setGeometry(left, top, std::min(columnWidth, hint.width()), hint.height());
        top += hint.height() + BoxGap;
        bottom = std::max(bottom, top);
        // True once, after the ninth box, so later boxes all stay in the right column. The
        // greatest depth reached is kept in bottom, which the reset of top does not touch.
        if (i == BoxesPerColumn - 1) {
            top = BoxTop + titleRoom;
            left = clientWidth / 2 + 5;
        }
    }
    // This can cause another resize and so another call. The height depends on the font and the
    // boxes' size hints, not on the current height, so the second pass sets the same value and the
    // cycle ends.
    if (!FBoxes.isEmpty())
        FColumns->setFixedHeight(bottom + BoxGap);
}

bool TWizardReportColumnsFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    // The second column of boxes starts at half the group box's width.
    if (Watched == FColumns && Event->type() == QEvent::Resize)
        GuardedCall([this] { PlaceCheckBoxes(); });
    return TCommonWizardReportFrame::eventFilter(Watched, Event);
}

void TWizardReportColumnsFrame::Load()
{
    TCommonWizardReportFrame::Load();
    if (FBoxes.isEmpty())
        BuildCheckBoxes();
    const TReportLayout *layout = ReportLayoutOf(*ReportProperties());
    for (QCheckBox *box : FBoxes) {
        // Matched by column name, not by the caption shown. Without a layout, every box ends up
        // unchecked.
        const TReportColumnDefinition *def = Definition(box);
        box->setChecked(def && layout && layout->Find(def->Column.Name));
    }
}

void TWizardReportColumnsFrame::Save()
{
    TCommonWizardReportFrame::Save();
    TCustomReportLayout *layout = ReportProperties()->Layout();
    // The layout is rebuilt from nothing, so a column it held that has no box here is dropped.
    layout->Clear();
    for (QCheckBox *box : FBoxes)
        if (box->isChecked())
            if (const TReportColumnDefinition *def = Definition(box))
                layout->Add(def->Column.Name);
}
