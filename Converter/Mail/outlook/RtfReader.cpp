/*
 * Reads RTF in one pass into paragraphs of text, tab, line break and picture items, each with its
 * style and link resolved. Run splits the input into braces, control words and characters;
 * ControlWord changes the state, while TextChar and AddByte deliver text. The state of the current
 * group is St, saved at an opening brace and restored at the closing one, and its Dest decides
 * where text goes. 8-bit text waits in Pending and is decoded under the code page of St, so it has
 * to be flushed before the style or font changes.
 */
#include "outlook/RtfReader.h"

#include "text/CharsetConv.h"
#include "outlook/RtfLex.h"
#include "text/unitCharsetMap.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

namespace {

// dBackground: the document's background shape; dShapeName and dShapeValue
// the name and value of one of its properties ({\sp{\sn ...}{\sv ...}}).
enum TDest {
    dNormal, dSkip, dFontTable, dColorTable, dPict, dFieldInst, dFieldResult, dBackground, dShapeName, dShapeValue
};

// What a group inherits and gives back: copied whole at an opening brace, so changes made inside
// end with the group. Alignment and indent are not in it; they live in Para and outlast the group.
struct TGroupState
{
    TDest Dest = dNormal;
    TRtfTextStyle Style;
    // 0 means the font names no code page, and FlushText then falls back on DefaultCp.
    int FontCp = 0;
    int UcSkip = 1;
    int FieldIndex = -1;     // the field this group belongs to
};

// Inst collects the instruction text piece by piece; Link stays empty until the instruction group
// closes, so it reaches only items read after that.
struct TField
{
    QString Inst;
    QString Link;
};

struct TFont
{
    QString Name;
    int Charset = -1;
    int CodePage = 0; // \cpgN
};

// Bounds the stack of saved group states for input that opens braces without closing them.
constexpr int kMaxDepth = 1000;

TRtfItem Marker(TRtfItem::TKind kind)
{
    TRtfItem item;
    item.Kind = kind;
    return item;
}
// Upper limit for the length that a single \bin may claim.
constexpr qsizetype kMaxPictureBytes = 64 * 1024 * 1024;

// Half of a surrogate pair without its other half is no character.
void ReplaceLoneSurrogates(QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
}

class TRtfParser
{
public:
    TRtfParser(const QString &s, TRtfDocument &doc) : S(s), N(s.size()), Doc(doc) {}
    void Run();

private:
    // Held by reference, so the source text must outlive the parser; ReadRtf keeps both within one
    // call.
    const QString &S;
    const qsizetype N;
    TRtfDocument &Doc;
    qsizetype I = 0;
    QList<TGroupState> Stack;
    TGroupState St;
    int DefaultCp = 1252;
    int DefaultFont = -1;
    QHash<int, TFont> Fonts;
    int CurrentFont = -1;     // inside the font table
    // Indexed by the number in \cf and \cb. An entry of -1 stands for the automatic colour.
    QList<int> Colors;
    int Red = 0, Green = 0, Blue = 0;
    bool ColorSet = false;
    QList<TField> Fields;
    TRtfPendingText Pending;  // 8-bit text waiting for its code page
    int SkipChars = 0;        // fallback characters after \u still to drop
    TRtfParagraph Para;
    // The picture being read.
    QByteArray PictHex;
    QByteArray PictBin;
    QString PictExt;
    int PicW = 0, PicH = 0, PicWGoal = 0, PicHGoal = 0, PicScaleX = 100, PicScaleY = 100;
    // The background shape: the property being read, its fill colour
    // (a COLORREF, 0x00BBGGRR), whether it is filled and whether the
    // document shows it.
    QString ShapeName;
    QString ShapeValue;
    qint64 BackFill = -1;
    bool BackFilled = true;
    bool BackShown = true;

    void FinishShapeProperty();
    int BackgroundColor() const;

