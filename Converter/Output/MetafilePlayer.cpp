#include "MetafilePlayer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace {

// Bytes read little-endian at an offset of a checked slice.
class TBytes
{
public:
    TBytes(const char *Data, qsizetype Size) : FData(reinterpret_cast<const uchar *>(Data)), FSize(Size) {}
    qsizetype Size() const { return FSize; }
    bool Has(qsizetype Offset, qsizetype Count) const { return Offset >= 0 && Count >= 0 && Offset <= FSize && Count <= FSize - Offset; }
    quint32 U32(qsizetype Offset) const { return Has(Offset, 4) ? qFromLittleEndian<quint32>(FData + Offset) : 0; }
    qint32 I32(qsizetype Offset) const { return qint32(U32(Offset)); }
    quint16 U16(qsizetype Offset) const { return Has(Offset, 2) ? qFromLittleEndian<quint16>(FData + Offset) : 0; }
    qint16 I16(qsizetype Offset) const { return qint16(U16(Offset)); }
    quint8 U8(qsizetype Offset) const { return Has(Offset, 1) ? FData[Offset] : 0; }
    float F32(qsizetype Offset) const
    {
        const quint32 bits = U32(Offset);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    const char *At(qsizetype Offset) const { return reinterpret_cast<const char *>(FData + Offset); }

private:
    const uchar *FData;
    qsizetype FSize;
};

QColor ColorRef(quint32 Value)
{
    return QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF));
}

enum TObjType { otNone, otPen, otBrush, otFont, otOther };

struct TFontInfo
{
    int Height = 12;
    int Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Escapement = 0; // tenths of a degree
    QString Face;
};

struct TGdiObject
{
    TObjType Type = otNone;
    QPen Pen;
    QBrush Brush;
    TFontInfo Font;
};

struct TDcState
{
    int MapMode = 1;
    QPointF WinOrg, VpOrg;
    QSizeF WinExt{1, 1}, VpExt{1, 1};
    bool WinExtSet = false;
    QTransform World;
    QPen Pen{QBrush(Qt::black), 0};
    QBrush Brush{Qt::white};
    TFontInfo Font;
    QColor TextColor{Qt::black};
    QColor BkColor{Qt::white};
    Qt::FillRule FillRule = Qt::OddEvenFill;
    quint32 TextAlign = 0;
    QPointF CurPos;
    // The clip region in target coordinates; none clips to the picture only.
    bool Clipped = false;
    QPainterPath Clip;
    // Tells clip regions apart, so the painter's clip is set only on change.
    quint64 ClipId = 0;
    // Arcs run counter-clockwise unless set otherwise.
    bool Clockwise = false;
};

