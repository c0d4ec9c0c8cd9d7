/*
 * Shows the extra options of the chosen output format in a panel and edits them in that format's
 * own properties object. SetFrame reads the format name from the job options, finds the maker
 * registered for it, creates the frame and opens it on the property object of the same name. It
 * does not fill the controls: Load has to be called after it, and Save after Load, because the PDF
 * frame compares its field with the text that Load put there. RegisterFileFormatFrames must have
 * run before, or no format has a frame.
 */
#include "wizards/frFileFormat.h"

#include "framework/GuiUtils.h"
#include "cmProp.h"
#include "xFileUtil.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaProperty>
#include <QVBoxLayout>
#include <limits>

namespace {

QMetaProperty FindMetaPropertyFileFormat(const QObject *Obj, const char *Name)
{
    // A frame opened on no object gets an invalid property, so Load and Save need only the one
    // isValid test.
    if (!Obj)
        return {};
    const QMetaObject &meta = *Obj->metaObject();
    for (int i = 0; i < meta.propertyCount(); ++i)
        if (qstricmp(meta.property(i).name(), Name) == 0)
            return meta.property(i);
    return {};
}

// Writes a whole number into an integer property, kept inside the range of
// the property's type.
void WriteWhole(QObject *Obj, const QMetaProperty &Prop, qint64 Value)
{
    // For an int property 3221225472 is stored as 2147483647; properties of other types receive
    // the number unchanged.
    if (Prop.metaType().id() == QMetaType::Int)
        Value = std::clamp<qint64>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    Prop.write(Obj, QVariant::fromValue(Value));
}

} // namespace

// ---------------------------------------------------------------------------

TCommonFileFormatFrame::TCommonFileFormatFrame(QWidget *Parent) : TCommonFrame(Parent)
{
    QFont f = font();
    f.setPointSizeF(PixelsToPoints(13));
    setFont(f);
}

void TCommonFileFormatFrame::Open(QObject *FormatProperties)
{
    // Only remembers the object; the controls keep their contents until Load.
    FProperties = FormatProperties;
}

QHash<QString, TFileFormatFrameClass> &TFileFormatFrameManager::Frames()
{
    // Created on first use, so frames can be registered at any point of the start-up.
    static QHash<QString, TFileFormatFrameClass> frames;
    return frames;
}

void TFileFormatFrameManager::RegisterFrame(const QString &FormatName, TFileFormatFrameClass FrameClass)
{
    // Names are folded to lower case here and in Get, so "Pdf" and "PDF" are one entry.
    // Registering a name again replaces its maker.
    Frames().insert(FormatName.toLower(), std::move(FrameClass));
}

TFileFormatFrameClass TFileFormatFrameManager::Get(const QString &FormatName)
{
    // An unknown name gives an empty function, which SetFrame takes as "no frame for this format".
    return Frames().value(FormatName.toLower());
}

TCommonFileFormatFrame *TFileFormatFrameManager::SetFrame(TCustomProperties *Properties, QWidget *Panel)
{
    const QString format = Properties ? QString::fromLatin1(Properties->ReadConvertTypeCmd()) : QString();
    const TFileFormatFrameClass make = format.isEmpty() ? TFileFormatFrameClass() : Get(format);
    // Also reached with null Properties, as the format name is then empty; past this point
    // Properties is known to be set.
    if (!make) {
        Panel->setVisible(false);
        return nullptr;
    }
    TCommonFileFormatFrame *frame = make(Panel);
    if (QLayout *layout = Panel->layout())
        layout->addWidget(frame);
    frame->Open(Properties->FindProperty(format));
    Panel->setVisible(true);
    return frame;
}

// ---------------------------------------------------------------------------

TFileFormatPDFFrame::TFileFormatPDFFrame(QWidget *Parent) : TCommonFileFormatFrame(Parent)
{
    setObjectName(QStringLiteral("FileFormatPDFFrame"));
    setFixedHeight(35);
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("bv1"));
    bevel->setFixedHeight(1);
    bevel->setAutoFillBackground(true);
    QPalette bp = bevel->palette();
    bp.setColor(QPalette::Window, PanelBorderColor());
    bevel->setPalette(bp);
    auto *label = new QLabel(QStringLiteral("Limit file size to:"), this);
    label->setObjectName(QStringLiteral("lblFileSize"));
    FFileSize = new QLineEdit(this);
    FFileSize->setObjectName(QStringLiteral("edFileSize"));
    FFileSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FFileSize->setFixedWidth(86);
    FFileSize->setPlaceholderText(QStringLiteral("<no limit>"));
    label->setBuddy(FFileSize);
    auto *unit = new QLabel(QStringLiteral("Kb"), this);
    unit->setObjectName(QStringLiteral("lbKb"));
    // Qt sends editingFinished on Enter and on loss of focus, so the text is put into its usual
    // form at both moments.
    connect(FFileSize, &QLineEdit::editingFinished, this, [this] { GuardedCall([this] { edFileSizeExit(); }); });

    auto *row = new QHBoxLayout;
    row->setContentsMargins(17, 0, 0, 0);
    row->setSpacing(7);
    row->addWidget(label);
    row->addWidget(FFileSize);
    row->addWidget(unit);
    row->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bevel);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
}

