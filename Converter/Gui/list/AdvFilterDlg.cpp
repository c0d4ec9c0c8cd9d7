/*
 * Lets the user edit a file filter through six controls in three groups, working on copies of its
 * values. Open drives the whole exchange: Load copies the filter into the controls, the dialog
 * runs, and Store copies them back only after OK. Dates are exchanged as day numbers counted from
 * one fixed day, and the date picker uses that day itself to mean that no date is set.
 */
#include "list/AdvFilterDlg.h"

#include "FilterProp.h"
#include "framework/GuiTranslate.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace {

// Day 0 of the TDateTime count; 1 January 1900, for example, is day 2.
const QDate DayZero(1899, 12, 30);

// A group box with two labelled controls. The controls take what the
// labels leave (a label is never cut, also when translated), at most 113
// pixels.
QGroupBox *AddGroup(QWidget *Parent, const QString &Caption, int Top, const QString &Label1, QWidget *Control1,
                    const QString &Label2, QWidget *Control2)
{
    auto *group = new QGroupBox(Caption, Parent);
    group->setGeometry(24, Top, 247, 91);
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(12, 4, 12, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const auto &[label, control] : {std::pair{Label1, Control1}, std::pair{Label2, Control2}}) {
        auto *caption = new QLabel(label, group);
        // The controls are created as children of the dialog; here they move into the group, whose
        // grid then places them.
        control->setParent(group);
        control->setFixedHeight(24);
        caption->setBuddy(control);
        grid->addWidget(caption, row, 0);
        grid->addWidget(control, row, 1, Qt::AlignLeft);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return group;
}

} // namespace

// An ordinary date edit whose lowest date stands for "no date". Qt shows the special value text
// whenever the date equals the minimum, so minimum and empty date must stay the same day. The text
// is one blank because Qt takes an empty string as having no special text.
TBlankDateEdit::TBlankDateEdit(QWidget *Parent) : QDateEdit(Parent)
{
    setCalendarPopup(true);
    setMinimumDate(DayZero);
    // The minimum is the empty date.
    setSpecialValueText(QStringLiteral(" "));
    setDate(DayZero);
    // Qt gives a calendar widget only when the popup is enabled, so setCalendarPopup has to come
    // first.
    if (QCalendarWidget *calendar = calendarWidget())
        calendar->installEventFilter(this);
}

bool TBlankDateEdit::IsBlank() const
{
    return date() <= DayZero;
}

TDateTime TBlankDateEdit::Value() const
{
    return IsBlank() ? 0 : double(DayZero.daysTo(date()));
}

void TBlankDateEdit::SetValue(TDateTime AValue)
{
    // Written as a negated comparison so that NaN also empties the picker. Values between 0 and 1
    // do so too, as their whole day is day 0. A value of 2.75 becomes 1 January 1900 and is read
    // back as 2.
    if (!(AValue >= 1))
        setDate(DayZero);
    else
        setDate(DayZero.addDays(qint64(std::floor(AValue))));
}

