#include "PDFTextMap.h"

#include <QRegularExpression>

QByteArray MendMissingGlyphText(const QByteArray &CMap)
{
    // The entries for glyph 0 alone: "<0000> <0000> <0000>" in a list of
    // ranges, "<0000> <0000>" in a list of single codes. Any other code
    // keeps its text, whatever it is.
    static const QRegularExpression range(QStringLiteral("(^|[\\r\\n])([ \\t]*<0+>[ \\t]*<0+>[ \\t]*)<0+>(?=[ \\t]*[\\r\\n])"));
    static const QRegularExpression single(QStringLiteral("(^|[\\r\\n])([ \\t]*<0+>[ \\t]*)<0+>(?=[ \\t]*[\\r\\n])"));
    const QString text = QString::fromLatin1(CMap);
    qsizetype at = 0;
    bool inRanges = false, inSingles = false;
    // Only inside the lists: elsewhere (the code space range "<0000>
    // <FFFF>") a pair of codes means something else.
    QString mended;
    mended.reserve(text.size() + 8);
    static const QRegularExpression word(QStringLiteral("\\b(beginbfrange|endbfrange|beginbfchar|endbfchar)\\b"));
    QRegularExpressionMatchIterator words = word.globalMatch(text);
    while (at <= text.size()) {
        const QRegularExpressionMatch next = words.hasNext() ? words.next() : QRegularExpressionMatch();
        const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
        QString piece = text.mid(at, end - at);
        if (inRanges)
            piece.replace(range, QStringLiteral("\\1\\2<FFFD>"));
        else if (inSingles)
            piece.replace(single, QStringLiteral("\\1\\2<FFFD>"));
        mended += piece;
        if (!next.hasMatch())
            break;
        const QString w = next.captured(1);
        inRanges = w == QLatin1String("beginbfrange");
        inSingles = w == QLatin1String("beginbfchar");
        mended += w;
        at = next.capturedEnd();
    }
    return mended == text ? QByteArray() : mended.toLatin1();
}