QPen MakePen(quint32 Style, double Width, QColor Color)
{
    if ((Style & 0xF) == 5) // PS_NULL
        return QPen(Qt::NoPen);
    QPen pen(QBrush(Color), Width > 0 && std::isfinite(Width) ? std::min(Width, 1.0e6) : 0);
    switch (Style & 0xF) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    // Geometric pens carry their end and join styles; cosmetic ones are round.
    switch (Style & 0xF00) {
    case 0x100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (Style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

QBrush MakeBrush(quint32 Style, QColor Color, quint32 Hatch)
{
    switch (Style) {
    case 0: return QBrush(Color);
    case 2: {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern, Qt::BDiagPattern,
                                                 Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(Color, Hatch < 6 ? hatches[Hatch] : Qt::SolidPattern);
    }
    case 1: return QBrush(Qt::NoBrush);
    default: return QBrush(Color); // pattern and DIB brushes: their colour
    }
}

// A packed or split device-independent bitmap as a picture; a null picture
// when it does not decode within the limit.
QImage DibToImage(const QByteArray &Header, const QByteArray &Bits)
{
    if (Header.size() < 12)
        return QImage();
    QByteArray file("BM");
    const quint32 offBits = quint32(14 + Header.size());
    const quint32 total = offBits + quint32(Bits.size());
    char word[4];
    qToLittleEndian<quint32>(total, word);
    file.append(word, 4);
    file.append(4, '\0');
    qToLittleEndian<quint32>(offBits, word);
    file.append(word, 4);
    file.append(Header);
    file.append(Bits);
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    reader.setAllocationLimit(64);
    return reader.read();
}

// The size of a DIB header with its colour table, from its first bytes.
qsizetype DibHeaderSize(const TBytes &B, qsizetype Offset)
{
    const quint32 headerSize = B.U32(Offset);
    if (headerSize == 12) {
        const int bits = B.U16(Offset + 10);
        return 12 + (bits <= 8 ? (qsizetype(1) << bits) * 3 : 0);
    }
    if (headerSize < 40 || headerSize > 1024)
        return -1;
    const int bits = B.U16(Offset + 14);
    const quint32 compression = B.U32(Offset + 16);
    quint32 used = B.U32(Offset + 32);
    if (used == 0 && bits <= 8)
        used = 1u << bits;
    if (used > 256)
        return -1;
    qsizetype size = headerSize + qsizetype(used) * 4;
    if (headerSize == 40 && (compression == 3 || compression == 6))
        size += compression == 3 ? 12 : 16;
    return size;
}

class TPlayer
{
public:
    TPlayer(QPainter &Painter, const QRectF &Target, const QRectF &Frame, bool HasFrame, bool Emf, QSizeF Dpmm)
        : P(Painter), FTarget(Target), FFrame(Frame), FHasFrame(HasFrame), FEmf(Emf), FDpmm(Dpmm),
          FText(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
    }

    void PlayEmf(const TBytes &All, qsizetype Start);
    void PlayWmf(const TBytes &All, qsizetype Start);

private:
    // --- state
    QTransform LogicalToTarget() const;
    QTransform DeviceToTarget() const;
    // Combines Area (target coordinates) with the clip region: 1 and, 2 or,
    // 3 exclusive or, 4 difference, 5 copy.
    void CombineClip(const QPainterPath &Area, quint32 Mode);
    void ClipRect(const QRectF &Logical, bool Exclude);
    bool Apply();
    void SetObject(quint32 Index, TGdiObject Obj);
    void SelectObject(const TGdiObject &Obj);
    void SelectStock(quint32 Index);
    void Save() { if (FStack.size() < 1024) FStack.push_back(S); }
    void Restore(int Which);

    // --- drawing
    void Shape(const QPainterPath &Path, bool Fill);
    void Poly(const std::vector<QPointF> &Pts, bool Closed);
    void PolyBezier(const std::vector<QPointF> &Pts, bool FromCur);
    // 45 arc, 46 chord, 47 pie, 55 arc from the current position.
    void Arc(quint32 Kind, const QRectF &Box, QPointF Start, QPointF End);
    void LineTo(QPointF Pt);
    void MoveTo(QPointF Pt);
    void Text(QPointF At, const QString &Str);
    void Image(const QImage &Img, QRectF Dest, QRectF Src);

    QPainter &P;
    QRectF FTarget, FFrame;
    bool FHasFrame;
    bool FEmf;
    QSizeF FDpmm;
    bool FText;
    TDcState S;
    std::vector<TDcState> FStack;
    std::vector<TGdiObject> FObjects;
    bool FInPath = false;
    QPainterPath FPath;
    quint64 FClipIds = 0;
    quint64 FAppliedClip = 0;
};

QTransform TPlayer::LogicalToTarget() const
{
    QTransform toDevice;
    auto safe = [](double v) { return std::abs(v) < 1e-9 ? 1.0 : v; };
    if (!FEmf) {
        // 16-bit metafiles: the window is the picture; the placeable box
        // stands in until a window is set.
        QRectF window = S.WinExtSet ? QRectF(S.WinOrg, S.WinExt) : FFrame;
        if (!S.WinExtSet && !FHasFrame)
            window = QRectF(QPointF(0, 0), FTarget.size());
        const double sx = FTarget.width() / safe(window.width());
        const double sy = FTarget.height() / safe(window.height());
        return S.World * QTransform(sx, 0, 0, sy, FTarget.left() - window.left() * sx, FTarget.top() - window.top() * sy);
    }
    double sx = 1, sy = 1;
    switch (S.MapMode) {
    case 7:   // isotropic
    case 8: { // anisotropic
        sx = S.VpExt.width() / safe(S.WinExt.width());
        sy = S.VpExt.height() / safe(S.WinExt.height());
        if (S.MapMode == 7) {
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    }
    case 2: sx = FDpmm.width() * 0.1, sy = -FDpmm.height() * 0.1; break;
    case 3: sx = FDpmm.width() * 0.01, sy = -FDpmm.height() * 0.01; break;
    case 4: sx = FDpmm.width() * 0.254, sy = -FDpmm.height() * 0.254; break;
    case 5: sx = FDpmm.width() * 0.0254, sy = -FDpmm.height() * 0.0254; break;
    case 6: sx = FDpmm.width() * 25.4 / 1440, sy = -FDpmm.height() * 25.4 / 1440; break;
    default: break;
    }
    toDevice = QTransform(sx, 0, 0, sy, S.VpOrg.x() - S.WinOrg.x() * sx, S.VpOrg.y() - S.WinOrg.y() * sy);
    return S.World * toDevice * DeviceToTarget();
}

QTransform TPlayer::DeviceToTarget() const
{
    auto safe = [](double v) { return std::abs(v) < 1e-9 ? 1.0 : v; };
    const double fx = FTarget.width() / safe(FFrame.width());
    const double fy = FTarget.height() / safe(FFrame.height());
    return QTransform(fx, 0, 0, fy, FTarget.left() - FFrame.left() * fx, FTarget.top() - FFrame.top() * fy);
}

void TPlayer::CombineClip(const QPainterPath &Area, quint32 Mode)
{
    // Without a clip region the whole picture is the region.
    QPainterPath current;
    if (S.Clipped)
        current = S.Clip;
    else
        current.addRect(FTarget);
    QPainterPath area = Area;
    area.setFillRule(Qt::WindingFill);
    switch (Mode) {
    case 1: S.Clip = current.intersected(area); break;
    case 2: S.Clip = current.united(area); break;
    case 3: S.Clip = current.united(area).subtracted(current.intersected(area)); break;
    case 4: S.Clip = current.subtracted(area); break;
    case 5: S.Clip = area; break;
    default: return;
    }
    S.Clip = S.Clip.simplified();
    S.Clipped = true;
    S.ClipId = ++FClipIds;
}

void TPlayer::ClipRect(const QRectF &Logical, bool Exclude)
{
    const QTransform t = LogicalToTarget();
    QPainterPath area;
    area.addPolygon(t.map(QPolygonF(Logical.normalized())));
    area.closeSubpath();
    CombineClip(area, Exclude ? 4 : 1);
}

bool TPlayer::Apply()
{
    const QTransform t = LogicalToTarget();
    const double values[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    for (double v : values)
        if (!std::isfinite(v) || std::abs(v) > 1e9)
            return false;
    if (std::abs(t.determinant()) < 1e-12)
        return false;
    // The clip region is kept in target coordinates; the picture's own
    // rectangle always bounds it.
    if (S.ClipId != FAppliedClip) {
        P.resetTransform();
        P.setClipRect(FTarget);
        if (S.Clipped)
            P.setClipPath(S.Clip, Qt::IntersectClip);
        FAppliedClip = S.ClipId;
    }
    P.setTransform(t);
    return true;
}

void TPlayer::SetObject(quint32 Index, TGdiObject Obj)
{
    if (Index >= quint32(TMetafilePicture::MaxObjects))
        return;
    if (FObjects.size() <= Index)
        FObjects.resize(Index + 1);
    FObjects[Index] = std::move(Obj);
}

void TPlayer::SelectObject(const TGdiObject &Obj)
{
    switch (Obj.Type) {
    case otPen: S.Pen = Obj.Pen; break;
    case otBrush: S.Brush = Obj.Brush; break;
    case otFont: S.Font = Obj.Font; break;
    default: break;
    }
}

void TPlayer::SelectStock(quint32 Index)
{
    switch (Index) {
    case 0: S.Brush = QBrush(Qt::white); break;
    case 1: S.Brush = QBrush(QColor(192, 192, 192)); break;
    case 2: S.Brush = QBrush(QColor(128, 128, 128)); break;
    case 3: S.Brush = QBrush(QColor(64, 64, 64)); break;
    case 4: S.Brush = QBrush(Qt::black); break;
    case 5: S.Brush = QBrush(Qt::NoBrush); break;
    case 6: S.Pen = QPen(QBrush(Qt::white), 0); break;
    case 7: S.Pen = QPen(QBrush(Qt::black), 0); break;
    case 8: S.Pen = QPen(Qt::NoPen); break;
    default: break;
    }
}

void TPlayer::Restore(int Which)
{
    // Negative: relative to the newest saved state; positive: absolute.
    const qsizetype n = qsizetype(FStack.size());
    const qsizetype index = Which < 0 ? n + Which : qsizetype(Which) - 1;
    if (index < 0 || index >= n)
        return;
    S = FStack[size_t(index)];
    FStack.resize(size_t(index));
}

void TPlayer::Shape(const QPainterPath &Path, bool Fill)
{
    if (FInPath) {
        FPath.addPath(Path);
        return;
    }
    if (!Apply())
        return;
    P.setPen(S.Pen);
    P.setBrush(Fill ? S.Brush : QBrush(Qt::NoBrush));
    P.drawPath(Path);
}

void TPlayer::Poly(const std::vector<QPointF> &Pts, bool Closed)
{
    if (Pts.empty())
        return;
    QPainterPath path;
    path.setFillRule(S.FillRule);
    path.moveTo(Pts[0]);
    for (size_t i = 1; i < Pts.size(); ++i)
        path.lineTo(Pts[i]);
    if (Closed)
        path.closeSubpath();
    Shape(path, Closed);
}

void TPlayer::PolyBezier(const std::vector<QPointF> &Pts, bool FromCur)
{
    QPainterPath path;
    size_t i = 0;
    if (FromCur)
        path.moveTo(S.CurPos);
    else if (!Pts.empty())
        path.moveTo(Pts[i++]);
    for (; i + 2 < Pts.size(); i += 3)
        path.cubicTo(Pts[i], Pts[i + 1], Pts[i + 2]);
    if (FromCur && !Pts.empty())
        S.CurPos = Pts.back();
    if (FInPath && FromCur) {
        FPath.connectPath(path);
        return;
    }
    Shape(path, false);
}

void TPlayer::Arc(quint32 Kind, const QRectF &Box, QPointF Start, QPointF End)
{
    const QRectF box = Box.normalized();
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // The radial lines through the two points cut the ellipse; angles are
    // taken on the ellipse squashed to a circle, y up.
    const QPointF c = box.center();
    auto angle = [&](QPointF Pt) {
        return std::atan2(-(Pt.y() - c.y()) / box.height(), (Pt.x() - c.x()) / box.width()) * 180 / M_PI;
    };
    const double a0 = angle(Start);
    double sweep = angle(End) - a0;
    if (S.Clockwise) {
        while (sweep >= 0)
            sweep -= 360;
    } else {
        while (sweep <= 0)
            sweep += 360;
    }
    QPainterPath path;
    path.setFillRule(S.FillRule);
    if (Kind == 47) {
        path.moveTo(c);
        path.arcTo(box, a0, sweep);
        path.closeSubpath();
    } else {
        if (Kind == 55) {
            path.moveTo(S.CurPos);
            QPainterPath start;
            start.arcMoveTo(box, a0);
            path.lineTo(start.currentPosition());
        } else {
            path.arcMoveTo(box, a0);
        }
        path.arcTo(box, a0, sweep);
        if (Kind == 46)
            path.closeSubpath();
    }
    if (Kind == 55)
        S.CurPos = path.currentPosition();
    if (FInPath && Kind == 55) {
        FPath.connectPath(path);
        return;
    }
    Shape(path, Kind == 46 || Kind == 47);
}

void TPlayer::MoveTo(QPointF Pt)
{
    S.CurPos = Pt;
    if (FInPath)
        FPath.moveTo(Pt);
}

void TPlayer::LineTo(QPointF Pt)
{
    if (FInPath) {
        if (FPath.elementCount() == 0)
            FPath.moveTo(S.CurPos);
        FPath.lineTo(Pt);
    } else if (Apply()) {
        P.setPen(S.Pen);
        P.drawLine(S.CurPos, Pt);
    }
    S.CurPos = Pt;
}

void TPlayer::Text(QPointF At, const QString &Str)
{
    if (!FText || Str.isEmpty() || !Apply())
        return;
    QFont font(S.Font.Face.isEmpty() ? QStringLiteral("DejaVu Sans") : S.Font.Face);
    // A negative height is the character height, a positive one the cell's.
    const int h = std::abs(S.Font.Height);
    font.setPixelSize(std::clamp(S.Font.Height > 0 ? h * 4 / 5 : h, 1, 16384));
    font.setWeight(QFont::Weight(std::clamp(S.Font.Weight / 10 * 10, 100, 900)));
    font.setItalic(S.Font.Italic);
    font.setUnderline(S.Font.Underline);
    font.setStrikeOut(S.Font.StrikeOut);
    P.setFont(font);
    P.setPen(S.TextColor);
    const QFontMetricsF fm(font);
    const QString str = Str.left(1024);
    const double width = fm.horizontalAdvance(str);
    // The transform may flip y (metric map modes); text stays upright.
    const QTransform t = P.transform();
    const double ySign = t.m22() < 0 ? -1 : 1;
    P.translate(At);
    if (S.Font.Escapement != 0)
        P.rotate(-S.Font.Escapement / 10.0);
    P.scale(1, ySign);
    double x = 0, y = 0;
    switch (S.TextAlign & 6) {
    case 2: x = -width; break;
    case 6: x = -width / 2; break;
    default: break;
    }
    switch (S.TextAlign & 24) {
    case 0: y = fm.ascent(); break;
    case 8: y = -fm.descent(); break;
    default: break;
    }
    P.drawText(QPointF(x, y), str);
    P.setTransform(t);
    if (S.TextAlign & 1)
        S.CurPos = At + QPointF(width, 0);
}

void TPlayer::Image(const QImage &Img, QRectF Dest, QRectF Src)
{
    if (Img.isNull() || !Apply())
        return;
    Src = Src.intersected(QRectF(Img.rect()));
    if (Src.isEmpty())
        Src = QRectF(Img.rect());
    P.drawImage(Dest.normalized(), Img, Src);
}

void TPlayer::PlayEmf(const TBytes &All, qsizetype Pos)
{
    int count = 0;
    while (All.Has(Pos, 8) && ++count <= TMetafilePicture::MaxRecords) {
        const quint32 type = All.U32(Pos);
        const quint32 size = All.U32(Pos + 4);
        if (size < 8 || (size & 3) != 0 || !All.Has(Pos, size))
            return;
        const TBytes R(All.At(Pos), size);
        Pos += size;
        auto pointL = [&R](qsizetype o) { return QPointF(R.I32(o), R.I32(o + 4)); };
        auto rectL = [&R](qsizetype o) { return QRectF(QPointF(R.I32(o), R.I32(o + 4)), QPointF(R.I32(o + 8), R.I32(o + 12))); };
        // Points of the poly records: 32-bit pairs, or 16-bit ones.
        auto points = [&R](qsizetype o, quint32 n, bool small) {
            std::vector<QPointF> pts;
            const qsizetype each = small ? 4 : 8;
            if (!R.Has(o, qsizetype(n) * each))
                return pts;
            pts.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                const qsizetype p = o + qsizetype(i) * each;
                pts.emplace_back(small ? R.I16(p) : R.I32(p), small ? R.I16(p + 2) : R.I32(p + 4));
            }
            return pts;
        };
        switch (type) {
        case 14: return; // end of file
        case 2: case 85: PolyBezier(points(28, R.U32(24), type == 85), false); break;
        case 5: case 88: PolyBezier(points(28, R.U32(24), type == 88), true); break;
        case 3: case 86: Poly(points(28, R.U32(24), type == 86), true); break;
        case 4: case 87: Poly(points(28, R.U32(24), type == 87), false); break;
        case 6: case 89:
            for (const QPointF &pt : points(28, R.U32(24), type == 89))
                LineTo(pt);
            break;
        case 7: case 8: case 90: case 91: {
            const quint32 polys = R.U32(24);
            const quint32 total = R.U32(28);
            const bool small = type >= 90;
            if (polys > size / 4 || !R.Has(32, qsizetype(polys) * 4))
                break;
            const std::vector<QPointF> pts = points(32 + qsizetype(polys) * 4, total, small);
            if (pts.size() != total)
                break;
            QPainterPath path;
            path.setFillRule(S.FillRule);
            size_t at = 0;
            for (quint32 i = 0; i < polys; ++i) {
                const quint32 n = R.U32(32 + qsizetype(i) * 4);
                if (n > pts.size() - at)
                    break;
                if (n > 0) {
                    path.moveTo(pts[at]);
                    for (quint32 k = 1; k < n; ++k)
                        path.lineTo(pts[at + k]);
                    if (type == 8 || type == 91)
                        path.closeSubpath();
                }
                at += n;
            }
            Shape(path, type == 8 || type == 91);
            break;
        }
        case 9: S.WinExt = QSizeF(R.I32(8), R.I32(12)); S.WinExtSet = true; break;
        case 10: S.WinOrg = pointL(8); break;
        case 11: S.VpExt = QSizeF(R.I32(8), R.I32(12)); break;
        case 12: S.VpOrg = pointL(8); break;
        case 17: S.MapMode = int(R.U32(8)); break;
        case 19: S.FillRule = R.U32(8) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case 22: S.TextAlign = R.U32(8); break;
        case 24: S.TextColor = ColorRef(R.U32(8)); break;
        case 25: S.BkColor = ColorRef(R.U32(8)); break;
        case 27: MoveTo(pointL(8)); break;
        case 54: LineTo(pointL(8)); break;
        case 33: Save(); break;
        case 34: Restore(R.I32(8)); break;
        case 35: case 36: {
            const double m[] = {R.F32(8), R.F32(12), R.F32(16), R.F32(20), R.F32(24), R.F32(28)};
            bool finite = true;
            for (double v : m)
                finite = finite && std::isfinite(v) && std::abs(v) < 1e9;
            const QTransform x(m[0], m[1], m[2], m[3], m[4], m[5]);
            const quint32 mode = type == 35 ? 4 : R.U32(32);
            if (mode == 1)
                S.World = QTransform();
            else if (finite && mode == 2)
                S.World = x * S.World;
            else if (finite && mode == 3)
                S.World = S.World * x;
            else if (finite && mode == 4)
                S.World = x;
            break;
        }
        case 37: {
            const quint32 index = R.U32(8);
            if (index & 0x80000000u)
                SelectStock(index & 0x7FFFFFFFu);
            else if (index < FObjects.size())
                SelectObject(FObjects[index]);
            break;
        }
        case 38: {
            TGdiObject obj{otPen, MakePen(R.U32(12), R.I32(16), ColorRef(R.U32(24))), {}, {}};
            SetObject(R.U32(8), obj);
            break;
        }
        case 95: {
            const quint32 brushStyle = R.U32(36);
            QPen pen = MakePen(R.U32(28), R.U32(32), ColorRef(R.U32(40)));
            if (brushStyle == 1)
                pen = QPen(Qt::NoPen);
            SetObject(R.U32(8), TGdiObject{otPen, pen, {}, {}});
            break;
        }
        case 39: SetObject(R.U32(8), TGdiObject{otBrush, {}, MakeBrush(R.U32(12), ColorRef(R.U32(16)), R.U32(20)), {}}); break;
        case 94: case 93: // pattern and DIB brushes: a solid mid grey stands in
            SetObject(R.U32(8), TGdiObject{otBrush, {}, QBrush(QColor(128, 128, 128)), {}});
            break;
        case 82: {
            TGdiObject obj;
            obj.Type = otFont;
            obj.Font.Height = R.I32(12);
            obj.Font.Escapement = R.I32(20);
            obj.Font.Weight = R.I32(28);
            obj.Font.Italic = R.U8(32) != 0;
            obj.Font.Underline = R.U8(33) != 0;
            obj.Font.StrikeOut = R.U8(34) != 0;
            if (R.Has(40, 64)) {
                obj.Font.Face = QString::fromUtf16(reinterpret_cast<const char16_t *>(R.At(40)), 32);
                obj.Font.Face.truncate(obj.Font.Face.indexOf(QChar(0)) < 0 ? 32 : obj.Font.Face.indexOf(QChar(0)));
            }
            SetObject(R.U32(8), obj);
            break;
        }
        case 40: {
            const quint32 index = R.U32(8);
            if (index < FObjects.size())
                FObjects[index] = TGdiObject();
            break;
        }
        case 42: case 43: case 44: {
            QPainterPath path;
            const QRectF rect = rectL(8).normalized();
            if (type == 42)
                path.addEllipse(rect);
            else if (type == 43)
                path.addRect(rect);
            else
                path.addRoundedRect(rect, R.I32(24) / 2.0, R.I32(28) / 2.0);
            Shape(path, true);
            break;
        }
        case 45: case 46: case 47: case 55: Arc(type, rectL(8), pointL(24), pointL(32)); break;
        case 57: S.Clockwise = R.U32(8) == 2; break;
        case 30: case 29: ClipRect(rectL(8), type == 29); break;
        case 26: // the region moves by logical units
            if (S.Clipped) {
                const QTransform t = LogicalToTarget();
                const QPointF d = t.map(pointL(8)) - t.map(QPointF(0, 0));
                S.Clip.translate(d);
                S.ClipId = ++FClipIds;
            }
            break;
        case 75: {
            // A region of rectangles in device units; none with "copy"
            // means no clip region at all.
            const quint32 bytes = R.U32(8), mode = R.U32(12);
            if (bytes == 0 || !R.Has(16, 32)) {
                if (mode == 5)
                    S.Clipped = false, S.Clip = QPainterPath(), S.ClipId = 0;
                break;
            }
            const quint32 rects = R.U32(16 + 8);
            if (!R.Has(16 + 32, qsizetype(rects) * 16) || qsizetype(rects) * 16 > qsizetype(bytes))
                break;
            // The rectangles are joined as a region (fast for the banded
            // order writers use), then the clip takes its outline.
            const QTransform t = DeviceToTarget();
            QRegion region;
            for (quint32 i = 0; i < rects; ++i)
                region += t.mapRect(rectL(48 + qsizetype(i) * 16).normalized()).toRect();
            QPainterPath area;
            area.addRegion(region);
            CombineClip(area, mode);
            break;
        }
        case 67: {
            // The path just ended becomes (part of) the clip region.
            FInPath = false;
            CombineClip(LogicalToTarget().map(FPath), R.U32(8));
            FPath = QPainterPath();
            break;
        }
        case 59: FInPath = true; FPath = QPainterPath(); FPath.setFillRule(S.FillRule); break;
        case 60: FInPath = false; break;
        case 68: FInPath = false; FPath = QPainterPath(); break;
        case 61: if (FInPath) FPath.closeSubpath(); break;
        case 62: case 63: case 64: {
            FInPath = false;
            if (!Apply())
                break;
            FPath.setFillRule(S.FillRule);
            P.setPen(type == 62 ? QPen(Qt::NoPen) : S.Pen);
            P.setBrush(type == 64 ? QBrush(Qt::NoBrush) : S.Brush);
            P.drawPath(FPath);
            FPath = QPainterPath();
            break;
        }
        case 83: case 84: {
            const quint32 chars = std::min<quint32>(R.U32(44), 4096);
            const quint32 off = R.U32(48);
            QString str;
            if (type == 84 && R.Has(off, qsizetype(chars) * 2))
                str = QString::fromUtf16(reinterpret_cast<const char16_t *>(R.At(off)), chars);
            else if (type == 83 && R.Has(off, chars))
                str = QString::fromLatin1(R.At(off), chars);
            Text((S.TextAlign & 1) ? S.CurPos : pointL(36), str);
            break;
        }
        case 81: {
            const quint32 offBmi = R.U32(48), cbBmi = R.U32(52), offBits = R.U32(56), cbBits = R.U32(60);
            if (!R.Has(offBmi, cbBmi) || !R.Has(offBits, cbBits))
                break;
            const QImage img = DibToImage(QByteArray(R.At(offBmi), cbBmi), QByteArray(R.At(offBits), cbBits));
            Image(img, QRectF(R.I32(24), R.I32(28), R.I32(72), R.I32(76)),
                  QRectF(R.I32(32), R.I32(36), R.I32(40), R.I32(44)));
            break;
        }
        default: break; // comments (EMF+ included), palettes: not drawn
        }
    }
}

void TPlayer::PlayWmf(const TBytes &All, qsizetype Pos)
{
    // Objects take the lowest free slot, whatever their kind.
    auto addObject = [this](TGdiObject Obj) {
        size_t i = 0;
        while (i < FObjects.size() && FObjects[i].Type != otNone)
            ++i;
        if (i < size_t(TMetafilePicture::MaxObjects))
            SetObject(quint32(i), std::move(Obj));
    };
    int count = 0;
    while (All.Has(Pos, 6) && ++count <= TMetafilePicture::MaxRecords) {
        const quint32 words = All.U32(Pos);
        const quint16 func = All.U16(Pos + 4);
        if (words < 3 || words > quint32(All.Size() / 2) || !All.Has(Pos, qsizetype(words) * 2))
            return;
        const TBytes R(All.At(Pos + 6), qsizetype(words) * 2 - 6);
        Pos += qsizetype(words) * 2;
        auto pt = [&R](qsizetype o) { return QPointF(R.I16(o + 2), R.I16(o)); }; // y, x
        auto points = [&R](qsizetype o, int n) {
            std::vector<QPointF> pts;
            if (n < 0 || !R.Has(o, qsizetype(n) * 4))
                return pts;
            for (int i = 0; i < n; ++i)
                pts.emplace_back(R.I16(o + i * 4), R.I16(o + i * 4 + 2));
            return pts;
        };
        switch (func) {
        case 0x0000: return;
        case 0x001E: Save(); break;
        case 0x0127: Restore(R.I16(0)); break;
        case 0x0106: S.FillRule = R.U16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case 0x012E: S.TextAlign = R.U16(0); break;
        case 0x0201: S.BkColor = ColorRef(R.U32(0)); break;
        case 0x0209: S.TextColor = ColorRef(R.U32(0)); break;
        case 0x020B: S.WinOrg = pt(0); break;
        case 0x020C: S.WinExt = QSizeF(R.I16(2), R.I16(0)); S.WinExtSet = true; break;
        case 0x020F: S.WinOrg += pt(0); break; // OFFSETWINDOWORG
        case 0x012D: {
            const quint16 index = R.U16(0);
            if (index < FObjects.size())
                SelectObject(FObjects[index]);
            break;
        }
        case 0x01F0: {
            const quint16 index = R.U16(0);
            if (index < FObjects.size())
                FObjects[index] = TGdiObject();
            break;
        }
        case 0x02FA: addObject(TGdiObject{otPen, MakePen(R.U16(0), R.I16(2), ColorRef(R.U32(6))), {}, {}}); break;
        case 0x02FC: addObject(TGdiObject{otBrush, {}, MakeBrush(R.U16(0), ColorRef(R.U32(2)), R.U16(6)), {}}); break;
        case 0x02FB: {
            TGdiObject obj;
            obj.Type = otFont;
            obj.Font.Height = R.I16(0);
            obj.Font.Escapement = R.I16(4);
            obj.Font.Weight = R.I16(8);
            obj.Font.Italic = R.U8(10) != 0;
            obj.Font.Underline = R.U8(11) != 0;
            obj.Font.StrikeOut = R.U8(12) != 0;
            if (R.Has(18, 1)) {
                const QByteArray face(R.At(18), std::min<qsizetype>(32, R.Size() - 18));
                obj.Font.Face = QString::fromLatin1(face.left(face.indexOf('\0') < 0 ? face.size() : face.indexOf('\0')));
            }
            addObject(obj);
            break;
        }
        // Palettes, pattern brushes and regions take a slot too.
        case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF: addObject(TGdiObject{otOther, {}, {}, {}}); break;
        case 0x0214: MoveTo(pt(0)); break;
        case 0x0213: LineTo(pt(0)); break;
        case 0x041B: case 0x0418: case 0x061C: {
            const qsizetype o = func == 0x061C ? 4 : 0;
            const QRectF rect = QRectF(QPointF(R.I16(o + 6), R.I16(o + 4)), QPointF(R.I16(o + 2), R.I16(o))).normalized();
            QPainterPath path;
            if (func == 0x0418)
                path.addEllipse(rect);
            else if (func == 0x041B)
                path.addRect(rect);
            else
                path.addRoundedRect(rect, R.I16(2) / 2.0, R.I16(0) / 2.0);
            Shape(path, true);
            break;
        }
        case 0x0416: case 0x0415: // intersect, exclude: bottom, right, top, left
            ClipRect(QRectF(QPointF(R.I16(6), R.I16(4)), QPointF(R.I16(2), R.I16(0))), func == 0x0415);
            break;
        case 0x0817: case 0x0830: case 0x081A: // arc, chord, pie: the points first, in reverse
            Arc(func == 0x0817 ? 45 : func == 0x0830 ? 46 : 47,
                QRectF(QPointF(R.I16(14), R.I16(12)), QPointF(R.I16(10), R.I16(8))), pt(4), pt(0));
            break;
        case 0x0324: Poly(points(2, R.I16(0)), true); break;
        case 0x0325: Poly(points(2, R.I16(0)), false); break;
        case 0x0538: {
            const int polys = R.I16(0);
            if (polys <= 0 || !R.Has(2, qsizetype(polys) * 2))
                break;
            QPainterPath path;
            path.setFillRule(S.FillRule);
            qsizetype o = 2 + qsizetype(polys) * 2;
            for (int i = 0; i < polys; ++i) {
                const std::vector<QPointF> pts = points(o, R.I16(2 + i * 2));
                if (pts.empty())
                    break;
                path.addPolygon(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
                path.closeSubpath();
                o += qsizetype(pts.size()) * 4;
            }
            Shape(path, true);
            break;
        }
        case 0x0521: {
            const int n = R.I16(0);
            if (n <= 0 || !R.Has(2, n))
                break;
            const qsizetype after = 2 + ((n + 1) & ~1);
            Text((S.TextAlign & 1) ? S.CurPos : QPointF(R.I16(after + 2), R.I16(after)),
                 QString::fromLatin1(R.At(2), n));
            break;
        }
        case 0x0A32: {
            const int n = R.I16(4);
            const quint16 options = R.U16(6);
            const qsizetype o = 8 + ((options & 6) ? 8 : 0);
            if (n <= 0 || !R.Has(o, n))
                break;
            Text((S.TextAlign & 1) ? S.CurPos : pt(0), QString::fromLatin1(R.At(o), n));
            break;
        }
        case 0x0F43: case 0x0B41: {
            const qsizetype o = func == 0x0F43 ? 6 : 4; // after the raster operation (and the usage)
            const qsizetype dib = o + 16;
            const qsizetype header = DibHeaderSize(R, dib);
            if (header < 0 || !R.Has(dib, header))
                break;
            const QImage img = DibToImage(QByteArray(R.At(dib), header), QByteArray(R.At(dib + header), R.Size() - dib - header));
            Image(img, QRectF(R.I16(o + 14), R.I16(o + 12), R.I16(o + 10), R.I16(o + 8)),
                  QRectF(R.I16(o + 6), R.I16(o + 4), R.I16(o + 2), R.I16(o)));
            break;
        }
        default: break; // clip regions, raster operations, escapes: not drawn
        }
    }
}

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;

} // namespace

bool TMetafilePicture::Load(const QByteArray &Data)
{
    FKind = mkNone;
    FData = Data;
    const TBytes B(Data.constData(), Data.size());
    if (B.Has(0, 88) && B.U32(0) == 1 && B.U32(40) == 0x464D4520u) {
        const QRectF bounds(QPointF(B.I32(8), B.I32(12)), QPointF(B.I32(16) + 1.0, B.I32(20) + 1.0));
        const QRectF frame(QPointF(B.I32(24), B.I32(28)), QPointF(B.I32(32), B.I32(36)));
        const double devX = B.I32(72), devY = B.I32(76), mmX = B.I32(80), mmY = B.I32(84);
        const bool metric = devX > 0 && devY > 0 && mmX > 0 && mmY > 0;
        const double dpmmX = metric ? devX / mmX : 96 / 25.4;
        const double dpmmY = metric ? devY / mmY : 96 / 25.4;
        FDpiX = dpmmX * 25.4;
        FDpiY = dpmmY * 25.4;
        // The frame (hundredths of a millimetre) in device pixels; the
        // bounds when the frame is empty.
        QRectF devFrame(frame.left() * dpmmX / 100, frame.top() * dpmmY / 100, frame.width() * dpmmX / 100,
                        frame.height() * dpmmY / 100);
        if (!(devFrame.width() >= 1 && devFrame.height() >= 1))
            devFrame = bounds;
        if (!(devFrame.width() >= 1 && devFrame.height() >= 1) || devFrame.width() > 1e7 || devFrame.height() > 1e7)
            return false;
        FFrame = devFrame;
        FHasFrame = true;
        FSize = QSize(std::max(1, int(std::lround(devFrame.width()))), std::max(1, int(std::lround(devFrame.height()))));
        FFirstRecord = 0;
        FKind = mkEMF;
        return true;
    }
    qsizetype pos = 0;
    FHasFrame = false;
    FDpiX = FDpiY = 96;
    if (B.Has(0, 22) && B.U32(0) == PlaceableKey) {
        const QRectF box(QPointF(B.I16(6), B.I16(8)), QPointF(B.I16(10), B.I16(12)));
        const int inch = B.U16(14) ? B.U16(14) : 1440;
        if (box.width() == 0 || box.height() == 0)
            return false;
        FFrame = box;
        FHasFrame = true;
        FSize = QSize(std::max(1, int(std::lround(std::abs(box.width()) * 96.0 / inch))),
                      std::max(1, int(std::lround(std::abs(box.height()) * 96.0 / inch))));
        pos = 22;
    }
    // The 16-bit metafile header: memory or disk type, nine words long.
    const quint16 type = B.U16(pos), headerWords = B.U16(pos + 2);
    if (!B.Has(pos, 18) || (type != 1 && type != 2) || headerWords != 9)
        return false;
    FFirstRecord = pos + 18;
    if (!FHasFrame) {
        // Without the placeable header the first window is the picture.
        QPointF org;
        qsizetype at = FFirstRecord;
        for (int n = 0; B.Has(at, 6) && n < MaxRecords; ++n) {
            const quint32 words = B.U32(at);
            const quint16 func = B.U16(at + 4);
            if (words < 3 || !B.Has(at, qsizetype(words) * 2) || func == 0)
                break;
            if (func == 0x020B)
                org = QPointF(B.I16(at + 8), B.I16(at + 6));
            if (func == 0x020C) {
                const QSizeF ext(B.I16(at + 8), B.I16(at + 6));
                if (ext.width() == 0 || ext.height() == 0)
                    return false;
                FFrame = QRectF(org, ext);
                FSize = QSize(int(std::abs(ext.width())), int(std::abs(ext.height())));
                break;
            }
            at += qsizetype(words) * 2;
        }
        if (FSize.isEmpty())
            return false;
    }
    FKind = mkWMF;
    return true;
}

void TMetafilePicture::Draw(QPainter &Painter, const QRectF &Target) const
{
    if (FKind == mkNone || Target.isEmpty())
        return;
    Painter.save();
    Painter.setClipRect(Target);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const TBytes B(FData.constData(), FData.size());
    TPlayer player(Painter, Target, FFrame, FHasFrame, FKind == mkEMF, QSizeF(FDpiX / 25.4, FDpiY / 25.4));
    if (FKind == mkEMF)
        player.PlayEmf(B, FFirstRecord);
    else
        player.PlayWmf(B, FFirstRecord);
    Painter.restore();
}