    void FlushText();
    void AddText(const QString &text);
    void AddItem(TRtfItem item);
    void EndParagraph();
    void PushGroup();
    void PopGroup();
    void ControlWord(const QString &word, bool hasParam, int param);
    void ControlSymbol(QChar c);
    void TextChar(QChar c);
    void AddByte(char b);
    int CodePageOfFont(int font) const;
    void FinishPicture();
    void FinishFieldInst(TField &field);
};

// Gives 0 for a font that is not in the table, which FlushText treats as the document's default
// code page.
int TRtfParser::CodePageOfFont(int font) const
{
    auto it = Fonts.constFind(font);
    return it == Fonts.cend() ? 0 : RtfFontCodePage(it->Charset, it->CodePage);
}

void TRtfParser::AddByte(char b)
{
    if (SkipChars > 0) {
        --SkipChars;
        return;
    }
    if (St.Dest == dNormal || St.Dest == dFieldResult || St.Dest == dFieldInst || St.Dest == dFontTable)
        Pending.AddByte(b);
}

// Decodes with the code page in force now, not the one in force when the bytes came in. That is
// why the callers flush before they switch fonts or leave a group.
void TRtfParser::FlushText()
{
    if (Pending.IsEmpty())
        return;
    AddText(Pending.Take(St.FontCp > 0 ? St.FontCp : DefaultCp));
}

// Sends decoded text where the destination wants it: to a font name, a field instruction, a shape
// property or the paragraph. In the remaining destinations it is dropped.
void TRtfParser::AddText(const QString &text)
{
    if (text.isEmpty())
        return;
    switch (St.Dest) {
    case dFontTable:
        if (CurrentFont >= 0)
            Fonts[CurrentFont].Name += text;
        return;
    case dFieldInst:
        if (St.FieldIndex >= 0)
            Fields[St.FieldIndex].Inst += text;
        return;
    case dShapeName:
        ShapeName += text;
        return;
    case dShapeValue:
        ShapeValue += text;
        return;
    case dNormal:
    case dFieldResult:
        break;
    default:
        return;
    }
    const QString link = St.FieldIndex >= 0 ? Fields[St.FieldIndex].Link : QString();
    // Text with the same style and link extends the last item, so a word cut up by control words
    // stays one run, and two halves of a surrogate pair come to stand side by side.
    if (!Para.Items.isEmpty()) {
        TRtfItem &last = Para.Items.last();
        if (last.Kind == TRtfItem::ikText && last.Style == St.Style && last.Link == link) {
            last.Text += text;
            return;
        }
    }
    TRtfItem item;
    item.Text = text;
    item.Style = St.Style;
    item.Link = link;
    Para.Items.append(item);
}

void TRtfParser::AddItem(TRtfItem item)
{
    // Text still pending comes before the item in the document, so it must be written first.
    FlushText();
    if (St.Dest != dNormal && St.Dest != dFieldResult)
        return;
    item.Style = St.Style;
    Para.Items.append(item);
}

// Only the items are cleared: alignment and indent carry over to the next paragraph until \pard or
// another formatting word changes them.
void TRtfParser::EndParagraph()
{
    FlushText();
    if (St.Dest != dNormal && St.Dest != dFieldResult)
        return;
    Doc.Paragraphs.append(Para);
    Para.Items.clear();
}

void TRtfParser::PushGroup()
{
    // The pending text belongs to the outer group. St itself is left as it is, so the new group
    // starts with the outer settings.
    FlushText();
    Stack.append(St);
}

// Closes a group while St still describes it. The finishing steps run only if the group outside
// has another destination, so nested groups inside a picture, instruction or table do not end it
// early. St is replaced last, because every step before that needs the old one.
void TRtfParser::PopGroup()
{
    FlushText();
    if (St.Dest == dPict && (Stack.isEmpty() || Stack.last().Dest != dPict))
        FinishPicture();
    if (St.Dest == dFieldInst && St.FieldIndex >= 0
        && (Stack.isEmpty() || Stack.last().Dest != dFieldInst))
        FinishFieldInst(Fields[St.FieldIndex]);
    if (St.Dest == dShapeValue && (Stack.isEmpty() || Stack.last().Dest != dShapeValue))
        FinishShapeProperty();
    const bool fontTableEnds = St.Dest == dFontTable && (Stack.isEmpty() || Stack.last().Dest != dFontTable);
    if (St.Dest == dFontTable)
        CurrentFont = -1;
    // A last colour without its closing semicolon is still entered.
    if (St.Dest == dColorTable && (Stack.isEmpty() || Stack.last().Dest != dColorTable) && ColorSet) {
        Colors.append(Red << 16 | Green << 8 | Blue);
        ColorSet = false;
    }
    // A closing brace without an opening one leaves the state alone.
    if (Stack.isEmpty())
        return;
    St = Stack.takeLast();
    // Text before any \f is in the document's default font.
    if (fontTableEnds && St.Style.FontName.isEmpty() && Fonts.contains(DefaultFont)) {
        // The fonts are known only once their table has closed, so the default font can be applied
        // no earlier than here, to the group that contains the table.
        St.Style.FontName = Fonts.value(DefaultFont).Name;
        St.FontCp = CodePageOfFont(DefaultFont);
    }
}

// Accepts a target in quotes or a single bare word; other kinds of field do not match and keep an
// empty link. An instruction of HYPERLINK "doc" \l "part2" gives doc#part2.
void TRtfParser::FinishFieldInst(TField &field)
{
    static const QRegularExpression re(QStringLiteral("^\\s*HYPERLINK\\s+(?:\"([^\"]*)\"|(\\S+))(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(field.Inst);
    if (!m.hasMatch())
        return;
    QString target = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    // A "\l" switch names a bookmark inside the document.
    static const QRegularExpression bookmark(QStringLiteral("\\\\l\\s+\"([^\"]*)\""));
    const auto b = bookmark.match(m.captured(3));
    if (b.hasMatch())
        target += QLatin1Char('#') + b.captured(1);
    field.Link = target.trimmed();
    // RtfExport reads this count and turns automatic links off when it is above zero.
    if (!field.Link.isEmpty())
        ++Doc.LinkCount;
}

// Runs when a value group closes. The name was read in an earlier group and is still in ShapeName;
// a value that is no whole number is ignored.
void TRtfParser::FinishShapeProperty()
{
    bool ok = false;
    const qint64 value = ShapeValue.trimmed().toLongLong(&ok);
    if (ok && ShapeName.trimmed() == QLatin1String("fillColor"))
        BackFill = value;
    else if (ok && ShapeName.trimmed() == QLatin1String("fFilled"))
        BackFilled = value != 0;
    ShapeValue.clear();
}

int TRtfParser::BackgroundColor() const
{
    // Only a plain colour: a fill whose high byte is set names a scheme,
    // system or palette colour that has no value of its own here.
    if (!BackShown || !BackFilled || BackFill < 0 || BackFill > 0xFFFFFF)
        return -1;
    const int c = int(BackFill);
    // Swaps red and blue to get from COLORREF order to the 0xRRGGBB used elsewhere: 0x332211
    // becomes 0x112233.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Called from PopGroup while St is still the picture's own group. Binary data is preferred, and
// hex digits are decoded only when there is none. A picture whose format word was not recognised
// is dropped.
void TRtfParser::FinishPicture()
{
    QByteArray data = PictBin;
    if (data.isEmpty())
        data = QByteArray::fromHex(PictHex);
    PictHex.clear();
    PictBin.clear();
    if (data.isEmpty() || PictExt.isEmpty())
        return;
    TRtfItem item;
    item.Kind = TRtfItem::ikPicture;
    item.Picture = data;
    item.PictureExt = PictExt;
    // Goal sizes are in twips (15 per pixel at 96 dpi).
    const int wTw = PicWGoal > 0 ? PicWGoal : 0;
    const int hTw = PicHGoal > 0 ? PicHGoal : 0;
    // The goal size wins, scaled by percent: 1440 twips at 50 percent give 48 pixels. The limits
    // set in ControlWord keep the product at 1,000,000,000 or less, which fits an int. Without a
    // goal size the plain picture size is used unscaled.
    item.Width = wTw > 0 ? qMax(1, wTw * PicScaleX / 100 / 15) : PicW;
    item.Height = hTw > 0 ? qMax(1, hTw * PicScaleY / 100 / 15) : PicH;
    // The picture belongs to the group that held the \pict group.
    const TDest saved = St.Dest;
    // FlushText and the test below must see the destination of the surrounding group, so it is put
    // in place for a moment.
    St.Dest = Stack.isEmpty() ? dNormal : Stack.last().Dest;
    if (St.Dest == dNormal || St.Dest == dFieldResult) {
        FlushText();
        item.Style = St.Style;
        item.Link = St.FieldIndex >= 0 ? Fields[St.FieldIndex].Link : QString();
        Para.Items.append(item);
    }
    // PopGroup goes on to test the destination of the closing group, so it has to be back.
    St.Dest = saved;
}

void TRtfParser::TextChar(QChar c)
{
    if (St.Dest == dColorTable) {
        if (c == QLatin1Char(';')) {
            // A semicolon ends each entry, and one without components becomes -1. In
            // "\colortbl;\red255\green0\blue0;" entry 0 is therefore automatic and \cf1 is red.
            Colors.append(ColorSet ? (Red << 16 | Green << 8 | Blue) : -1);
            Red = Green = Blue = 0;
            ColorSet = false;
        }
        return;
    }
    if (St.Dest == dPict) {
        // Drops the line breaks and blanks between the hex digits.
        if (c.isLetterOrNumber() && c.unicode() < 128)
            PictHex.append(static_cast<char>(c.unicode()));
        return;
    }
    // The semicolon ends a font name. It is caught before the general path, which would add it to
    // the name.
    if (St.Dest == dFontTable && c == QLatin1Char(';')) {
        FlushText();
        if (CurrentFont >= 0)
            Fonts[CurrentFont].Name = Fonts[CurrentFont].Name.trimmed();
        CurrentFont = -1;
        return;
    }
    // Raw line breaks only wrap the RTF source. They are passed over before the fallback count, so
    // they do not use it up.
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
        return;
    if (SkipChars > 0) {
        --SkipChars;
        return;
    }
    // A character that has a byte joins the pending text and is decoded with it; one that has none
    // must wait until that text has been written, to keep the order.
    if (Pending.AddChar(c))
        return;
    FlushText();
    AddText(QString(c));
}

void TRtfParser::ControlSymbol(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '{': case '}':
        // Goes through TextChar, so an escaped brace or backslash can count as a fallback
        // character or be the second byte of a double-byte one.
        TextChar(c);
        break;
    // A backslash before a line break means the same as \par.
    case '\n': case '\r':
        EndParagraph();
        break;
    case '\t':
        AddItem(Marker(TRtfItem::ikTab));
        break;
    default:
        if (const char16_t ch = RtfSymbolChar(c)) {
            FlushText();
            AddText(QString(QChar(ch)));
        }
        break;
    }
}

// The order of the tests matters: words that open a destination come first, then each special
// destination consumes its own words and returns, and only what is left reaches paragraph and
// character formatting. A new word has to go in the section where its destination still lets it
// through.
void TRtfParser::ControlWord(const QString &w, bool hasParam, int param)
{
    // Destinations.
    static const char *const skipped[] = {
        "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "listtable", "listoverridetable", "rsidtbl", "generator",
        "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore", "filetbl",
        "revtbl", "pgdsctbl", "mmathPr", "nonshppict", "objdata", "footnote", "annotation",
        "bkmkstart", "bkmkend", "pnseclvl", "listtext", "fldtype", "xe", "tc", "template",
        "userprops", "docvar", "pn", "atnid", "atnauthor", "private", "protusertbl", "wgrffmtfilter",
    };
    if (w == QLatin1String("fonttbl")) {
        St.Dest = dFontTable;
        return;
    }
    if (w == QLatin1String("colortbl")) {
        St.Dest = dColorTable;
        Red = Green = Blue = 0;
        ColorSet = false;
        return;
    }
    if (w == QLatin1String("background")) {
        // The page's background: a shape whose fill is the page colour.
        St.Dest = dBackground;
        BackFill = -1;
        BackFilled = true;
        return;
    }
    // Returns for other words too, so the formatting inside the shape does not reach the
    // document's text.
    if (St.Dest == dBackground || St.Dest == dShapeName || St.Dest == dShapeValue) {
        if (w == QLatin1String("sn")) {
            FlushText();
            St.Dest = dShapeName;
            ShapeName.clear();
        } else if (w == QLatin1String("sv")) {
            FlushText();
            St.Dest = dShapeValue;
            ShapeValue.clear();
        } else if (w == QLatin1String("pict")) {
            St.Dest = dSkip; // a picture fill: its colour stands for it
        }
        return;
    }
    if (w == QLatin1String("viewbksp")) {
        // Without a number the word means on; only \viewbksp0 hides the background.
        BackShown = !hasParam || param != 0;
        return;
    }
    if (w == QLatin1String("pict")) {
        St.Dest = dPict;
        PictHex.clear();
        PictBin.clear();
        PictExt.clear();
        PicW = PicH = PicWGoal = PicHGoal = 0;
        PicScaleX = PicScaleY = 100;
        return;
    }
    for (const char *name : skipped)
        if (w == QLatin1String(name)) {
            St.Dest = dSkip;
            return;
        }
    if (St.Dest == dSkip)
        return;
    if (w == QLatin1String("field")) {
        Fields.append(TField{});
        // Kept in St, so the instruction and result groups inside inherit it. An index stays valid
        // when Fields grows, which a pointer might not.
        St.FieldIndex = int(Fields.size() - 1);
        return;
    }
    if (w == QLatin1String("fldinst")) {
        // An instruction outside a field has nowhere to go and is skipped.
        St.Dest = St.FieldIndex >= 0 ? dFieldInst : dSkip;
        return;
    }
    if (w == QLatin1String("fldrslt")) {
        St.Dest = dFieldResult;
        return;
    }
    if (St.Dest == dColorTable) {
        // ColorSet tells an explicit black, with all components 0, from an entry that names no
        // colour.
        if (w == QLatin1String("red")) { Red = qBound(0, param, 255); ColorSet = true; }
        else if (w == QLatin1String("green")) { Green = qBound(0, param, 255); ColorSet = true; }
        else if (w == QLatin1String("blue")) { Blue = qBound(0, param, 255); ColorSet = true; }
        return;
    }
    if (St.Dest == dPict) {
        if (w == QLatin1String("pngblip")) PictExt = QStringLiteral("png");
        else if (w == QLatin1String("jpegblip")) PictExt = QStringLiteral("jpg");
        else if (w == QLatin1String("emfblip")) PictExt = QStringLiteral("emf");
        else if (w == QLatin1String("wmetafile")) PictExt = QStringLiteral("wmf");
        else if (w == QLatin1String("dibitmap") || w == QLatin1String("wbitmap")) PictExt = QStringLiteral("bmp");
        else if (w == QLatin1String("picw")) PicW = qBound(0, param, 100000);
        else if (w == QLatin1String("pich")) PicH = qBound(0, param, 100000);
        else if (w == QLatin1String("picwgoal")) PicWGoal = qBound(0, param, 1000000);
        else if (w == QLatin1String("pichgoal")) PicHGoal = qBound(0, param, 1000000);
        else if (w == QLatin1String("picscalex")) PicScaleX = qBound(1, param, 1000);
        else if (w == QLatin1String("picscaley")) PicScaleY = qBound(1, param, 1000);
        return;
    }
    if (St.Dest == dFontTable) {
        // Inside the table \f starts an entry, and a number that comes again replaces the earlier
        // font; in body text the same word selects a font.
        if (w == QLatin1String("f")) {
            FlushText();
            CurrentFont = param;
            Fonts[CurrentFont] = TFont{};
        } else if (w == QLatin1String("fcharset") && CurrentFont >= 0) {
            Fonts[CurrentFont].Charset = param;
        } else if (w == QLatin1String("cpg") && CurrentFont >= 0) {
            Fonts[CurrentFont].CodePage = param;
        }
        return;
    }

    // Unicode characters and their fallbacks.
    if (w == QLatin1String("uc")) {
        St.UcSkip = qBound(0, param, 10);
        return;
    }
    if (w == QLatin1String("u") && hasParam) {
        // A UTF-16 unit, written negative above 32767; the two halves of a
        // surrogate pair come as two of them and meet in one text run (a
        // half left alone becomes U+FFFD when the document is done).
        FlushText();
        if (param < -32768 || param > 0xFFFF)
            AddText(QString(QChar::ReplacementCharacter));
        else if (param != 0)
            AddText(QString(QChar(char16_t(param < 0 ? param + 65536 : param))));
        SkipChars = St.UcSkip;
        return;
    }

    // Document and paragraph formatting.
    if (w == QLatin1String("ansicpg")) {
        FlushText(); // bytes read so far are in the code page they were read under
        // A code page the converter has no name for is ignored, and the previous one stays in
        // force.
        if (hasParam && param > 0 && !IconvNameOfCodePage(param).isEmpty())
            DefaultCp = param;
        return;
    }
    if (w == QLatin1String("deff")) {
        // Only noted here; the name and code page are looked up when the font table closes or at
        // \plain.
        DefaultFont = param;
        return;
    }
    // Tables are flattened: a row ends a paragraph and, further down, each cell ends in a tab.
    if (w == QLatin1String("par") || w == QLatin1String("sect") || w == QLatin1String("page")
        || w == QLatin1String("row")) {
        EndParagraph();
        return;
    }
    if (w == QLatin1String("pard")) {
        FlushText();
        Para.Align = TRtfParagraph::paLeft;
        Para.LeftIndent = 0;
        return;
    }
    if (w == QLatin1String("qc")) { Para.Align = TRtfParagraph::paCenter; return; }
    if (w == QLatin1String("qr")) { Para.Align = TRtfParagraph::paRight; return; }
    if (w == QLatin1String("qj")) { Para.Align = TRtfParagraph::paJustify; return; }
    if (w == QLatin1String("ql")) { Para.Align = TRtfParagraph::paLeft; return; }
    if (w == QLatin1String("li")) { Para.LeftIndent = qBound(0, param, 100000); return; }
    if (w == QLatin1String("line")) { AddItem(Marker(TRtfItem::ikLineBreak)); return; }
    if (w == QLatin1String("tab") || w == QLatin1String("cell")) { AddItem(Marker(TRtfItem::ikTab)); return; }

    // Special characters.
    if (const char16_t ch = RtfWordChar(w)) {
        FlushText();
        AddText(QString(QChar(ch)));
        return;
    }

    // Character formatting.
    FlushText();
    // A toggle word is on without a number or with any number but 0: \b starts bold and \b0 ends
    // it.
    const bool on = !hasParam || param != 0;
    TRtfTextStyle &st = St.Style;
    if (w == QLatin1String("plain")) {
        st = TRtfTextStyle{};
        St.FontCp = CodePageOfFont(DefaultFont);
        if (Fonts.contains(DefaultFont))
            st.FontName = Fonts.value(DefaultFont).Name;
    } else if (w == QLatin1String("b")) st.Bold = on;
    else if (w == QLatin1String("i")) st.Italic = on;
    else if (w == QLatin1String("ul") || w == QLatin1String("uld") || w == QLatin1String("uldb")
             || w == QLatin1String("ulw")) st.Underline = on;
    else if (w == QLatin1String("ulnone")) st.Underline = false;
    else if (w == QLatin1String("strike")) st.Strike = on;
    else if (w == QLatin1String("super")) { st.Superscript = on; st.Subscript = false; }
    else if (w == QLatin1String("sub")) { st.Subscript = on; st.Superscript = false; }
    else if (w == QLatin1String("nosupersub")) st.Superscript = st.Subscript = false;
    else if (w == QLatin1String("fs")) st.FontSize = hasParam ? qBound(2, param, 3276) : 24;
    else if (w == QLatin1String("cf")) st.Color = param >= 0 && param < Colors.size() ? Colors[param] : -1;
    else if (w == QLatin1String("cb") || w == QLatin1String("highlight") || w == QLatin1String("chcbpat"))
        st.BackColor = param > 0 && param < Colors.size() ? Colors[param] : -1;
    else if (w == QLatin1String("f")) {
        // A font missing from the table gives code page 0 and an empty name, so the text falls
        // back on the document's defaults.
        St.FontCp = CodePageOfFont(param);
        st.FontName = Fonts.value(param).Name;
    }
}

// Skipped groups are still followed brace by brace, since that is the only way to find where they
// end; their text and control words are passed over, but \bin and the words that open a group's
// destination are looked at where the order below allows it.
void TRtfParser::Run()
{
    // Set by \* and used up by the next control word, which decides whether its group is read.
    bool starred = false;
    while (I < N) {
        const QChar c = S[I];
        if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            // A brace ends the fallback of a Unicode character.
            SkipChars = 0;
        }
        if (c == QLatin1Char('{')) {
            ++I;
            if (Stack.size() >= kMaxDepth) {
                Doc.Paragraphs.append(Para); // too deep to be a real document: stop here
                Para.Items.clear();
                return;
            }
            PushGroup();
            continue;
        }
        if (c == QLatin1Char('}')) {
            ++I;
            PopGroup();
            continue;
        }
        if (c != QLatin1Char('\\')) {
            ++I;
            if (St.Dest == dSkip)
                continue;
            TextChar(c);
            continue;
        }
        // A control word or symbol.
        ++I;
        if (I >= N)
            break;
        const QChar d = S[I];
        if (!(d.isLetter() && d.unicode() < 128)) {
            ++I;
            if (d == QLatin1Char('*')) {
                starred = true;
                continue;
            }
            if (d == QLatin1Char('\'')) {
                const QString hex = S.mid(I, 2);
                bool ok = false;
                const int b = hex.toInt(&ok, 16);
                // Moves by the number of characters actually there, so an escape cut off at the
                // end of the text does not carry the position past it.
                I += hex.size();
                if (ok && hex.size() == 2 && St.Dest != dSkip)
                    AddByte(static_cast<char>(b));
                continue;
            }
            if (St.Dest != dSkip)
                ControlSymbol(d);
            continue;
        }
        TRtfControlWord control;
        // The position already stands on the first letter, but the function expects that of the
        // backslash.
        I = ReadRtfControlWord(S, I - 1, control);
        const QString word = control.Word.toString();
        const bool hasParam = control.HasParam;
        const int param = control.Param;
        if (word == QLatin1String("bin")) {
            // Handled ahead of the skip test because raw bytes may contain braces and backslashes
            // that would upset the group count even in a skipped group. The length is limited to
            // the text that is left.
            const qsizetype len = qBound<qsizetype>(0, qsizetype(param), qMin<qsizetype>(N - I, kMaxPictureBytes));
            if (St.Dest == dPict)
                PictBin = StringToAnsi(S.mid(I, len));
            I += len;
            starred = false;
            continue;
        }
        if (starred) {
            starred = false;
            static const char *const known[] = {"fldinst", "shppict", "pict", "htmltag", "background"};
            bool isKnown = false;
            for (const char *k : known)
                isKnown = isKnown || word == QLatin1String(k);
            // Inside the background shape (\*\shpinst and the like) every
            // group is read for the shape's properties.
            const bool inBackground = St.Dest == dBackground || St.Dest == dShapeName || St.Dest == dShapeValue;
            // An unknown word after \* marks a group that a reader may ignore. The htmltag word is
            // skipped here as well, although it is in the list.
            if ((!isKnown || word == QLatin1String("htmltag")) && !inBackground) {
                FlushText();
                St.Dest = dSkip;
                continue;
            }
        }
        if (St.Dest == dSkip)
            continue;
        if (SkipChars > 0 && word != QLatin1String("u") && word != QLatin1String("par")) {
            --SkipChars;
            continue;
        }
        ControlWord(word, hasParam, param);
    }
    FlushText();
    // Adds text that no \par closed. When the document ends in \par, nothing is left, and no empty
    // paragraph is added.
    if (!Para.Items.isEmpty())
        Doc.Paragraphs.append(Para);
    Para.Items.clear();
    Doc.Background = BackgroundColor();
    for (TRtfParagraph &p : Doc.Paragraphs)
        for (TRtfItem &item : p.Items)
            ReplaceLoneSurrogates(item.Text);
}

} // namespace

// Resets doc before looking at the header, so a false result leaves it empty. Leading white space
// is allowed; after it the text must begin with "{\rtf" in lower case.
bool ReadRtf(const QString &rtf, TRtfDocument &doc)
{
    doc = TRtfDocument{};
    qsizetype start = 0;
    while (start < rtf.size() && rtf[start].isSpace())
        ++start;
    if (!rtf.mid(start, 5).startsWith(QLatin1String("{\\rtf")))
        return false;
    TRtfParser parser(rtf, doc);
    parser.Run();
    return true;
}
