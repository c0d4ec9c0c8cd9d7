#pragma once
// Helpers of the option block tests: the saved form of an object as a flat
// map, and a round trip of job options through a settings file.
#include "XMLIni.h"
#include "cmProp.h"
#include "cmPropList.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <string>

// Records what a save writes: "Key\Sub\Name" -> text.
class TRecordingPropertyStore : public IPropertyStore
{
public:
    QString ReadValue(const QString &Name) override { return Values.value(Path(Name)); }
    void WriteValue(const QString &Name, const QString &Value) override { Values.insert(Path(Name), Value); }
    bool EnterKey(const QString &Name, bool) override
    {
        FKeys << Name;
        return true;
    }
    void LeaveKey() override
    {
        if (!FKeys.isEmpty())
            FKeys.removeLast();
    }
    QMap<QString, QString> Values;

private:
    QString Path(const QString &Name) const { return (FKeys + QStringList{Name}).join(u'\\'); }
    QStringList FKeys;
};

// Every saved value of a job options object or of a block, secrets included
// when asked.
inline QMap<QString, QString> SavedValues(const QObject &Obj, bool WithSecrets = true)
{
    TRecordingPropertyStore store;
    if (auto *options = dynamic_cast<const IOptionsPersist *>(&Obj))
        options->SaveProps(store, WithSecrets);
    else
        SaveNestedObject(Obj, store, WithSecrets);
    return store.Values;
}

// The names whose values differ between two saved forms, with both values
// ("name: a | b"), one per line; empty when they are the same.
inline std::string SavedDiff(const QMap<QString, QString> &A, const QMap<QString, QString> &B)
{
    QStringList lines;
    QStringList names = A.keys() + B.keys();
    names.removeDuplicates();
    for (const QString &name : names)
        if (A.value(name, QStringLiteral("(none)")) != B.value(name, QStringLiteral("(none)")))
            lines << name + QStringLiteral(": ") + A.value(name, QStringLiteral("(none)")) + QStringLiteral(" | ")
                         + B.value(name, QStringLiteral("(none)"));
    return lines.join(u'\n').toStdString();
}

// Saves Options into the settings file File under "Desktop\Properties" and
// loads them from there into Into; answers the file's text.
inline QByteArray RoundTripThroughSettings(const TCustomProperties &Options, TCustomProperties &Into, const QString &File)
{
    {
        TXMLIni ini(File);
        if (!ini.OpenKey(QStringLiteral("Desktop\\Properties"), true))
            return QByteArray();
        Options.SaveToIni(static_cast<IXMLIni &>(ini));
        if (!ini.Flush())
            return QByteArray();
    }
    TXMLIni ini(File);
    if (ini.OpenKey(QStringLiteral("Desktop\\Properties"), false))
        Into.LoadFromIni(static_cast<IXMLIni &>(ini));
    QFile file(File);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
