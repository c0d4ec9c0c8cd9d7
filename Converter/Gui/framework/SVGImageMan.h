#pragma once
// The program's icons: SVG pictures of our own, built in as resources named
// "TOOLBAR" + the icon's name in upper case + "SVG" ("TOOLBARCOPYSVG" for
// "copy"). They are drawn sharp at every size and screen scale.
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

// The resource name of an icon name.
QString ToolbarIconResource(const QString &Name);
// The icon of that name; a null icon when there is no such resource.
QIcon ToolbarIcon(const QString &Name);
// An icon drawn from SVG text; a null icon for text that is no SVG picture.
QIcon SvgIcon(const QByteArray &Svg);

// An image list of SVG icons of one size, loaded by name.
class TSVGImages : public QObject
{
    Q_OBJECT
public:
    // InitialSize is the icons' width and height in device-independent
    // pixels; the screen's scale is applied when they are drawn.
    explicit TSVGImages(int InitialSize, QObject *Parent = nullptr);

    // Loads the icon's resource as a new item and answers its index, or -1
    // (and nothing added) when there is no such resource. Every call adds an
    // item, also for a name asked before.
    int ImageIndex(const QString &AName);

    int Count() const { return int(FImages.size()); }
    QSize Size() const { return QSize(FSize, FSize); }
    QIcon Icon(int Index) const;
    // The picture for a screen scale (device pixels = size x scale).
    QPixmap Pixmap(int Index, qreal DevicePixelRatio) const;

private:
    int FSize;
    QList<QIcon> FImages;
};
