#pragma once
// Where a window stood: saved to and restored from the desktop settings under
// the key followed by "\" and the window's object name, as "Maximize" and,
// "Rect": the window's rectangle in its normal state (a maximized window's
// is the last one it had before it was maximized, which it goes back to).
#include <QRect>
#include <QString>

class IXMLIni;
class QWidget;

// The rectangle of Form in its normal state: its own, or while maximized
// the last one it had before (followed from LoadFormPlacement on).
QRect NormalFormGeometry(QWidget *Form);
void SaveFormPlacement(QWidget *Form, IXMLIni &Ini, const QString &Key);
// Restores the placement; a rectangle is taken only when it is wider and
// higher than 100 pixels, lies at least partly on a screen (a window on a
// screen that has gone would be out of reach) and is no larger than the
// free area of the screen that shows most of it (one saved on a larger
// screen would stand out of it); else Default is used. A rectangle partly
// off its screen is moved onto it, and the window, frame and all, once its
// frame is known. Maximized windows are shown maximized.
void LoadFormPlacement(QWidget *Form, const QRect &Default, IXMLIni &Ini, const QString &Key);
