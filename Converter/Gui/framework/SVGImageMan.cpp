#include "framework/SVGImageMan.h"

#include "dmProject.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Draws the SVG picture at whatever size and scale the icon is asked for.
class TSvgIconEngine : public QIconEngine
{
public:
    explicit TSvgIconEngine(QByteArray Svg) : FSvg(std::move(Svg)) {}

    void paint(QPainter *Painter, const QRect &Rect, QIcon::Mode Mode, QIcon::State) override
    {
        QSvgRenderer renderer(FSvg);
        if (!renderer.isValid())
            return;
        if (Mode != QIcon::Disabled) {
            renderer.render(Painter, Rect);
            return;
        }
        // Disabled: the picture faded, as every disabled control is drawn.
        Painter->save();
        Painter->setOpacity(Painter->opacity() * 0.35);
        renderer.render(Painter, Rect);
        Painter->restore();
    }

    // Size is in device pixels here: the icon asks for its size times the
    // screen's scale and then marks the picture with that scale.
    QPixmap pixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State) override
    {
        QPixmap pm(Size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), Size), Mode, State);
        return pm;
    }

    QPixmap scaledPixmap(const QSize &Size, QIcon::Mode Mode, QIcon::State State, qreal) override
    {
        return pixmap(Size, Mode, State);
    }

    QIconEngine *clone() const override { return new TSvgIconEngine(FSvg); }
    QString key() const override { return QStringLiteral("TarrowindSvg"); }

private:
    QByteArray FSvg;
};

QByteArray ReadIcon(const QString &Name)
{
    const QString path = FindBuiltinResource(ToolbarIconResource(Name));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QString ToolbarIconResource(const QString &Name)
{
    return QStringLiteral("TOOLBAR") + Name.toUpper() + QStringLiteral("SVG");
}

QIcon SvgIcon(const QByteArray &Svg)
{
    if (Svg.isEmpty() || !QSvgRenderer(Svg).isValid())
        return {};
    return QIcon(new TSvgIconEngine(Svg)); // the icon owns its engine
}

QIcon ToolbarIcon(const QString &Name)
{
    return Name.isEmpty() ? QIcon() : SvgIcon(ReadIcon(Name));
}

TSVGImages::TSVGImages(int InitialSize, QObject *Parent) : QObject(Parent), FSize(InitialSize) {}

int TSVGImages::ImageIndex(const QString &AName)
{
    const QIcon icon = ToolbarIcon(AName);
    if (icon.isNull())
        return -1;
    FImages.append(icon);
    return int(FImages.size()) - 1;
}

QIcon TSVGImages::Icon(int Index) const
{
    return Index >= 0 && Index < FImages.size() ? FImages[Index] : QIcon();
}

QPixmap TSVGImages::Pixmap(int Index, qreal DevicePixelRatio) const
{
    return Icon(Index).pixmap(Size(), DevicePixelRatio);
}
