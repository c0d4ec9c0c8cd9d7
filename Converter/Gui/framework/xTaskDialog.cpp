/*
 * Shows a message window assembled from the fields of a TTaskDialog and writes the user's choices
 * back into them. Execute fills in missing defaults, creates a TTaskDialogForm, runs it, and reads
 * the results before deleting it. The form's Build places the parts from top to bottom at fixed
 * pixel positions, measuring texts with the same layout that later paints them. Buttons are
 * registered with ids, and clicks, the countdown and a cancellation that has a button to stand for
 * it meet in Press, which stores the id and closes the window.
 */
#include "framework/xTaskDialog.h"

#include "framework/GuiClock.h"
#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>
#include <optional>

namespace {

// Sizes of the dialog's building blocks, in pixels.
constexpr int Margin = 24;
constexpr int IconSize = 32;
constexpr int BlockSpacing = 16;
constexpr int LinkHeight = 40;
constexpr int FieldHeight = 22;
constexpr int ButtonHeight = 28;
constexpr int ButtonRowStep = 32;
// A slot includes the 12 pixels of gap beside the button, so the narrowest button is 75 wide.
constexpr int MinButtonSlot = 87;
constexpr int CountdownTick = 450;       // ms on the GUI clock
constexpr int CountdownQuietSeconds = 15; // the caption counts only after these

// Empty means that no font has been chosen yet; TaskDialogFont fills it at the first use.
std::optional<QFont> &FontOverride()
{
    static std::optional<QFont> font;
    return font;
}

// Takes the first installed family of Calibri, Tahoma and Arial, else the application's font.
// Calibri gets 14 pixels and the others 13.
QFont DefaultFont()
{
    QFont font = QApplication::font();
    int pixels = 13;
    if (QFontDatabase::hasFamily(QStringLiteral("Calibri"))) {
        font = QFont(QStringLiteral("Calibri"));
        pixels = 14;
    } else if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        font = QFont(QStringLiteral("Tahoma"));
    } else if (QFontDatabase::hasFamily(QStringLiteral("Arial"))) {
        font = QFont(QStringLiteral("Arial"));
    }
    font.setPointSizeF(PixelsToPoints(pixels));
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

// Works on a copy, so the caller's font keeps its size.
QFont WithPixelHeight(QFont Font, int Pixels)
{
    Font.setPointSizeF(PixelsToPoints(Pixels));
    return Font;
}

// Line breaks of the caller's text as the text layout knows them.
QString DisplayText(QString Text)
{
    // The pair has to be replaced first: handled one by one, "\r\n" would turn into two breaks and
    // leave an empty row.
    Text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    Text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    Text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return Text;
}

// Lays Layout out at Width and answers its height.
int LayOut(QTextLayout &Layout, int Width)
{
    QTextOption option;
    // Breaks inside a word when it is wider than the row, so a long path is not cut off at the
    // edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Layout.setTextOption(option);
    Layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = Layout.createLine();
        if (!line.isValid())
            break;
        // At least one pixel, so that a zero or negative width still gives a valid row.
        line.setLineWidth(qMax(1, Width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    Layout.endLayout();
    // Rounded up, so the last row is not clipped by a fraction of a pixel.
    return qCeil(y);
}

// A line of custom buttons or radio buttons: the caption before the two
// characters backslash and "n", the hint after them.
void SplitCaption(const QString &Line, QString &Caption, QString &Hint)
{
    // The separator is two typed characters, not a line break. For Save\nKeep it, at is 4, the
    // caption is "Save" and the hint starts at position 6 with "Keep it".
    const int at = Line.indexOf(QLatin1String("\\n"));
    Caption = at < 0 ? Line : Line.left(at);
    Hint = at < 0 ? QString() : Line.mid(at + 2);
}

// Line positions become button and radio ids, so an empty line in the middle is kept and uses up
// an id. An empty text still gives one empty line, which is why Build tests for text before it
// asks for buttons or radios.
QStringList LinesOf(const QString &Text)
{
    QStringList lines = Text.trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

QIcon StandardIcon(QStyle::StandardPixmap Pixmap)
{
    return QApplication::style()->standardIcon(Pixmap);
}

QIcon IconOf(TTaskDialogIcon Icon)
{
    switch (Icon) {
    case tiWarning: return StandardIcon(QStyle::SP_MessageBoxWarning);
    case tiQuestion: return StandardIcon(QStyle::SP_MessageBoxQuestion);
    case tiError: return StandardIcon(QStyle::SP_MessageBoxCritical);
    case tiInformation: return StandardIcon(QStyle::SP_MessageBoxInformation);
    case tiShield: {
        // A style may have no shield picture; the information icon then stands in for it.
        const QIcon shield = StandardIcon(QStyle::SP_VistaShield);
        return shield.isNull() ? StandardIcon(QStyle::SP_MessageBoxInformation) : shield;
    }
    case tiBlank:
    case tiNotUsed: break;
    }
    return {};
}

QIcon FooterIconOf(TTaskDialogFooterIcon Icon)
{
    switch (Icon) {
    case tfiWarning: return IconOf(tiWarning);
    case tfiQuestion: return IconOf(tiQuestion);
    case tfiError: return IconOf(tiError);
    case tfiInformation: return IconOf(tiInformation);
    case tfiShield: return IconOf(tiShield);
    case tfiBlank: break;
    }
    return {};
}

QString DefaultInstruction(TTaskDialogIcon Icon)
{
    switch (Icon) {
    case tiWarning: return Tr("Warning");
    case tiQuestion: return Tr("Confirm");
    case tiError: return Tr("Error");
    case tiInformation:
    case tiShield: return Tr("Information");
    case tiBlank:
    case tiNotUsed: break;
    }
    return {};
}

QString DefaultTitle()
{
    // The main form may be missing or no widget; the application's display name is used then.
    if (const auto *main = qobject_cast<QWidget *>(GetMainForm()))
        return main->windowTitle();
    return QApplication::applicationDisplayName();
}

// Ties a button flag to its caption and id. Captions stay untranslated in the table and pass
// through Tr when the row is built, so they follow the language in use at that time.
struct TCommonButtonInfo
{
    TCommonButton Button;
    const char *Caption;
    int Id;
};
// In the order the row is filled from the right.
const TCommonButtonInfo CommonButtonsRightToLeft[] = {
    {cbClose, "&Close", idClose}, {cbRetry, "&Retry", idRetry}, {cbCancel, "Cancel", idCancel},
    {cbNo, "&No", idNo},          {cbYes, "&Yes", idYes},       {cbOK, "OK", idOK},
};

// Gives each form its own number for the timer name, so two dialogs open at once do not share a
// countdown timer.
int NextFormSerial()
{
    static int serial = 0;
    return ++serial;
}

} // namespace

// ---------------------------------------------------------------------------

QFont TaskDialogFont()
{
    // The default is worked out once and kept, so the font database is not searched for each
    // dialog.
    if (!FontOverride())
        FontOverride() = DefaultFont();
    return *FontOverride();
}

int TaskDialogFontHeight()
{
    const QFont font = TaskDialogFont();
    // A font set in points reports no pixel size; its height is then worked out at 96 dots per
    // inch, so 10.5 points give 14 pixels.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return qRound(font.pointSizeF() * 96.0 / 72.0);
}

void SetTaskDialogFont(const QFont &Font)
{
    // A font without a family drops the override, and the next request works out the default
    // again.
    if (Font.family().isEmpty())
        FontOverride().reset();
    else
        FontOverride() = Font;
}

// Through second 15 the caption stays plain; from 16 on the seconds left follow in brackets, never
// below 0.
QString TaskDialogCountdownCaption(const QString &Caption, int Seconds)
{
    if (Seconds <= CountdownQuietSeconds)
        return Caption;
    return Caption + QStringLiteral(" (") + QString::number(qMax(0, TaskDialogCountdownSeconds - Seconds))
           + QLatin1Char(')');
}

// ---------------------------------------------------------------------------

TTaskDialogText::TTaskDialogText(const QString &Text, QWidget *Parent) : QWidget(Parent), FText(Text) {}

// Lays the text out just as paintEvent does, so a block given this height shows all its rows. It
// depends on the widget's font, which therefore has to be set first.
int TTaskDialogText::HeightFor(int Width) const
{
    if (FText.isEmpty())
        return 0;
    QTextLayout layout(DisplayText(FText), font());
    return LayOut(layout, Width);
}

void TTaskDialogText::paintEvent(QPaintEvent *)
{
    if (FText.isEmpty())
        return;
    QTextLayout layout(DisplayText(FText), font());
    LayOut(layout, width());
    QPainter painter(this);
    // Taking the colour from the palette is what lets Build tint the instruction by changing only
    // the palette.
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}

// ---------------------------------------------------------------------------

int TTaskDialog::Execute(TCommonButtons CommonButtons, int ButtonDef, TTaskDialogFlags Flags,
                         TTaskDialogIcon DialogIcon, TTaskDialogFooterIcon FooterIcon, int RadioDef,
                         int TimerButtonDef, int Width, QWidget *Parent)
{
    // Without a widget application no window can be shown, and the answer is 0, as when nobody
    // chose anything.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 0;
    // A dialog without buttons would offer nothing to press, so it gets OK. The focus goes there
    // too, unless the caller named a button.
    if (!CommonButtons && Buttons.trimmed().isEmpty()) {
        CommonButtons = cbOK;
        if (ButtonDef == 0)
            ButtonDef = idOK;
    }
    // The defaults go into the object's own fields, so a second Execute on the same object finds
    // them already filled.
    if (Title.isEmpty())
        Title = DefaultTitle();
    if (Inst.isEmpty())
        Inst = DefaultInstruction(DialogIcon);
    // The guarded pointer notices when a parent that dies during exec takes the form with it.
    QPointer<TTaskDialogForm> form = new TTaskDialogForm(*this, CommonButtons, ButtonDef, Flags, DialogIcon,
                                                         FooterIcon, RadioDef, TimerButtonDef, Width, Parent);
    form->exec();
    // The window goes with its owner; then nobody chose anything.
    if (!form)
        return 0;
    // The results live in the form's controls, so they have to be read before the form is deleted.
    form->ReadResults(*this);
    const int result = form->Result();
    delete form.data();
    return result;
}

// ---------------------------------------------------------------------------

TTaskDialogForm::TTaskDialogForm(const TTaskDialog &Dialog, TCommonButtons CommonButtons, int ButtonDef,
                                 TTaskDialogFlags Flags, TTaskDialogIcon DialogIcon,
                                 TTaskDialogFooterIcon FooterIcon, int RadioDef, int TimerButtonDef, int Width,
                                 QWidget *Parent)
    : TCommonDialog(Parent), FTimerName(QStringLiteral("TaskDialogClose%1").arg(NextFormSerial()))
{
    setObjectName(QStringLiteral("TaskDialog"));
    // The texts are the caller's or translated here; the translation walk
    // leaves the window's own texts alone.
    SetTranslationIgnored(this);
    // The countdown comes last because it looks its button up among those that Build registers. An
    // id that no button has starts no countdown.
    FormCreate();
    Build(Dialog, CommonButtons, ButtonDef, Flags, DialogIcon, FooterIcon, RadioDef, Width);
    if (TimerButtonDef > 0 && Button(TimerButtonDef))
        StartCountdown(TimerButtonDef);
}

TTaskDialogForm::~TTaskDialogForm()
{
    // The timer holds a callback into this object, so it has to go first. The timer service itself
    // may already be gone at shutdown.
    if (Timers)
        Timers->DelTimers(this);
}

// Y runs down the window and each part adds its height plus a gap, so parts must be added in the
// order they appear. Both panels take their size from it at the end, and then the window is fixed.
void TTaskDialogForm::Build(const TTaskDialog &Dialog, TCommonButtons CommonButtons, int ButtonDef,
                            TTaskDialogFlags Flags, TTaskDialogIcon DialogIcon, TTaskDialogFooterIcon FooterIcon,
                            int RadioDef, int Width)
{
    const QFont font = TaskDialogFont();
    const int h = TaskDialogFontHeight();
    setFont(font);
    const QFontMetrics metrics(font);
    const TGuiSkin &skin = CurrentGuiSkin();

    Qt::WindowFlags frame = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // The close box appears only when the caller allows cancelling; otherwise the title bar has
    // none.
    if (Flags.testFlag(tdfAllowDialogCancellation))
        frame |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(frame);
    setWindowTitle(Dialog.Title);

    const QString buttons = Dialog.Buttons.trimmed();
    // With the flag but no lines there are no links, and without the flag the same lines become
    // push buttons in the lower row.
    const bool commandLinks = Flags.testFlag(tdfUseCommandLinks) && !buttons.isEmpty();
    // Zero asks for an automatic width: 480 when the instruction or content is wider than 300
    // pixels or the button text is longer than 40 characters, else 420.
    int W = Width;
    if (W == 0)
        W = metrics.horizontalAdvance(Dialog.Inst) > 300 || metrics.horizontalAdvance(Dialog.Content) > 300
                    || Dialog.Buttons.size() > 40
                ? 480
                : 420;

    // The upper panel: icon, texts, command links, radio buttons, fields.
    auto *upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnUpper"));
    upper->setAutoFillBackground(true);
    QPalette upperPalette = upper->palette();
    upperPalette.setColor(QPalette::Window, skin.Color(QStringLiteral("TaskDialogBody"), 0, Qt::white));
    upper->setPalette(upperPalette);

    int X = Margin;
    int Y = Margin;
    const QIcon icon = IconOf(DialogIcon);
    if (!icon.isNull()) {
        auto *picture = new QLabel(upper);
        picture->setObjectName(QStringLiteral("imgIcon"));
        // Which icon it is, for whoever reads the window (a picture says it
        // only to the eye).
        picture->setProperty("taskDialogIcon", int(DialogIcon));
        picture->setPixmap(icon.pixmap(IconSize, IconSize));
        picture->setGeometry(Margin, Margin, IconSize, IconSize);
        // With an icon the texts start at 32 + 2 * 24 = 80, without one at the margin of 24.
        X = IconSize + 2 * Margin;
    }
    auto addText = [&](QWidget *Panel, const QString &Name, const QString &Text, const QFont &Font, int Left,
                       int Top) {
        auto *block = new TTaskDialogText(Text, Panel);
        block->setObjectName(Name);
        block->setFont(Font);
        // The width has to be known before the height, since wrapping decides the number of rows;
        // 8 pixels stay free on the right.
        const int width = W - Left - 8;
        const int height = block->HeightFor(width);
        block->setGeometry(Left, Top, width, height);
        return block;
    };
    // The block is created even for an empty text, with height 0, and then Y does not move.
    TTaskDialogText *inst = addText(upper, QStringLiteral("lblInst"), Dialog.Inst, WithPixelHeight(font, h + 4), X, Y);
    QPalette instPalette = inst->palette();
    instPalette.setColor(QPalette::WindowText,
                         skin.Color(QStringLiteral("TaskDialogInstruction"), 0, QColor(0x00, 0x00, 0xB0)));
    inst->setPalette(instPalette);
    // An empty text takes no room.
    if (!Dialog.Inst.isEmpty())
        Y += inst->height() + BlockSpacing;
    FContent = addText(upper, QStringLiteral("lblContent"), Dialog.Content, font, X, Y);
    if (!Dialog.Content.isEmpty())
        Y += FContent->height() + BlockSpacing;
    if (!Dialog.Info.isEmpty()) {
        TTaskDialogText *info = addText(upper, QStringLiteral("lblInfo"), Dialog.Info, font, X, Y);
        Y += info->height() + BlockSpacing;
    }

    if (commandLinks) {
        Y += 8;
        const QStringList lines = LinesOf(buttons);
        for (int i = 0; i < lines.size(); ++i) {
            QString caption, hint;
            SplitCaption(lines[i], caption, hint);
            auto *link = new QCommandLinkButton(caption, upper);
            link->setObjectName(QStringLiteral("btn%1").arg(idFirstCustomButton + i));
            link->setFont(WithPixelHeight(font, h + 3));
            link->setToolTip(hint);
            if (Flags.testFlag(tdfUseCommandLinksNoIcon))
                link->setIcon(QIcon());
            link->setGeometry(X, Y, W - X - 16, LinkHeight);
            // The id follows the line's position: the first line has idFirstCustomButton, the
            // second one more.
            AddIdButton(link, idFirstCustomButton + i);
            Y += LinkHeight + 2;
        }
        Y += 24;
    }

    if (!Dialog.Radios.trimmed().isEmpty()) {
        const QStringList lines = LinesOf(Dialog.Radios);
        const int height = 6 + h;
        for (int i = 0; i < lines.size(); ++i) {
            QString caption, hint;
            SplitCaption(lines[i], caption, hint);
            auto *radio = new QRadioButton(caption, upper);
            radio->setObjectName(QStringLiteral("rb%1").arg(idFirstRadioButton + i));
            radio->setToolTip(hint);
            radio->setGeometry(X + 16, Y, W - X - 32, height);
            FRadios << radio;
            Y += height;
        }
        // The first radio is the fallback. A RadioDef in range then moves the mark, and the
        // buttons' automatic exclusion clears the first; an unknown RadioDef changes nothing.
        FRadios.first()->setChecked(true);
        const int def = RadioDef - idFirstRadioButton;
        if (def >= 0 && def < FRadios.size())
            FRadios[def]->setChecked(true);
        Y += 24;
    }

    if (!Dialog.Selection.isEmpty()) {
        FSelection = new QComboBox(upper);
        FSelection->setObjectName(QStringLiteral("cbSelection"));
        for (const QString &line : LinesOf(Dialog.Selection))
            FSelection->addItem(line.trimmed());
        // Has to come before the text is set below, because only an editable box takes a text that
        // is not in its list.
        FSelection->setEditable(Flags.testFlag(tdfQuery));
        const int index = FSelection->findText(Dialog.Query, Qt::MatchExactly);
        if (index >= 0)
            FSelection->setCurrentIndex(index);
        else if (FSelection->isEditable())
            FSelection->setEditText(Dialog.Query);
        FSelection->setGeometry(X, Y, W - X - 32, FieldHeight);
        Y += 42;
    } else if (Flags.testFlag(tdfQuery)) {
        FQuery = new QLineEdit(Dialog.Query, upper);
        FQuery->setObjectName(QStringLiteral("edQuery"));
        FQuery->setGeometry(X, Y, W - X - 16, FieldHeight);
        // The field's 22 pixels and a gap of 20.
        Y += 42;
    }
    upper->setGeometry(0, 0, W, Y);

    // The lower panel: the row of buttons with the check box, the footer.
    const int top = Y;
    // Y goes on counting from the top of the window, while children are placed relative to their
    // panel. That is why positions in this panel are written as Y - top.
    auto *lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnLower"));
    lower->setAutoFillBackground(true);
    QPalette lowerPalette = lower->palette();
    lowerPalette.setColor(QPalette::Window, skin.Color(QStringLiteral("TaskDialogFooter"), 0, palette().window().color()));
    lower->setPalette(lowerPalette);

    if (CommonButtons || !Dialog.Verify.isEmpty() || (!buttons.isEmpty() && !commandLinks)) {
        Y += BlockSpacing;
        // R is the left edge of the button placed last; the row grows from the right border to the
        // left.
        int R = W;
        struct TRowButton
        {
            QString Caption;
            QString Hint;
            int Id;
        };
        QList<TRowButton> row;
        if (!buttons.isEmpty() && !commandLinks) {
            const QStringList lines = LinesOf(buttons);
            // Runs backwards because the row is filled from the right, so the first line ends up
            // leftmost among the custom buttons. They are added before the common ones and
            // therefore stand to their right.
            for (int i = lines.size() - 1; i >= 0; --i) {
                TRowButton b{{}, {}, idFirstCustomButton + i};
                SplitCaption(lines[i], b.Caption, b.Hint);
                row << b;
            }
        }
        for (const TCommonButtonInfo &info : CommonButtonsRightToLeft)
            if (CommonButtons.testFlag(info.Button))
                row << TRowButton{Tr(info.Caption), {}, info.Id};
        for (TRowButton &b : row) {
            // The ampersand is part of the text that is translated, so it can be removed only
            // after Tr; this also keeps it out of the measured width.
            b.Caption.remove(QLatin1Char('&'));
            // A caption 40 pixels wide gives a slot of 92 and a button of 80; one of 30 falls back
            // to the minimum slot of 87.
            const int slot = qMax(MinButtonSlot, metrics.horizontalAdvance(b.Caption) + 52);
            R -= slot;
            // Starts a new row at the right border once a button would reach past half the text
            // indent, which is 40 pixels with an icon and 12 without.
            if (R < X / 2) {
                R = W - slot;
                Y += ButtonRowStep;
            }
            auto *button = new QPushButton(b.Caption, lower);
            button->setObjectName(QStringLiteral("btn%1").arg(b.Id));
            button->setToolTip(b.Hint);
            button->setGeometry(R, Y - top, slot - 12, ButtonHeight);
            AddIdButton(button, b.Id);
            if (b.Id == idOK)
                button->setDefault(true);
        }
        // Decides what Esc and the close box mean: OK when it is the sole common button, Cancel
        // when that is present. In other cases the id is left as it was.
        if (CommonButtons == TCommonButtons(cbOK))
            FCancelId = idOK;
        if (CommonButtons.testFlag(cbCancel))
            FCancelId = idCancel;

        if (!Dialog.Verify.isEmpty()) {
            // The check box shares the last button row if its text fits left of the buttons;
            // otherwise it gets a row of its own with the full width.
            if (R < metrics.horizontalAdvance(Dialog.Verify) + X + 16) {
                Y += ButtonRowStep;
                R = W;
            }
            FVerify = new QCheckBox(Dialog.Verify, lower);
            FVerify->setObjectName(QStringLiteral("cbVerify"));
            FVerify->setChecked(Dialog.VerifyChecked);
            FVerify->setGeometry(X, Y - top, R - X, 24);
        }
        Y += 36;
    }

    if (!Dialog.Footer.isEmpty()) {
        Y += BlockSpacing;
        int left = Margin;
        const QIcon footerIcon = FooterIconOf(FooterIcon);
        if (!footerIcon.isNull()) {
            auto *picture = new QLabel(lower);
            picture->setObjectName(QStringLiteral("imgFooter"));
            picture->setPixmap(footerIcon.pixmap(IconSize / 2, IconSize / 2));
            picture->setGeometry(Margin, Y - top, IconSize / 2, IconSize / 2);
            // The small icon is 16 wide, so the footer text starts at 16 + 40 = 56.
            left = IconSize / 2 + 40;
        }
        TTaskDialogText *footer = addText(lower, QStringLiteral("lblFooter"), Dialog.Footer, font, left, Y - top);
        Y += footer->height() + BlockSpacing;
    }
    lower->setGeometry(0, top, W, Y - top);
    setFixedSize(W, Y);

    // The texts of the buttons are the caller's or translated above.
    for (const TIdButton &b : FButtons)
        SetTranslationIgnored(b.Button);
    for (QRadioButton *radio : FRadios)
        SetTranslationIgnored(radio);
    if (FVerify)
        SetTranslationIgnored(FVerify);
    // An id without a button gives null here, and the focus is left to Qt.
    if (QAbstractButton *focus = Button(ButtonDef))
        focus->setFocus();
}

// Keeps the id beside the button, so a click, the focus default and the countdown all find the
// same one.
void TTaskDialogForm::AddIdButton(QAbstractButton *Button, int Id)
{
    FButtons << TIdButton{Button, Id};
    connect(Button, &QAbstractButton::clicked, this, [this, Id] { GuardedCall([&] { Press(Id); }); });
}

QAbstractButton *TTaskDialogForm::Button(int Id) const
{
    for (const TIdButton &b : FButtons)
        if (b.Id == Id)
            return b.Button;
    return nullptr;
}

// Closes the dialog with the chosen id kept in FResult. Custom ids outside idOK to idNo leave exec
// as plain Accepted, so Execute has to read Result() and not exec's return value.
void TTaskDialogForm::Press(int Id)
{
    FResult = Id;
    done(Id >= idOK && Id <= idNo ? Id : int(QDialog::Accepted));
}

// Qt comes here for Esc and the close box. With a cancel id this counts as a press of that button;
// without one the result is 0.
void TTaskDialogForm::reject()
{
    if (FCancelId != 0) {
        Press(FCancelId);
        return;
    }
    FResult = 0;
    QDialog::reject();
}

void TTaskDialogForm::keyPressEvent(QKeyEvent *Event)
{
    // Copies the content text alone, without instruction or footer; Ctrl+Insert is tested
    // separately in case the platform's copy keys do not include it.
    const bool copy = Event->matches(QKeySequence::Copy)
                      || (Event->key() == Qt::Key_Insert && Event->modifiers() == Qt::ControlModifier);
    if (copy) {
        if (QClipboard *clipboard = QApplication::clipboard())
            clipboard->setText(FContent ? FContent->Text() : QString());
        Event->accept();
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}

// The button must exist, as its caption is read at once. That caption is kept because later ticks
// overwrite the button's text and build each new one from the original.
void TTaskDialogForm::StartCountdown(int Id)
{
    FTimerButton = Button(Id);
    FTimerButtonId = Id;
    FTimerCaption = FTimerButton->text();
    FTimerStart = GuiClock::TickCount();
    AddGuiTimer(CountdownTick, FTimerName, TAllTimersEvent(this, &TTaskDialogForm::OnCloseTimer), toReset);
}

void TTaskDialogForm::OnCloseTimer(QObject *, int)
{
    GuardedCall([this] {
        if (!FTimerButton)
            return;
        // Measures the time from the start instead of counting ticks, so late ticks do not
        // lengthen the countdown.
        const int seconds = int((GuiClock::TickCount() - FTimerStart) / 1000);
        // The press comes only when the whole seconds exceed the limit, so the caption can stand
        // at 0 for a moment. FTimerClick marks it as the timer's choice, and returning here leaves
        // the timer unarmed.
        if (seconds > TaskDialogCountdownSeconds) {
            FTimerClick = true;
            Press(FTimerButtonId);
            return;
        }
        const QString caption = TaskDialogCountdownCaption(FTimerCaption, seconds);
        // Several ticks fall into one second, so the text is set only when it really changes.
        if (caption != FTimerButton->text())
            FTimerButton->setText(caption);
        // Each tick arms the next one under the same name, which keeps the countdown going until
        // the press.
        AddGuiTimer(CountdownTick, FTimerName, TAllTimersEvent(this, &TTaskDialogForm::OnCloseTimer), toReset);
    });
}

// Writes back only what the window had: without a field Query keeps its value, and without a check
// box so does VerifyChecked.
void TTaskDialogForm::ReadResults(TTaskDialog &Dialog) const
{
    if (FSelection) {
        Dialog.Query = FSelection->currentText();
        Dialog.SelectionRes = FSelection->currentIndex();
    } else if (FQuery) {
        Dialog.Query = FQuery->text();
    }
    if (FVerify)
        Dialog.VerifyChecked = FVerify->isChecked();
    // Stays 0 when there are no radio buttons; otherwise it becomes the id of the marked one.
    Dialog.RadioRes = 0;
    for (int i = 0; i < FRadios.size(); ++i)
        if (FRadios[i]->isChecked())
            Dialog.RadioRes = idFirstRadioButton + i;
    Dialog.TimerClick = FTimerClick;
}
