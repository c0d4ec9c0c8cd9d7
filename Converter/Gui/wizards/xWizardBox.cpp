/*
 * Draws a wizard's steps as a list that folds by group and turns clicks into page changes.
 * SetPages copies the steps and lets BuildGroups add header rows, so an index into FPages can
 * differ from the step's position in the caller's list; IndexOfNode finds a step by its element
 * instead. Painting and hit testing both go through DrawnEntries, which maps visible rows to
 * entries and keeps the two in agreement. FPageIndex may rest on a header, and EffectiveIndex
 * resolves that to the step below it.
 */
#include "wizards/xWizardBox.h"

#include "ConvMan.h"
#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

bool IsGrouped(const QString &Text)
{
    return Text.contains(u'\\');
}

QString GroupOf(const QString &Text)
{
    // Cuts at the first backslash, as StepOf does: "A\B\C" splits into "A" and "B\C".
    return Text.left(Text.indexOf(u'\\'));
}

QString StepOf(const QString &Text)
{
    return Text.mid(Text.indexOf(u'\\') + 1);
}

} // namespace

TxWizardBox::TxWizardBox(QWidget *Parent)
    : QWidget(Parent), BackgroundColor(0, 64, 128), BorderColor(Qt::white), ActiveFontColor(Qt::black),
      InactiveFontColor(Qt::black)
{
    // Promises Qt that paintEvent covers every pixel, so the background is not erased beforehand.
    // The fill there must therefore come before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TxWizardBox::SetPages(const QList<TWizardPageEntry> &Steps)
{
    FPages.clear();
    for (const TWizardPageEntry &step : Steps)
        FPages.append({step.Caption, step.Node, false});
    // Reset before the headers go in, as an old index means nothing in the new list.
    FPageIndex = -1;
    BuildGroups();
    update();
}

void TxWizardBox::BuildGroups()
{
    QString previous;
    bool havePrevious = false;
    for (int i = 0; i < FPages.size(); ++i)
        FPages[i].Header = false;
    for (int i = 0; i < FPages.size(); ++i) {
        if (!IsGrouped(FPages[i].Text))
            continue;
        const QString group = GroupOf(FPages[i].Text);
        // Steps in a row share one header. For "Start", "Out\Folder", "Out\Name" the header "Out"
        // is inserted at 1, the second step is skipped here, and the list becomes "Start", "Out",
        // "Out\Folder", "Out\Name".
        if (havePrevious && group.compare(previous, Qt::CaseInsensitive) == 0)
            continue;
        previous = group;
        havePrevious = true;
        int found = -1;
        // Searches the whole list, so a group that returns after another one finds its earlier
        // header and gets no second.
        for (int j = 0; j < FPages.size() && found < 0; ++j)
            if (FPages[j].Text.compare(group, Qt::CaseInsensitive) == 0)
                found = j;
        if (found < 0) {
            FPages.insert(i, {group, nullptr, true});
            if (FPageIndex >= i)
                ++FPageIndex;
            ++i; // the step itself is now one further down
        } else if (found < i) {
            FPages[found].Header = true;
        }
    }
}

int TxWizardBox::IndexOfNode(const TxmlNode *Node) const
{
    // Inserted headers have a null Node, so a null argument would otherwise match the first of
    // them.
    if (!Node)
        return -1;
    for (int i = 0; i < FPages.size(); ++i)
        if (FPages[i].Node == Node)
            return i;
    return -1;
}

void TxWizardBox::SetPageIndex(int Value)
{
    // An index out of range means no current entry. The callbacks are not called from here; Click
    // does that.
    FPageIndex = Value >= -1 && Value < FPages.size() ? Value : -1;
    update();
}

int TxWizardBox::EffectiveIndex() const
{
    int index = FPageIndex;
    if (index >= 0 && FPages[index].Header && index + 1 < FPages.size())
        ++index;
    return index;
}

QString TxWizardBox::CurrentGroup() const
{
    const int index = EffectiveIndex();
    if (index < 0)
        return {};
    const QString &text = FPages[index].Text;
    // The closing backslash makes the prefix test exact: "Out\" does not match "Output\Name".
    return (IsGrouped(text) ? GroupOf(text) : text) + u'\\';
}

QList<int> TxWizardBox::DrawnEntries() const
{
    QList<int> rows;
    if (FPageIndex < 0)
        return rows;
    const QString group = CurrentGroup();
    for (int i = 0; i < FPages.size(); ++i)
        if (!IsGrouped(FPages[i].Text) || FPages[i].Text.startsWith(group, Qt::CaseInsensitive))
            rows.append(i);
    return rows;
}

int TxWizardBox::EntryAt(int Y) const
{
    // Truncated towards zero: the top margin belongs to the first row.
    const int row = (Y - cVSpace) / cHeight;
    // The row number counts visible rows, not entries. At Y = 100, (100 - 16) / 32 gives row 2,
    // whose entry may lie further down the list when a group above it is collapsed.
    const QList<int> rows = DrawnEntries();
    if (row < 0 || row >= rows.size())
        return -1;
    int entry = rows[row];
    if (FPages[entry].Header && entry + 1 < FPages.size())
        ++entry;
    return entry;
}

void TxWizardBox::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    const int y = qRound(Event->position().y());
    GuardedCall([this, y] { Click(y); });
}

