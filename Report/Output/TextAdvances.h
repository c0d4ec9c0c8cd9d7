#pragma once
// The advances of texts in one font, each text measured once: a report's
// columns repeat their texts from row to row (senders, recipients, dates,
// file types), and measuring lays the text out and shapes it every time.
#include <QFontMetricsF>
#include <QHash>
#include <QString>

class TTextAdvances
{
public:
    // Metrics must outlive the object.
    explicit TTextAdvances(const QFontMetricsF &Metrics) : FMetrics(Metrics) {}

    // What Metrics.horizontalAdvance(Text) gives.
    double operator()(const QString &Text)
    {
        // Long texts (a message's body) seldom come again.
        if (Text.size() > MaxKept)
            return FMetrics.horizontalAdvance(Text);
        const auto known = FKnown.constFind(Text);
        if (known != FKnown.constEnd())
            return *known;
        const double advance = FMetrics.horizontalAdvance(Text);
        if (FKnown.size() < MaxEntries)
            FKnown.insert(Text, advance);
        return advance;
    }

private:
    static constexpr qsizetype MaxKept = 256;
    static constexpr qsizetype MaxEntries = 1 << 16;
    const QFontMetricsF &FMetrics;
    QHash<QString, double> FKnown;
};
