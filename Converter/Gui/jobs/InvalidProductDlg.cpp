/*
 * Tells the user that a chosen file is of a type this program does not support and, where a
 * product for it is known, offers that product's page. ShowInvalidProductDialog creates the dialog
 * and hands over to Open, which finds the product, fills in the texts, sizes the window and runs
 * it modally. The constructor only builds the controls and wires the clicks; the link that a click
 * opens is stored later by Open. The result is either mrSkip or mrCancel.
 */
#include "jobs/InvalidProductDlg.h"

#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/dmHelp.h"
#include "dmProject.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

namespace {

// A one-line label that shows its text shortened in the middle ("...")
// when the text is wider than the label.
class TMiddleElidedLabel : public QLabel
{
public:
    explicit TMiddleElidedLabel(QWidget *Parent) : QLabel(Parent)
    {
        setTextFormat(Qt::PlainText);
        // The ignored width policy keeps a long path from widening the window: the layout decides
        // the width and the text adapts to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void SetFullText(const QString &Text)
    {
        FFullText = Text;
        setToolTip(Text);
        Elide();
    }
    QString FullText() const { return FFullText; }

protected:
    // The text is shortened again from the full one after each change of width, so a wider label
    // gets back characters that a narrower one had dropped.
    void resizeEvent(QResizeEvent *Event) override
    {
        QLabel::resizeEvent(Event);
        Elide();
    }

private:
    // Two pixels spare for glyphs that reach past their advance.
    void Elide() { setText(fontMetrics().elidedText(FFullText, Qt::ElideMiddle, qMax(1, contentsRect().width() - 2))); }
    // The whole text; QLabel's own text holds only the shortened form and could not be used to
    // restore it.
    QString FFullText;
};

// A label that runs an action when it is clicked.
class TClickLabel : public QLabel
{
public:
    explicit TClickLabel(QWidget *Parent) : QLabel(Parent) { setCursor(Qt::PointingHandCursor); }
    // May be left empty; a click then does nothing.
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        // The action runs on release and only inside the label, so the user can still back out by
        // dragging the pointer away, as with a button.
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
            GuardedCall(OnClick);
        QLabel::mouseReleaseEvent(Event);
    }
};

// With word wrap the label's height depends on its width, which is what Open measures with
// heightForWidth.
QLabel *WrappedLabel(const QString &Text, const QString &Name, QWidget *Parent)
{
    auto *label = new QLabel(Text, Parent);
    label->setObjectName(Name);
    label->setWordWrap(true);
    return label;
}

} // namespace

TInvalidProductDialog::TInvalidProductDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("InvalidProductDialog"));
    setWindowTitle(QStringLiteral("Looks like you choose wrong software..."));

    auto *background = new QWidget(this);
    background->setObjectName(QStringLiteral("pnBkgnd"));

    auto *imagePanel = new QWidget(background);
    imagePanel->setObjectName(QStringLiteral("pnImage"));
    // The 48-pixel icon with 2 pixels of margin on each side.
    imagePanel->setFixedSize(52, 52);
    auto *image = new QLabel(imagePanel);
    image->setObjectName(QStringLiteral("img1"));
    image->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    image->setGeometry(2, 2, 48, 48);

    QLabel *heading = WrappedLabel(QStringLiteral("Looks like you selected the wrong file type..."),
                                   QStringLiteral("lbl1"), background);
    QLabel *notSupported =
        WrappedLabel(QStringLiteral("The file type you have selected is not supported by this program: "),
                     QStringLiteral("lbl3"), background);
    auto *file = new TMiddleElidedLabel(background);
    file->setObjectName(QStringLiteral("lblFile"));
    QPalette filePalette = file->palette();
    // The skin may define the colour of file names; dark red is passed along as the fallback.
    filePalette.setColor(QPalette::WindowText,
                         CurrentGuiSkin().Color(QStringLiteral("FileNameText"), 0, QColor(0x80, 0x00, 0x00)));
    file->setPalette(filePalette);
    SetTranslationIgnored(file);
    FFile = file;
    FSolution = WrappedLabel(QStringLiteral("However, we have a solution for you. Download this app and process your "
                                            "files in just a few clicks"),
                             QStringLiteral("lbl2"), background);
    auto *product = new TClickLabel(background);
    product->setObjectName(QStringLiteral("lblProduct"));
    product->setTextFormat(Qt::PlainText);
    product->setAlignment(Qt::AlignCenter);
    product->setForegroundRole(QPalette::Link);
    // The link is read at the time of the click, so this can be connected before Open knows the
    // product.
    product->OnClick = [this] { OpenProductPage(); };
    SetTranslationIgnored(product);
    FProductLabel = product;

    FSkip = new QPushButton(QStringLiteral("&Skip"), background);
    FSkip->setObjectName(QStringLiteral("btnSkip"));
    FSkip->setDefault(true);
    connect(FSkip, &QPushButton::clicked, this, [this] { done(mrSkip); });
    FCancel = new QPushButton(QStringLiteral("&Cancel"), background);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(FCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(imagePanel, 0, Qt::AlignTop);
    top->addWidget(heading, 1, Qt::AlignVCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FSkip);
    buttons->addWidget(FCancel);
    auto *content = new QVBoxLayout(background);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(10);
    content->addLayout(top);
    content->addWidget(notSupported);
    content->addWidget(FFile);
    content->addSpacing(6);
    content->addWidget(FSolution);
    content->addWidget(FProductLabel);
    content->addStretch(1);
    content->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(background);

    FormCreate();
    QFont labels = font();
    // The sizes are given in pixels and converted to points. Only the labels get them; the buttons
    // keep the dialog's font.
    labels.setPointSizeF(PixelsToPoints(14));
    for (QLabel *label : {heading, notSupported, FFile, FSolution})
        label->setFont(labels);
    // Starts from the label font and is made larger, bold and underlined, so that the plain label
    // reads as a link.
    QFont productFont = labels;
    productFont.setPointSizeF(PixelsToPoints(18));
    productFont.setBold(true);
    productFont.setUnderline(true);
    FProductLabel->setFont(productFont);
}

