#pragma once
// The macro language of every user-editable name pattern: literal text with
// macros between an open and a close character ("[mail]\[attach]",
// "[subject:150]"). The owner walks the macros, fills in the values it knows
// and asks for the expanded text.
#include "xDateFormat.h"
#include <QFlags>
#include <QString>
#include <memory>
#include <vector>

// The widest number a macro's format can ask for.
inline constexpr int MaxMacroWidth = 255;

struct TMacro
{
    QString Name;
    QString Format;
    QString Value;

    bool IsName(const QString &AName) const;
    // "[" name [":" format] "]", whatever the template's delimiters were.
    QString Source() const;
    // Decimal, left-padded with zeros to the width the format gives (at
    // most MaxMacroWidth); a negative value has its zeros after the sign,
    // as IntToStrZero.
    QString Get(int AValue) const;
    // A part of the text chosen by the format ("a-b", "N", "*c", "xy").
    QString Get(const QString &AValue) const;
    // Formatted by the format as a date-time pattern; without one the short
    // date (values with a day part) or "hhnnss".
    QString Get(TDateTime AValue) const;
};
using PMacro = TMacro *;

enum TTemplateOptionsType { toFileName = 0x1, toAllowFolders = 0x2 };
Q_DECLARE_FLAGS(TTemplateOptions, TTemplateOptionsType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTemplateOptions)

class TTemplate
{
public:
    // Delimiters: exactly three characters, open, close and divider ("[]:").
    TTemplate(const QString &Template, TTemplateOptions Options = {},
              const QString &Delimiters = QStringLiteral("[]:"));
    ~TTemplate();
    TTemplate(const TTemplate &) = delete;
    TTemplate &operator=(const TTemplate &) = delete;

    int Count() const { return static_cast<int>(FMacro.size()); }
    TMacro *GetMacro(int Index) const;
    TMacro *Macro(int Index) const { return GetMacro(Index); }
    void ClearValues();
    // The expanded text.
    QString Value() const;
    TTemplateOptions Options() const { return FOptions; }

    class const_iterator
    {
    public:
        explicit const_iterator(std::vector<std::unique_ptr<TMacro>>::const_iterator it) : FIt(it) {}
        TMacro &operator*() const { return **FIt; }
        const_iterator &operator++() { ++FIt; return *this; }
        bool operator!=(const const_iterator &o) const { return FIt != o.FIt; }
    private:
        std::vector<std::unique_ptr<TMacro>>::const_iterator FIt;
    };
    const_iterator begin() const { return const_iterator(FMacro.begin()); }
    const_iterator end() const { return const_iterator(FMacro.end()); }

    // The parsed pieces (for inspection): literal text, or open+name+close of a
    // macro with the macro attached.
    struct TPiece
    {
        QString Text;
        TMacro *Macro = nullptr;
    };
    const std::vector<TPiece> &Pieces() const { return FTemplate; }

private:
    void EndPiece(QString &piece, bool inside);

    std::vector<std::unique_ptr<TMacro>> FMacro;
    std::vector<TPiece> FTemplate;
    TTemplateOptions FOptions;
    QChar FOpen, FClose;
    QChar FormatDivider;
};

// Makes a relative path of sub-folder names safe to put under a destination
// folder: leading separators are dropped and "." or ".." segments become
// "_" or "__", so nothing climbs out of the destination.
QString ConfineRelativePath(const QString &Path);