void TxWizardBox::Click(int Y)
{
    const int target = EntryAt(Y);
    // A click on the header of the current step ends here too, because EntryAt and EffectiveIndex
    // both resolve it to the same step.
    if (target < 0 || target == EffectiveIndex())
        return;
    bool allow = true;
    if (FOnChanging)
        FOnChanging(this, FPageIndex, target, allow);
    if (!allow)
        return;
    // The index moves before FOnChange so that the handler sees the new page as current. The old
    // value is kept to undo the move if the handler throws.
    const int old = FPageIndex;
    SetPageIndex(target);
    if (!FOnChange)
        return;
    try {
        FOnChange(this);
    } catch (const EAbort &) {
        // A page that refused to be left has shown its reason already.
        SetPageIndex(old);
    } catch (...) {
        SetPageIndex(old);
        // Passed on to the GuardedCall in mousePressEvent once the selection is back in place.
        throw;
    }
}

QSize TxWizardBox::sizeHint() const
{
    // Counts all entries, collapsed ones included, so the hint does not change as groups open and
    // close. Five entries give 16 + 5 * 32 = 176.
    return {249, cVSpace + cHeight * int(std::max<qsizetype>(1, FPages.size()))};
}

void TxWizardBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor);
    p.setPen(BorderColor);
    p.drawLine(width() - 1, 0, width() - 1, height());
    const QList<int> rows = DrawnEntries();
    if (rows.isEmpty())
        return;
    const int current = EffectiveIndex();
    const QString group = CurrentGroup();
    const QColor highlight = CurrentGuiSkin().Color(QStringLiteral("WizardStep"), 0, QColor(204, 230, 255));
    const QColor bar = ColorToQColor(ScaleColorLightness(QColorToColor(highlight), 0.8));
    QFont normal = font();
    QFont bold = normal;
    bold.setBold(true);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int n = 0; n < rows.size(); ++n) {
        const TWizardBoxEntry &entry = FPages[rows[n]];
        const bool grouped = IsGrouped(entry.Text);
        const int top = cVSpace + n * cHeight;
        const int textLeft = 16 + (grouped ? 16 : 0);
        const QString text = grouped ? StepOf(entry.Text) : entry.Text;
        const bool isCurrent = rows[n] == current;
        if (isCurrent) {
            // For a grouped step the text starts at 32, the highlight at 24 and the bar covers 16
            // to 21. The highlight stops one pixel short of the width, which leaves the border
            // line visible.
            p.fillRect(QRect(textLeft - 8, top + 1, width() - 1 - (textLeft - 8), cHeight - 2), highlight);
            p.fillRect(QRect(textLeft - 16, top + 1, 6, cHeight - 2), bar);
        }
        p.setFont(isCurrent || entry.Header ? bold : normal);
        p.setPen(isCurrent ? ActiveFontColor : InactiveFontColor);
        const QRect textRect(textLeft, top, width() - 1 - textLeft - 8, cHeight);
        // Measured after setFont, since bold text is wider and has to be shortened earlier.
        const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, shown);
        if (entry.Header) {
            const int x = textLeft + p.fontMetrics().horizontalAdvance(shown) + 8;
            const qreal cy = top + cHeight / 2.0;
            QPainterPath arrow;
            // The header of the current group gets an arrow pointing down, the others one pointing
            // right. The backslash is added because CurrentGroup ends with one.
            if ((entry.Text + u'\\').compare(group, Qt::CaseInsensitive) == 0) {
                arrow.moveTo(x, cy - 2);
                arrow.lineTo(x + 8, cy - 2);
                arrow.lineTo(x + 4, cy + 2);
            } else {
                arrow.moveTo(x, cy - 4);
                arrow.lineTo(x + 4, cy);
                arrow.lineTo(x, cy + 4);
            }
            arrow.closeSubpath();
            p.fillPath(arrow, p.pen().color());
        }
    }
}