// Shows the prompt for FileName. A product named by the caller is used as it is; only an empty one
// is looked up. ShowSkip is for callers that can go on with further files.
int TInvalidProductDialog::Open(const QString &FileName, const QString &Product, bool ShowSkip)
{
    FProduct = Product;
    // The return value is not needed: what counts is whether FProduct is still empty after the
    // call.
    if (FProduct.isEmpty() && CurrentProjectData)
        CurrentProjectData->CanConvertFile(FileName, FProduct);
    // Without project data the caption is still made from the product's name, but the link is
    // empty, so a click on it opens nothing.
    const TProductInfo info = CurrentProjectData ? CurrentProjectData->GetProductInfo(FProduct)
                                                 : TProductInfo{FProduct, QString(), TProjectData::ProductCaption(FProduct)};
    FProductLink = info.Link;
    // The member is used as a plain QLabel elsewhere; the cast holds because the constructor puts
    // a TMiddleElidedLabel there.
    static_cast<TMiddleElidedLabel *>(FFile)->SetFullText(FileName);
    FProductLabel->setText(info.Caption);
    // Without a product there is nothing to point to.
    FSolution->setVisible(!FProduct.isEmpty());
    FProductLabel->setVisible(!FProduct.isEmpty());
    FSkip->setVisible(ShowSkip);
    // When Skip is hidden a single button remains. It then reads Close and also becomes the
    // default, since the constructor gave that role to Skip.
    FCancel->setText(ShowSkip ? Tr("&Cancel") : Tr("&Close"));
    FCancel->setDefault(!ShowSkip);
    // Room for the texts at the prompt's width.
    setFixedWidth(370);
    // Measured after the texts and the visibility are set, because hidden labels take no room. The
    // height is at least 298; if the wrapped texts need 340 at this width, it becomes 340.
    setFixedHeight(qMax(298, heightForWidth(370)));

    // The dialog can be destroyed while exec() runs; the result is then mrCancel.
    QPointer<TInvalidProductDialog> self(this);
    const int result = exec();
    // Whatever is not Skip, closing the window included, is reported as mrCancel, so callers have
    // two cases to handle.
    return self && result == mrSkip ? mrSkip : mrCancel;
}

void TInvalidProductDialog::OpenProductPage()
{
    // A product without a known page leaves the click without effect.
    if (!FProductLink.isEmpty())
        OpenLink(FProductLink);
}

int ShowInvalidProductDialog(const QString &FileName, const QString &Product, bool ShowSkip)
{
    // The dialog has no parent, so it is deleted here; the guarded pointer is null if it went away
    // during Open.
    QPointer<TInvalidProductDialog> dialog = new TInvalidProductDialog;
    const int result = dialog->Open(FileName, Product, ShowSkip);
    delete dialog.data();
    return result;
}
