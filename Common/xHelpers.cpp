/*
 * Walks an owner's child objects by exact class, writes bytes to streams, pads numbers and applies
 * a setting to item views.
 */
#include "xHelpers.h"

#include <QIODevice>
#include <QVariant>

// The children are read afresh on each call and FIndex is a plain position, so adding or removing
// children during a walk can skip or repeat some. A destroyed owner ends the walk, as the QPointer
// is then null.
bool TComponentEnumerator::MoveNext()
{
    if (!FOwner)
        return false;
    const QObjectList &components = FOwner->children();
    const int count = int(components.size());
    do {
        ++FIndex;
    } while (FIndex < count && !FClasses.contains(components.at(FIndex)->metaObject()));
    return FIndex < count;
}

QObject *TComponentEnumerator::GetCurrent() const
{
    if (!FOwner || FIndex < 0 || FIndex >= FOwner->children().size())
        return nullptr;
    return FOwner->children().at(FIndex);
}

std::shared_ptr<IComponentList> ComponentsOfClass(QObject *owner, TComponentClass cls)
{
    return std::make_shared<TComponentList>(owner, TComponentArray{cls});
}

std::shared_ptr<IComponentList> ComponentsOfClasses(QObject *owner, const TComponentArray &classes)
{
    return std::make_shared<TComponentList>(owner, classes);
}

void StreamWriteAnsi(QIODevice &stream, const QByteArray &s)
{
    if (!s.isEmpty())
        stream.write(s);
}

void StreamWriteStr(QIODevice &stream, const QByteArray &s)
{
    StreamWriteAnsi(stream, s);
}

QString IntToStrZero(qint64 value, int width)
{
    // Negating as unsigned also works for the smallest qint64, whose positive value does not fit
    // in the signed type.
    const QString digits = QString::number(value < 0 ? -quint64(value) : quint64(value));
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // For -7 and width 4 this is 4 - 1 - 1 = 2 zeros; text already wider than width is never cut.
    const qsizetype zeros = std::max<qsizetype>(0, width - sign.size() - digits.size());
    return sign + QString(zeros, QLatin1Char('0')) + digits;
}

void ApplyVirtualTreeSettings(QObject *control, const std::function<void(QObject *tree)> &setting)
{
    if (!control)
        return;
    for (QObject *child : control->children()) {
        const QVariant tag = child->property("Tag");
        if (child->inherits("QAbstractItemView") && !(tag.isValid() && tag.toInt() == 119))
            setting(child);
        // The recursion runs for every child, so views inside a tree tagged 119 still get the
        // setting.
        ApplyVirtualTreeSettings(child, setting);
    }
}

void ApplyVirtualTreeSettings(QObject *control)
{
    ApplyVirtualTreeSettings(control, [](QObject *) {});
}