// Turning the calendar's page selects no day, so the picker stays blank until the user chooses
// one. The event is passed on in every case, and the calendar still handles its own showing.
bool TBlankDateEdit::eventFilter(QObject *Watched, QEvent *Event)
{
    // An empty picker opens its calendar on today's month, not on day 0.
    if (Event->type() == QEvent::Show && Watched == calendarWidget() && IsBlank())
        calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
    return QDateEdit::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------

TAdvancedFilterDialog::TAdvancedFilterDialog(QWidget *Parent)
    : TCommonDialog(Parent), edFileNameContains(new QLineEdit(this)), edFileNameNotContains(new QLineEdit(this)),
      edSizeMore(new QLineEdit(this)), edSizeLess(new QLineEdit(this)), edDateNewer(new TBlankDateEdit(this)),
      edDateOlder(new TBlankDateEdit(this)), btnClear(new QPushButton(QStringLiteral("Clear"), this)),
      bnOK(new QPushButton(QStringLiteral("&OK"), this)), bnCancel(new QPushButton(QStringLiteral("&Cancel"), this))
{
    setObjectName(QStringLiteral("AdvancedFilterDialog"));
    setWindowTitle(QStringLiteral("Advanced Filter"));
    setFixedSize(296, 364);
    edFileNameContains->setObjectName(QStringLiteral("edFileNameContains"));
    edFileNameNotContains->setObjectName(QStringLiteral("edFileNameNotContains"));
    edSizeMore->setObjectName(QStringLiteral("edSizeMore"));
    edSizeLess->setObjectName(QStringLiteral("edSizeLess"));
    edDateNewer->setObjectName(QStringLiteral("edDateNewer"));
    edDateOlder->setObjectName(QStringLiteral("edDateOlder"));
    for (QLineEdit *edit : {edFileNameContains, edFileNameNotContains, edSizeMore, edSizeLess})
        SetTranslationIgnored(edit);
    // The groups sit at fixed positions: each is 91 high, so with tops at 13, 116 and 216 the last
    // one ends at 307, above the buttons at 322.
    AddGroup(this, QStringLiteral("Use only files with name"), 13, QStringLiteral("Contain"), edFileNameContains,
             QStringLiteral("Does not contain"), edFileNameNotContains);
    AddGroup(this, QStringLiteral("Use only files with size"), 116, QStringLiteral("More than"), edSizeMore,
             QStringLiteral("Less than"), edSizeLess);
    AddGroup(this, QStringLiteral("Use only files with date"), 216, QStringLiteral("Newer than"), edDateNewer,
             QStringLiteral("Older than"), edDateOlder);
    btnClear->setGeometry(24, 322, 75, 26);
    bnOK->setGeometry(114, 322, 75, 26);
    bnCancel->setGeometry(196, 322, 75, 26);
    bnOK->setDefault(true);
    connect(btnClear, &QPushButton::clicked, this, &TAdvancedFilterDialog::btnClearClick);
    // The controls of all three groups start at one line.
    int labelWidth = 0;
    // The search also goes into the group boxes, where the labels are, so it must come after the
    // AddGroup calls.
    const QList<QLabel *> labels = findChildren<QLabel *>();
    for (QLabel *label : labels)
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    // Each group has a grid of its own; giving all labels the widest one's width is what lines up
    // their second columns.
    for (QLabel *label : labels)
        label->setMinimumWidth(labelWidth);
    // What remains of the group's 247 pixels after both margins, the column gap and the labels,
    // held between 60 and 113. Labels 90 wide leave 125, cut to 113; labels 130 wide leave 85,
    // which is used as it is.
    const int controlWidth = qBound(60, 247 - 12 - 12 - 8 - labelWidth, 113);
    for (QWidget *control : std::initializer_list<QWidget *>{edFileNameContains, edFileNameNotContains, edSizeMore,
                                                             edSizeLess, edDateNewer, edDateOlder})
        control->setFixedWidth(controlWidth);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TAdvancedFilterDialog::Load(const TFilterProperties &Filter)
{
    edFileNameContains->setText(Filter.NameContains());
    edFileNameNotContains->setText(Filter.NameNotContains());
    edSizeMore->setText(Filter.SizeMoreThan());
    edSizeLess->setText(Filter.SizeLessThan());
    edDateNewer->SetValue(Filter.DateNewerThan());
    edDateOlder->SetValue(Filter.DateOlderThan());
}

void TAdvancedFilterDialog::Store(TFilterProperties &Filter) const
{
    // Names and sizes are handed over as text; nothing here parses a size or rejects a wrong one.
    Filter.SetNameContains(edFileNameContains->text());
    Filter.SetNameNotContains(edFileNameNotContains->text());
    Filter.SetSizeMoreThan(edSizeMore->text());
    Filter.SetSizeLessThan(edSizeLess->text());
    // A blank picker gives 0, which Load turns back into a blank one. A filter date with a time of
    // day comes back as its whole day, even when the user did not touch it.
    Filter.SetDateNewerThan(edDateNewer->Value());
    Filter.SetDateOlderThan(edDateOlder->Value());
}

// Changes the controls only. The filter keeps its conditions until OK stores the empty values, so
// Clear followed by Cancel has no effect on it.
void TAdvancedFilterDialog::btnClearClick()
{
    for (QLineEdit *edit : {edFileNameContains, edFileNameNotContains, edSizeMore, edSizeLess})
        edit->clear();
    edDateNewer->SetValue(0);
    edDateOlder->SetValue(0);
}

bool TAdvancedFilterDialog::Open(TFilterProperties *Filter, QWidget *Parent)
{
    if (!Filter)
        return false;
    TAdvancedFilterDialog dialog(Parent);
    dialog.Load(*Filter);
    // Any way of closing other than OK returns before Store, leaving the caller's filter
    // untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Store(*Filter);
    return true;
}
