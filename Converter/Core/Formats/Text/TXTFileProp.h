#pragma once
// Code page, justification, word wrap and font of text output.
#include "Formats/FontObject.h"
#include "cmFormatProp.h"

#include <memory>

// The font of text output. Setting any of its values switches it on; while
// it is off the writer keeps its own font.
class TTextFont : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int CharSpacing READ CharSpacing WRITE SetCharSpacing)
    Q_PROPERTY(QString StyleStr READ StyleStr WRITE SetStyleStr)
    // Last, so that the switch as saved wins over the setters above when
    // the font is loaded.
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    QString Name() const { return FName; }
    void SetName(const QString &Value);
    // Points, kept within 1 .. TFontObject::MaxSize.
    int Size() const { return FSize; }
    void SetSize(int Value);
    // Extra space between characters.
    int CharSpacing() const { return FCharSpacing; }
    void SetCharSpacing(int Value);
    // The style as the letters "B", "I", "U", "S".
    QString StyleStr() const;
    void SetStyleStr(const QString &Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }

    TFontObject::TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontObject::TFontStyles Value);

private:
    QString FName = QStringLiteral("Courier New");
    int FSize = 10;
    int FCharSpacing = 0;
    TFontObject::TFontStyles FStyle;
    bool FEnabled = false;
};

class TTXTFileProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    enum TTextCodepage { tcpANSI = 0, tcpUnicode = 1, tcpUTF8 = 2 };
    Q_ENUM(TTextCodepage)

private:
    Q_PROPERTY(TTextCodepage CodePage READ CodePage WRITE SetCodePage)
    Q_PROPERTY(bool Justify READ Justify WRITE SetJustify)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(TTextFont *Font READ Font)

public:
    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TTXTFileProperties(TCustomProperties *AOwner);
    ~TTXTFileProperties() override;

    // tcpANSI: the Windows-1252 code page; tcpUnicode: UTF-16.
    TTextCodepage CodePage() const { return FCodePage; }
    void SetCodePage(TTextCodepage Value) { FCodePage = Value; }
    bool Justify() const { return FJustify; }
    void SetJustify(bool Value) { FJustify = Value; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value) { FWordWrap = Value; }
    TTextFont *Font() const { return FFont.get(); }

private:
    TTextCodepage FCodePage = tcpUTF8;
    bool FJustify = true;
    bool FWordWrap = true;
    std::unique_ptr<TTextFont> FFont;
};
