#pragma once
// A font as option blocks keep it (the watermark's text, the entries of a
// table of contents): face, size, colour and style, saved by its properties
// under the sub-key of the block's font. The saved names and their order are
// those a desktop font object has always been saved with, so option files
// stay readable both ways.
#include "xTypes.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

class TFontObject : public QObject
{
    Q_OBJECT
public:
    // As set members each is the bit of its ordinal.
    enum TFontStyle { fsBold = 1 << 0, fsItalic = 1 << 1, fsUnderline = 1 << 2, fsStrikeOut = 1 << 3 };
    Q_ENUM(TFontStyle)
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)
    enum TFontPitch { fpDefault, fpVariable, fpFixed };
    Q_ENUM(TFontPitch)
    enum TFontQuality {
        fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural
    };
    Q_ENUM(TFontQuality)

private:
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(TFontPitch Pitch READ Pitch WRITE SetPitch)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)
    Q_PROPERTY(TFontQuality Quality READ Quality WRITE SetQuality)

public:
    // Sizes are points; Height is the same size as a negative pixel height
    // at 96 pixels per inch.
    static constexpr int DefaultCharset = 1;
    static constexpr int MaxSize = 1638;

    TFontObject(const QString &AName, int ASize, TColor AColor = 0, TFontStyles AStyle = {});

    int Charset() const { return FCharset; }
    void SetCharset(int Value) { FCharset = Value; }
    // A colour value (red in the low byte); a system colour is kept as
    // such and resolved when the font is drawn.
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    int Height() const;
    // A height of 0 keeps the size.
    void SetHeight(int Value);
    QString Name() const { return FName; }
    // A blank name keeps the face.
    void SetName(const QString &Value);
    // Angle of the text in tenths of a degree; kept for the saved form.
    int Orientation() const { return FOrientation; }
    void SetOrientation(int Value) { FOrientation = Value; }
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch Value) { FPitch = Value; }
    int Size() const { return FSize; }
    // Sizes are kept within 1 .. MaxSize points.
    void SetSize(int Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value) { FStyle = Value; }
    TFontQuality Quality() const { return FQuality; }
    void SetQuality(TFontQuality Value) { FQuality = Value; }

    void Assign(const TFontObject &Source);
    // The face and style as a Qt font sized PixelSize pixels.
    QFont ToQFont(int PixelSize) const;
    // The same at the font's own size in points (the device's resolution
    // turns it into pixels).
    QFont ToQFontPoints() const;
    // The colour with system colours resolved.
    QColor ToQColor() const;

    // "[" name "," size "," colour "]", the colour as HTML colour text.
    QString CommandText() const;
    // Reads that form: brackets around it are dropped; the first word sets
    // the name, the second the size (a text that is no integer keeps it), the
    // third, trimmed and when not empty, the colour.
    void SetCommandText(const QString &Value);

private:
    int FCharset = DefaultCharset;
    TColor FColor = 0;
    QString FName;
    int FOrientation = 0;
    TFontPitch FPitch = fpDefault;
    int FSize = 10;
    TFontStyles FStyle;
    TFontQuality FQuality = fqDefault;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontObject::TFontStyles)

// Text of a command-line value in brackets, "[a,b]": the brackets dropped.
// The closing bracket goes only when it is there, so a value whose bracket
// was not closed keeps its last character.
QString StripCommandBrackets(const QString &Value);
// A colour as Qt draws it: system colours resolved.
QColor ColorToDrawColor(TColor Color);
