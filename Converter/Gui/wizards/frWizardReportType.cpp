/*
 * Offers the report's file formats as radio buttons and keeps the choice in the report properties'
 * convert type. A button's id is its position in the list and also its distance from ctText, so
 * Load subtracts that constant and Save adds it. A click by the user has the wizard's pages
 * rebuilt. The registration of both report pages is here too.
 */
#include "wizards/frWizardReportType.h"
#include "framework/GuiUtils.h"
#include "wizards/WizardMan.h"
#include "wizards/frWizardReportColumns.h"
#include "pmReportProp.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TWizardReportTypeFrame::TWizardReportTypeFrame(QWidget *Parent) : TCommonWizardReportFrame(Parent)
{
    setObjectName(QStringLiteral("WizardReportTypeFrame"));
    Description()->setText(QStringLiteral("Select report file format"));
    QWidget *body = Body();
    FFormat = new QGroupBox(QStringLiteral("Format"), body);
    FFormat->setObjectName(QStringLiteral("rgFormat"));
    FFormat->setFixedSize(253, 173);
    FButtons = new QButtonGroup(this);
    auto *items = new QVBoxLayout(FFormat);
    items->setContentsMargins(15, 10, 15, 10);
    items->setSpacing(4);
    int id = 0;
    // The order is part of the data: ids are given from 0 upwards and must follow the convert
    // types from ctText on. A caption moved or inserted would make stored types select another
    // format.
    for (const char *caption : {"Text", "Excel", "CSV", "PDF", "HTML"}) {
        auto *button = new QRadioButton(QLatin1String(caption), FFormat);
        button->setObjectName(QStringLiteral("rgFormatItem%1").arg(id));
        FButtons->addButton(button, id++);
        // At its own width: a radio button answers a click on its mark and
        // caption only, so one stretched across the box would ignore a click
        // on its middle and the format would silently stay as it was.
        items->addWidget(button, 0, Qt::AlignLeft);
    }
    items->addStretch(1);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(32, 19, 16, 8);
    layout->addWidget(FFormat, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    // idClicked reports clicks but not setChecked, so filling the page in Load does not rebuild
    // the pages.
    connect(FButtons, &QButtonGroup::idClicked, this, [this](int) { GuardedCall([this] { rgFormatClick(); }); });
}

int TWizardReportTypeFrame::ItemIndex() const
{
    return FButtons->checkedId();
}

void TWizardReportTypeFrame::SetItemIndex(int Value)
{
    // Ids run from 0 to 4; any other value, such as -1, finds no button and clears the choice
    // below.
    if (QAbstractButton *button = FButtons->button(Value)) {
        button->setChecked(true);
        return;
    }
    // No format: none checked.
    FButtons->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is off during this
    // loop and restored after it.
    for (QAbstractButton *button : FButtons->buttons())
        button->setChecked(false);
    FButtons->setExclusive(true);
}

void TWizardReportTypeFrame::Load()
{
    TCommonWizardReportFrame::Load();
    TWizardPageUpdate update(this);
    // Type 103 gives index 3, PDF. A type outside the list leaves no button checked.
    SetItemIndex(ReportProperties()->ConvertType() - TPMReportProperties::ctText);
}

void TWizardReportTypeFrame::Save()
{
    TCommonWizardReportFrame::Save();
    // With no format chosen, the stored convert type stays as it is.
    if (ItemIndex() >= 0)
        ReportProperties()->SetConvertType(ItemIndex() + TPMReportProperties::ctText);
}

void TWizardReportTypeFrame::rgFormatClick()
{
    RebuildPages();
}

void RegisterReportWizardPages()
{
    RegisterWizardFrame(MakeWizardFrameClass<TWizardReportTypeFrame>(), QStringLiteral("ReportType"));
    RegisterNamedWizardFrame(QStringLiteral("ReportColumns"), MakeWizardFrameClass<TWizardReportColumnsFrame>());
}
