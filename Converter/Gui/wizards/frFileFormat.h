#pragma once
// The option frames of output formats that the destination pages show below
// their own controls: a registry from format name (the job's command-line
// convert type, "PDF") to frame class, and the frames of this program: the
// PDF frame (largest size of one output file) and the TIFF frame (separate
// pages). A frame edits the option block of its format, the job options'
// object property of the format's name, by the block's property names.
#include "framework/cmFrame.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class TCustomProperties;

class TCommonFileFormatFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TCommonFileFormatFrame(QWidget *Parent = nullptr);
    // Binds the frame to the format's option block (not owned; none leaves
    // nothing to edit).
    void Open(QObject *FormatProperties);
    QObject *FormatProperties() const { return FProperties; }
    virtual void Load() = 0;
    virtual void Save() = 0;

protected:
    QPointer<QObject> FProperties;
};

// Makes a frame with its Qt parent, which owns it.
using TFileFormatFrameClass = std::function<TCommonFileFormatFrame *(QWidget *Parent)>;

template <class T>
TFileFormatFrameClass MakeFileFormatFrameClass()
{
    return [](QWidget *Parent) -> TCommonFileFormatFrame * { return new T(Parent); };
}

class TFileFormatFrameManager
{
public:
    // Format names compare without regard to case.
    static void RegisterFrame(const QString &FormatName, TFileFormatFrameClass FrameClass);
    static TFileFormatFrameClass Get(const QString &FormatName);
    // The frame of the job's format, made in Panel (which must have a
    // layout) and bound to the job's option block of that name; the panel
    // shows. Without a frame for the format the panel is hidden and the
    // answer is none; the page's layout closes the gap.
    static TCommonFileFormatFrame *SetFrame(TCustomProperties *Properties, QWidget *Panel);

private:
    static QHash<QString, TFileFormatFrameClass> &Frames();
};

// The size limit of one PDF file ("SplitSize", bytes, 0 for none). The field
// shows whole kilobytes beside the label "Kb", or a size with its unit when
// kilobytes would not be exact; a plain number typed in means kilobytes.
// What is shown is always what Save stores, so a value the user does not
// touch comes back unchanged.
class TFileFormatPDFFrame : public TCommonFileFormatFrame
{
    Q_OBJECT
public:
    explicit TFileFormatPDFFrame(QWidget *Parent = nullptr);
    ~TFileFormatPDFFrame() override;
    void Load() override;
    void Save() override;

    // The field's text of a size: empty for no limit.
    static QString SizeToText(qint64 Size);
    // The size a text means: a plain number (digits, blanks, "," and ".")
    // in kilobytes, else with its unit (B, K, M, G).
    static qint64 TextToSize(const QString &Text);

    QLineEdit *edFileSize() const { return FFileSize; }

private:
    void edFileSizeExit();

    QLineEdit *FFileSize;
    QString FLoadedText;
};

// Separate TIFF pages: the opposite of "Multipage".
class TFileFormatTIFFFrame : public TCommonFileFormatFrame
{
    Q_OBJECT
public:
    explicit TFileFormatTIFFFrame(QWidget *Parent = nullptr);
    void Load() override;
    void Save() override;

    QCheckBox *cbTiffSeparatePages() const { return FSeparatePages; }

private:
    QCheckBox *FSeparatePages;
};

// Module registration: "PDF", "TIFF" and "TIF".
void RegisterFileFormatFrames();
