#pragma once
// Writing a configured job back: as a command line that repeats its options
// (shown to the user and saved as a script by the wizard's finish page) and
// as an HTML list of the options with captions and values. Both walk the key
// table of TConverterCommandKeys in order (ConvCmdKeys.h).
#include <QString>

struct TCommandRecord;

// Receives each key that Build writes.
class IConverterGenerator
{
public:
    virtual ~IConverterGenerator() = default;
    virtual void Add(const TCommandRecord *P, const QString &Key, const QString &Value) = 0;
};

// Joins the keys into one command line: key, a blank and the value when
// there is one, a blank.
class TConverterCommandLineGenerator : public IConverterGenerator
{
public:
    void Add(const TCommandRecord *P, const QString &Key, const QString &Value) override;
    const QString &Cmd() const { return FCmd; }

private:
    QString FCmd;
};

// Text that a POSIX shell reads back as one word: unchanged when it is made
// only of letters, digits and "_-.,/:=+@%" and does not begin with "-";
// otherwise between single quotes, each quote written as '\''.
QString ShellQuote(const QString &Text);

// A scheme's value pattern applied to a value without printf: the first
// "%s", "%d", "%u", "%x", "%g", "%e" or "%f" (with optional flags, width and
// precision) takes the value's text, "%%" gives "%", anything else stays.
QString ApplyValueFormat(const QString &Pattern, const QVariant &Value);