// The child widgets are deleted by the base destructor, when this class's part is already gone, so
// edFileSizeExit must no longer be connected by then.
TFileFormatPDFFrame::~TFileFormatPDFFrame()
{
    // The field loses the focus while the frame goes; that is no leaving.
    FFileSize->disconnect(this);
}

QString TFileFormatPDFFrame::SizeToText(qint64 Size)
{
    // Zero and negative sizes mean no limit; the empty field then shows the placeholder.
    if (Size <= 0)
        return {};
    // Whole kilobytes below one megabyte appear as a bare number: 512000 gives "500".
    if (Size < 1048576 && Size % 1024 == 0)
        return QString::number(Size / 1024);
    // The usual form ("1.50" kilobytes, "5.00 MB") when it means the size
    // exactly; else whole kilobytes, else bytes with their unit.
    QString text = FormatFileSize(true, Size);
    // The unit can go because TextToSize reads a bare number as kilobytes.
    if (text.contains(QStringLiteral("KB")))
        text = text.chopped(2).trimmed();
    // Rounding to two decimals can lose bytes, so the text is used only if it reads back as the
    // same size. 1536 passes as "1.50"; 1049600 would shorten to "1.00 MB" and becomes "1025"
    // instead, and 1048577 becomes "1048577 B".
    if (TextToSize(text) == Size)
        return text;
    if (Size % 1024 == 0)
        return QString::number(Size / 1024);
    return QString::number(Size) + QStringLiteral(" B");
}

qint64 TFileFormatPDFFrame::TextToSize(const QString &Text)
{
    const QString text = Text.trimmed();
    if (text.isEmpty())
        return 0;
    // Any other character, such as a unit letter, sends the text to the parser as typed.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isDigit() || c == u' ' || c == u',' || c == u'.';
    });
    // A plain number is in kilobytes; the fraction counts ("1.5" is 1536).
    return ParseFileSize(plain ? text + QStringLiteral(" K") : text);
}

void TFileFormatPDFFrame::Load()
{
    const QMetaProperty prop = FindMetaPropertyFileFormat(FProperties, "SplitSize");
    const qint64 size = prop.isValid() ? prop.read(FProperties).toLongLong() : 0;
    FFileSize->setText(SizeToText(size));
    // Kept for Save, which writes nothing while the field still shows this text.
    FLoadedText = FFileSize->text();
}

void TFileFormatPDFFrame::Save()
{
    const QMetaProperty prop = FindMetaPropertyFileFormat(FProperties, "SplitSize");
    // A field the user left as it was keeps the stored value as it is.
    if (!prop.isValid() || FFileSize->text() == FLoadedText)
        return;
    WriteWhole(FProperties, prop, TextToSize(FFileSize->text()));
}

void TFileFormatPDFFrame::edFileSizeExit()
{
    // Parsing and formatting again gives every entry one form: "1.5" turns into "1.50", and an
    // entry that reads as 0 empties the field.
    FFileSize->setText(SizeToText(TextToSize(FFileSize->text())));
}

// ---------------------------------------------------------------------------

TFileFormatTIFFFrame::TFileFormatTIFFFrame(QWidget *Parent) : TCommonFileFormatFrame(Parent)
{
    setObjectName(QStringLiteral("FileFormatTIFFFrame"));
    setFixedHeight(32);
    FSeparatePages = new QCheckBox(QStringLiteral("Separate TIFF pages"), this);
    FSeparatePages->setObjectName(QStringLiteral("cbTiffSeparatePages"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 3, 0, 5);
    layout->addWidget(FSeparatePages);
    layout->addStretch(1);
}

void TFileFormatTIFFFrame::Load()
{
    const QMetaProperty prop = FindMetaPropertyFileFormat(FProperties, "Multipage");
    // The box is the opposite of the property: it is ticked when Multipage is false. Without the
    // property it stays clear, and Save writes nothing.
    FSeparatePages->setChecked(prop.isValid() && !prop.read(FProperties).toBool());
}

void TFileFormatTIFFFrame::Save()
{
    const QMetaProperty prop = FindMetaPropertyFileFormat(FProperties, "Multipage");
    if (prop.isValid())
        prop.write(FProperties, !FSeparatePages->isChecked());
}

void RegisterFileFormatFrames()
{
    TFileFormatFrameManager::RegisterFrame(QStringLiteral("PDF"), MakeFileFormatFrameClass<TFileFormatPDFFrame>());
    TFileFormatFrameManager::RegisterFrame(QStringLiteral("TIFF"), MakeFileFormatFrameClass<TFileFormatTIFFFrame>());
    // Both spellings of the format name lead to the same kind of frame, since the lookup needs an
    // exact name apart from letter case.
    TFileFormatFrameManager::RegisterFrame(QStringLiteral("TIF"), MakeFileFormatFrameClass<TFileFormatTIFFFrame>());
}
