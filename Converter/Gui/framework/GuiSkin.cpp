/*
 * Builds a skin from a built-in XML resource and installs it in the application. LoadGuiSkin
 * returns a skin by value, and an empty Name marks it as invalid. ApplyGuiSkin hands a valid one
 * to the application, publishes its system colours through a hook and keeps it as the current
 * skin. CurrentGuiSkin loads the default when nothing has been applied yet, but that alone changes
 * neither the application nor the system colours.
 */
#include "framework/GuiSkin.h"

#include "framework/GuiUtils.h"
#include "dmProject.h"
#include "xFileUtil.h"
#include "xXML.h"

#include <QApplication>
#include <QFile>
#include <QMetaEnum>
#include <QStyleFactory>

namespace {

constexpr const char *DefaultSkinResource = "WINDOWSOFFICELIGHT";

// "Windows10 Office Light" and "WINDOWSOFFICELIGHT" name the same skin.
QString SkinKey(const QString &Name)
{
    // Only letters count: digits, blanks and punctuation are dropped, so "Windows10 Office Light"
    // becomes "WINDOWSOFFICELIGHT", and names that differ only in digits are equal.
    QString key;
    for (const QChar c : Name)
        if (c.isLetter())
            key += c.toUpper();
    return key;
}

QByteArray ReadResource(const QString &Name)
{
    // An unknown name and an unreadable resource both give empty bytes; callers cannot tell them
    // apart.
    const QString path = FindBuiltinResource(Name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<QColor> ParseColors(const QString &Text)
{
    // Parts that are not colours are left out and the later ones move up: "red;bogus;blue" gives
    // blue at index 1.
    QList<QColor> colors;
    for (const QString &part : Text.split(u';', Qt::SkipEmptyParts)) {
        const QColor c = QColor::fromString(part.trimmed());
        if (c.isValid())
            colors << c;
    }
    return colors;
}

// Entries are applied in document order. One without a group sets the role in all groups, so it
// has to stand before the entries that refine the same role for a single group. Unknown roles,
// unknown groups and invalid colours are skipped.
void ReadPalette(const TxmlNode *Node, QPalette &Palette)
{
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
    for (const TxmlNode *c : Node->Children()) {
        if (!c->IsName(QStringLiteral("color")))
            continue;
        bool roleOk = false;
        const int role = roles.keyToValue(c->GetValues(QStringLiteral("role")).toLatin1().constData(), &roleOk);
        const QColor color = QColor::fromString(c->GetValues(QStringLiteral("value")));
        if (!roleOk || !color.isValid())
            continue;
        const QString group = c->GetValues(QStringLiteral("group"));
        if (group.isEmpty()) {
            Palette.setColor(QPalette::ColorRole(role), color);
            continue;
        }
        bool groupOk = false;
        const int g = groups.keyToValue(group.toLatin1().constData(), &groupOk);
        if (groupOk)
            Palette.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(role), color);
    }
}

TGuiSkin &Current()
{
    static TGuiSkin skin;
    return skin;
}

// The skin's answer to the system colour constants of colour values (the
// index of a system colour), kept as plain values so that any thread may
// ask.
std::atomic<TColor> SystemColors[31];

void StoreSystemColors(const QPalette &p)
{
    using R = QPalette::ColorRole;
    // Each index from 0 to 30 appears once, so every slot of SystemColors is filled; a new index
    // needs a larger array and a wider range check in SkinSystemColor. The slots are stored one by
    // one, so a thread reading during a change of skin may see old and new colours mixed.
    const struct
    {
        int Index;
        QPalette::ColorGroup Group;
        R Role;
    } map[] = {
        {0, QPalette::Active, R::Button},      {1, QPalette::Active, R::Window},
        {2, QPalette::Active, R::Highlight},   {3, QPalette::Active, R::Mid},
        {4, QPalette::Active, R::Base},        {5, QPalette::Active, R::Base},
        {6, QPalette::Active, R::Shadow},      {7, QPalette::Active, R::Text},
        {8, QPalette::Active, R::WindowText},  {9, QPalette::Active, R::HighlightedText},
        {10, QPalette::Active, R::Mid},        {11, QPalette::Active, R::Midlight},
        {12, QPalette::Active, R::Dark},       {13, QPalette::Active, R::Highlight},
        {14, QPalette::Active, R::HighlightedText}, {15, QPalette::Active, R::Button},
        {16, QPalette::Active, R::Dark},       {17, QPalette::Disabled, R::Text},
        {18, QPalette::Active, R::ButtonText}, {19, QPalette::Disabled, R::WindowText},
        {20, QPalette::Active, R::Light},      {21, QPalette::Active, R::Shadow},
        {22, QPalette::Active, R::Midlight},   {23, QPalette::Active, R::ToolTipText},
        {24, QPalette::Active, R::ToolTipBase}, {25, QPalette::Active, R::Window},
        {26, QPalette::Active, R::Link},       {27, QPalette::Active, R::Highlight},
        {28, QPalette::Active, R::Mid},        {29, QPalette::Active, R::Highlight},
        {30, QPalette::Active, R::Window},
    };
    for (const auto &m : map)
        SystemColors[m.Index].store(QColorToColor(p.color(m.Group, m.Role)));
}

TColor SkinSystemColor(int Index)
{
    return Index >= 0 && Index < 31 ? SystemColors[Index].load() : 0;
}

} // namespace

QColor TGuiSkin::Color(const QString &ColorName, int Index, const QColor &Fallback) const
{
    // An unknown name yields an empty list, so it ends at Fallback just as an index out of range
    // does.
    const QList<QColor> list = Colors.value(ColorName.toLower());
    return Index >= 0 && Index < list.size() ? list[Index] : Fallback;
}

QString DefaultGuiSkinName()
{
    return QStringLiteral("Windows10 Office Light");
}

TGuiSkin LoadGuiSkin(const QString &Name)
{
    TGuiSkin skin;
    // One skin is built in; its display name and its resource name both
    // reach it.
    const QString key = SkinKey(Name);
    if (key != SkinKey(DefaultGuiSkinName()) && key != QLatin1String(DefaultSkinResource))
        return skin;
    const QByteArray bytes = ReadResource(QString::fromLatin1(DefaultSkinResource));
    if (bytes.isEmpty())
        return skin;
    TxmlParser parser;
    parser.LoadFromBytes(bytes);
    const std::unique_ptr<TxmlNode> root = parser.TakeRoot();
    const TxmlNode *node = root ? root->FindNode(QStringLiteral("skin")) : nullptr;
    if (!node)
        return skin;
    skin.Style = node->GetValues(QStringLiteral("style"));
    // The attribute holds the name of another resource, not the style sheet itself; if that cannot
    // be read, the skin stays valid with an empty sheet.
    skin.StyleSheet = QString::fromUtf8(ReadResource(node->GetValues(QStringLiteral("stylesheet"))));
    if (const TxmlNode *font = node->FindNode(QStringLiteral("font"))) {
        skin.Font.setFamilies(font->GetValues(QStringLiteral("families")).split(u';', Qt::SkipEmptyParts));
        // A missing or unreadable size converts to 0 and leaves the font's default size.
        const double points = font->GetValues(QStringLiteral("size")).toDouble();
        if (points > 0)
            skin.Font.setPointSizeF(points);
    }
    if (const TxmlNode *palette = node->FindNode(QStringLiteral("palette")))
        ReadPalette(palette, skin.Palette);
    if (const TxmlNode *colors = node->FindNode(QStringLiteral("colors")))
        for (const TxmlNode *c : colors->Children())
            if (c->IsName(QStringLiteral("color")))
                skin.Colors.insert(c->GetValues(QStringLiteral("name")).toLower(),
                                   ParseColors(c->GetValues(QStringLiteral("value"))));
    // This is what makes the skin valid: a resource without a name counts as no skin, whatever
    // else was read from it.
    skin.Name = node->GetValues(QStringLiteral("name"));
    return skin;
}

const TGuiSkin &CurrentGuiSkin()
{
    // The reference is to the one static skin, which ApplyGuiSkin overwrites in place, so a caller
    // holding it sees the new skin afterwards. If the default cannot be loaded, each call tries
    // again.
    TGuiSkin &skin = Current();
    if (!skin.IsValid())
        skin = LoadGuiSkin(DefaultGuiSkinName());
    return skin;
}

bool ApplyGuiSkin(QApplication &App, const QString &Name)
{
    // Loaded into a local and checked first, so a failure leaves the application and the current
    // skin as they were.
    TGuiSkin skin = LoadGuiSkin(Name);
    if (!skin.IsValid())
        return false;
    // A style name the factory does not know gives null, and the application keeps the style it
    // has.
    if (QStyle *style = QStyleFactory::create(skin.Style))
        App.setStyle(style); // the application owns it
    App.setPalette(skin.Palette);
    App.setFont(skin.Font);
    App.setStyleSheet(skin.StyleSheet);
    // Filled before the hook is set, so that the first question through the hook finds the skin's
    // colours rather than zeros.
    StoreSystemColors(skin.Palette);
    SetSystemColorHook(&SkinSystemColor);
    // Moved last, because the steps above still read from the local skin.
    Current() = std::move(skin);
    return true;
}
