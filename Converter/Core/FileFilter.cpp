/*
 * Decides whether a path passes a filter. TFileFilter looks the extension up in a set built by
 * SetExt, then lets the custom event change the answer. TAdvancedFileFilter runs that test first
 * and goes on to the name, date and size conditions only while each one accepts. A condition with
 * nothing set accepts at once, so a file's date or size is asked for only when there is a bound on
 * it.
 */
#include "FileFilter.h"
#include "xFileUtil.h"
#include "xToken.h"
#include <cmath>

namespace {
// Shown bounds keep their exact byte count so that saving and loading them
// gives the same bound; whole units are shown with their unit letter.
QString SizeText(int64_t bytes)
{
    // Zero means no bound and shows as empty text, which ParseSizeText reads back as 0. Without
    // this test, 0 would divide evenly by the first unit and show as "0 GB".
    if (bytes == 0)
        return QString();
    struct Unit
    {
        int64_t size;
        const char *name;
    } units[] = {{int64_t(1) << 30, " GB"}, {int64_t(1) << 20, " MB"}, {int64_t(1) << 10, " KB"}};
    // The largest unit that divides evenly wins: 2097152 gives "2 MB", while 1536 is no multiple
    // of 1024 and stays "1536".
    for (const Unit &u : units)
        if (bytes % u.size == 0)
            return QString::number(bytes / u.size) + QLatin1String(u.name);
    return QString::number(bytes);
}
}

TFileFilter::TFileFilter(const QString &Ext)
{
    SetExt(Ext);
}

void TFileFilter::SetExt(const QString &Value)
{
    // The old set goes first because "" and "*" return early: an empty set is what makes
    // IsValidExt accept everything.
    FHash.Clear();
    FExt = Value;
    if (Value.isEmpty() || Value == u"*")
        return;
    FHash.LoadFileMask(Value);
}

bool TFileFilter::IsValidExt(const QString &Ext) const
{
    return FHash.Count() == 0 || FHash.Exists(Ext);
}

bool TFileFilter::IsValidFile(const QString &FileName) const
{
    const QString ext = GetFileExtLower(FileName);
    // The set's entries carry their dot, so it is put back here; a name without an extension is
    // looked up as empty text.
    bool accept = IsValidExt(ext.isEmpty() ? ext : u'.' + ext);
    // The event sees the verdict so far and may turn it either way.
    if (OnCustomFilter)
        OnCustomFilter(FileName, accept);
    return accept;
}

void TAdvancedFilterName::SetContains(const QString &Value)
{
    FContains = Value;
    FContainsLower = AsciiLower(Value);
}

void TAdvancedFilterName::SetNotContains(const QString &Value)
{
    FNotContains = Value;
    FNotContainsLower = AsciiLower(Value);
}

bool TAdvancedFilterName::Allow(const QString &FileName) const
{
    if (IsNull())
        return true;
    // Without a slash both searches give -1, so the whole text counts as the name.
    const qsizetype cut = qMax(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\'));
    const QString lower = AsciiLower(FileName.mid(cut + 1));
    if (!FContainsLower.isEmpty() && !lower.contains(FContainsLower))
        return false;
    if (!FNotContainsLower.isEmpty() && lower.contains(FNotContainsLower))
        return false;
    return true;
}

bool TAdvancedFilterName::IsNull() const
{
    return FContains.isEmpty() && FNotContains.isEmpty();
}

QString TAdvancedFilterSize::LessThan() const
{
    return SizeText(FLessThan);
}

QString TAdvancedFilterSize::MoreThan() const
{
    return SizeText(FMoreThan);
}

// "1,5 MB" gives the number 1.5 and the multiplier 1048576, so 1572864 bytes. Only the first
// separator is kept: "1,234,567" is read as 1.234567 and rounds to 1.
int64_t TAdvancedFilterSize::ParseSizeText(const QString &Text)
{
    double multiplier = 1;
    QString number;
    bool separator = false;
    for (QChar c : Text) {
        if (c >= u'0' && c <= u'9') {
            number += c;
        } else if (c == u',' || c == u'.') {
            if (!separator)
                number += u'.';
            separator = true;
        } else {
            const char16_t u = (c >= u'a' && c <= u'z') ? char16_t(c.unicode() - 32) : c.unicode();
            if (u == u'K')
                multiplier = 1024.0;
            else if (u == u'M')
                multiplier = 1048576.0;
            else if (u == u'G')
                multiplier = 1073741824.0;
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return 0;
    const double bytes = std::rint(value * multiplier); // ties to even
    // Casting a double beyond the int64_t range is undefined, so values from 9.2e18 up, just below
    // that limit, become the largest int64_t.
    if (!(bytes < 9.2e18))
        return INT64_MAX;
    return int64_t(bytes);
}

bool TAdvancedFilterSize::Allow(const QString &FileName) const
{
    if (IsNull())
        return true;
    // A file that cannot be found fails every bound instead of passing
    // "smaller than" as size -1.
    const int64_t size = GetFileSize64(FileName);
    if (size < 0)
        return false;
    return (FLessThan == 0 || size < FLessThan) && (FMoreThan == 0 || size > FMoreThan);
}

bool TAdvancedFilterSize::IsNull() const
{
    return FLessThan == 0 && FMoreThan == 0;
}

bool TAdvancedFilterDate::Allow(const QString &FileName) const
{
    if (IsNull())
        return true;
    // A file without a date (missing) fails every bound: date 0 would pass
    // "older than".
    const TDateTime d = GetFileDate(FileName);
    if (d == 0)
        return false;
    return (FNewerThan <= 0 || d > FNewerThan) && (FOlderThan <= 0 || d < FOlderThan);
}

bool TAdvancedFilterDate::IsNull() const
{
    return FOlderThan == 0 && FNewerThan == 0;
}

TAdvancedFilterConditions::TAdvancedFilterConditions()
    : FDate(std::make_unique<TAdvancedFilterDate>()),
      FSize(std::make_unique<TAdvancedFilterSize>()),
      FFileName(std::make_unique<TAdvancedFilterName>())
{
}

TAdvancedFilterConditions::~TAdvancedFilterConditions() = default;

TAdvancedFileFilter::TAdvancedFileFilter(const QString &Ext)
    : TFileFilter(Ext), FAdvanced(std::make_unique<TAdvancedFilterConditions>())
{
}

bool TAdvancedFileFilter::IsValidFile(const QString &FileName) const
{
    // The tests on the path's text come before those that need the file itself, so a refused name
    // costs no date or size lookup.
    return TFileFilter::IsValidFile(FileName) && FAdvanced->FileName()->Allow(FileName)
           && FAdvanced->Date()->Allow(FileName) && FAdvanced->Size()->Allow(FileName);
}
