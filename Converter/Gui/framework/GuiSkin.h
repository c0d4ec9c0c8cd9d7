#pragma once
// The skin: the program's one look. A skin is a built-in resource that names
// the widget style (Fusion), a palette, a style sheet, the font (family list
// and size in points) and the skin's own named colours that windows ask for
// ("PanelBorder", "PanelBody", ...). The program has one skin, "Windows10
// Office Light" (resource "WINDOWSOFFICELIGHT").
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QString>

class QApplication;

struct TGuiSkin
{
    QString Name;         // "Windows10 Office Light"
    QString Style;        // "Fusion"
    QPalette Palette;
    QString StyleSheet;
    QFont Font;           // sized in points
    QHash<QString, QList<QColor>> Colors; // key in lower case

    bool IsValid() const { return !Name.isEmpty(); }
    // The Index-th colour (from 0) of a named colour; Fallback when absent.
    QColor Color(const QString &ColorName, int Index = 0, const QColor &Fallback = QColor()) const;
};

// The name of the default skin, "Windows10 Office Light".
QString DefaultGuiSkinName();
// Reads a skin by its name or resource name (letter case and blanks
// ignored); an invalid skin when there is none.
TGuiSkin LoadGuiSkin(const QString &Name);
// The skin in use: the one applied last, else the default one.
const TGuiSkin &CurrentGuiSkin();
// Gives the application the skin's style, palette, style sheet and font and
// makes it current; false (and nothing changed) for an unknown skin.
bool ApplyGuiSkin(QApplication &App, const QString &Name);
