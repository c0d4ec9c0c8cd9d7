// The source collection of the converter command keys: each source argument
// (file, folder, mask, ";"-list, URL, archive or list file) becomes entries
// of the job's file list.
#include "ConvCmdSources.h"
#include "FileNameBytes.h"

#include "FileList.h"
#include "XMLLog.h"
#include "cmProp.h"
#include "xCodePage.h"
#include "xFileUtil.h"
#include "xShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <map>

namespace {

// A mask item with more wildcards than this is refused: each "*" multiplies
// the work of a failed match.
constexpr int kMaxWildcards = 16;
// Lines read from one list file.
constexpr int kMaxListLines = 100000;

} // namespace

// ---------------------------------------------------------------------------
// Masks

QString TRegExFileFilter::MaskToPattern(const QString &Mask)
{
    // Each item between ";" or "," becomes one alternative: "eml;*.msg" gives
    // (^(.*\.eml)$)|(^(.*\.msg)$). A mask of separators alone yields no alternative, so the result
    // is the empty pattern that passes every name.
    const QString mask = Mask.trimmed();
    // This shortcut sees the whole mask only. As one item of a longer list, "*.*" goes through the
    // loop below and then demands a dot in the name.
    if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*"))
        return QString();
    QStringList alternatives;
    for (QString item : mask.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        // An item without a dot is read as an extension: "eml" becomes "*.eml".
        if (!item.contains(QLatin1Char('.')))
            item = QStringLiteral("*.") + item;
        QString pattern;
        int wildcards = 0;
        for (QChar c : item) {
            // These characters have a meaning in a regular expression but none in a mask, so they
            // are escaped to match themselves.
            if (QStringLiteral("$().[\\]^{|}+").contains(c)) {
                pattern += QLatin1Char('\\');
                pattern += c;
            } else if (c == QLatin1Char('*')) {
                // Runs of "*" match what one does.
                if (!pattern.endsWith(QLatin1String(".*")) || pattern.endsWith(QLatin1String("\\.*"))) {
                    pattern += QStringLiteral(".*");
                    ++wildcards;
                }
            } else if (c == QLatin1Char('?')) {
                pattern += QLatin1Char('.');
                ++wildcards;
            } else {
                pattern += c;
            }
        }
        // The limit holds for each item, not for the whole mask. A "?" counts like a "*", and a
        // run of "*" counts once.
        if (wildcards > kMaxWildcards)
            throw EFileNotFound(QStringLiteral("Too many wildcards in mask ") + item);
        // Every alternative carries its own anchors because "|" binds more loosely than "^" and
        // "$"; one outer pair would let the middle items match a part of a name.
        alternatives << QStringLiteral("(^(") + pattern + QStringLiteral(")$)");
    }
    return alternatives.join(QLatin1Char('|'));
}

TRegExFileFilter::TRegExFileFilter(const QString &Filter, const QString &Exclude)
{
    const QRegularExpression::PatternOptions options = QRegularExpression::CaseInsensitiveOption |
                                                       QRegularExpression::DotMatchesEverythingOption |
                                                       QRegularExpression::DontCaptureOption;
    const QString filter = MaskToPattern(Filter);
    // For an empty pattern the member stays default-constructed, and Matches recognises "no
    // filter" by that empty pattern.
    if (!filter.isEmpty())
        FFilter = QRegularExpression(filter, options);
    const QString exclude = MaskToPattern(Exclude);
    if (!exclude.isEmpty())
        FExclude = QRegularExpression(exclude, options);
}

// The exclusion has the last word: a name that both masks match is refused.
bool TRegExFileFilter::Matches(const QString &Name) const
{
    if (!FFilter.pattern().isEmpty() && !FFilter.match(Name).hasMatch())
        return false;
    return FExclude.pattern().isEmpty() || !FExclude.match(Name).hasMatch();
}

// ---------------------------------------------------------------------------
// Order

int NaturalCompare(const QString &A, const QString &B)
{
    qsizetype i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        // Two digit runs that meet are compared as whole numbers; a digit against a non-digit is
        // compared as a character further down.
        if (A[i].isDigit() && B[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < A.size() && A[ei].isDigit())
                ++ei;
            while (ej < B.size() && B[ej].isDigit())
                ++ej;
            // Leading zeros do not make a number larger.
            qsizetype si = i, sj = j;
            // The last digit is kept even if it is zero, so "000" is compared as "0" and not as an
            // empty run.
            while (si + 1 < ei && A[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && B[sj] == QLatin1Char('0'))
                ++sj;
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and nothing can overflow: "2" against "10" is decided by the lengths 1 and 2.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // The runs have equal length here, so character order is numeric order.
            const int c = QStringView(A).mid(si, ei - si).compare(QStringView(B).mid(sj, ej - sj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            // Equal numbers are skipped as a whole even when their lengths differ. "a007" and "a7"
            // therefore compare as equal, and the result can be 0 for different names.
            i = ei;
            j = ej;
            continue;
        }
        const QChar a = A[i].toLower(), b = B[j].toLower();
        if (a != b)
            return a < b ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the beginning of the other, and the shorter one comes first.
    if (i < A.size())
        return 1;
    if (j < B.size())
        return -1;
    return 0;
}

// The digits are joined across the whole string, extension included: "part2.mp3" gives 23, and
// "img2_05.eml" gives 205.
qint32 NameNumber(const QString &Name)
{
    qint64 value = 0;
    bool any = false;
    for (QChar c : Name) {
        if (!c.isDigit() || c.digitValue() < 0)
            continue;
        any = true;
        value = value * 10 + c.digitValue();
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit variable cannot overflow however long the name is.
        if (value > INT32_MAX)
            return 0;
    }
    return any ? qint32(value) : 0;
}

// The number is worked out once here, and only for the order that needs it, rather than in every
// comparison of the sort.
void TSortFileList::Add(const QString &Path, const QDateTime &Modified)
{
    const QString name = ExtractNameAnySlash(Path);
    FFiles.push_back(TInfo{Path, name, Modified, FCriteria == scNumbers ? NameNumber(name) : 0});
}

void TSortFileList::Sort()
{
    auto less = [this](const TInfo &a, const TInfo &b) {
        switch (FCriteria) {
        case scName:
            return QString::localeAwareCompare(a.Name.toLower(), b.Name.toLower()) < 0;
        case scDate:
            // Whole days: files changed less than a day apart are equal.
            return a.Modified.secsTo(b.Modified) / 86400 > 0;
        case scNumbers:
            // Files with the same number, among them all those with 0, count as equal and keep the
            // order in which they were added.
            return a.Number < b.Number;
        // Without a chosen order the files are still put into natural name order by the return
        // after the switch.
        case scUnsorted:
            break;
        }
        return NaturalCompare(a.Name, b.Name) < 0;
    };
    // The sort must be stable: files that compare as equal stay in the order of the folder
    // listing, which AddFolderFiles reads by name.
    std::stable_sort(FFiles.begin(), FFiles.end(), less);
}

QStringList TSortFileList::Files() const
{
    QStringList out;
    for (const TInfo &f : FFiles)
        out << f.Path;
    return out;
}

// ---------------------------------------------------------------------------
// Collection

// The files found per folder, in the order the folders were first searched.
class TFolderMap
{
public:
    explicit TFolderMap(TSortCriteria Criteria) : FCriteria(Criteria) {}
    // Answers the list of a folder and creates it on first use. The lists are held by pointer, so
    // a returned reference stays valid when further folders make the vector grow.
    TSortFileList &Folder(const QString &Path)
    {
        auto it = FIndex.find(Path);
        if (it != FIndex.end())
            return *FLists[it->second];
        // The size before the push is the index the new list is about to get.
        FIndex.emplace(Path, FLists.size());
        FLists.push_back(std::make_unique<TSortFileList>(FCriteria));
        return *FLists.back();
    }
    std::vector<std::unique_ptr<TSortFileList>> FLists;
    // Canonical folders of the walk under way: a link back up is not
    // followed. Each item of a ";" list walks afresh, so two masks in one
    // folder both search it.
    QSet<QString> Seen;
    // Files listed already: a file that two masks match is listed once.
    QSet<QString> Added;
    int Files = 0;

private:
    // Maps the folder path, as it was given, to its position in FLists. The map itself is ordered
    // by path, so only the vector remembers which folder came first.
    std::map<QString, size_t> FIndex;
    TSortCriteria FCriteria;
};

TSortCriteria TConverterCommandKeys::SortCriteria() const
{
    const int line = FindLine(QStringLiteral("sort"));
    const TCommandRecord *rec = FindCommand(QStringLiteral("sort"));
    if (line < 0 || !rec || !rec->Format)
        return scUnsorted;
    // Everything after the first "=" is the value, further "=" signs included.
    const QString value = Params()[line].section(QLatin1Char('='), 1).trimmed();
    if (!rec->Format->CanConvert(value))
        return scUnsorted;
    const int v = rec->Format->Convert(value).toInt();
    // The range is checked before the cast, so a number outside the enumeration falls back to
    // scUnsorted.
    return v >= scUnsorted && v <= scNumbers ? TSortCriteria(v) : scUnsorted;
}

// Searches one folder and then, with Recurse, its subfolders. Found is shared by the whole walk
// and is only ever set, so one match at any depth is enough for the caller.
void TConverterCommandKeys::AddFolderFiles(const QString &Folder, const QString &Mask, int Depth, TFolderMap &Map,
                                           bool Recurse, TSortCriteria Criteria, bool &Found)
{
    Q_UNUSED(Criteria)
    const QString canonical = CanonicalFilePath(Folder);
    // A folder that cannot be resolved or was already visited in this walk is passed over
    // silently; Found stays as it was.
    if (canonical.isEmpty() || Map.Seen.contains(canonical))
        return;
    Map.Seen.insert(canonical);
    const TRegExFileFilter filter(Mask);
    // The list is requested before the subfolders are entered, so a folder's files come ahead of
    // those below it in the final order.
    TSortFileList &list = Map.Folder(Folder);
    const QFileInfoList entries =
        QDir(Folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
    QStringList subfolders;
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            if (Recurse)
                subfolders << IncludeTrailingSlash(Folder) + entry.fileName() + QLatin1Char('/');
            continue;
        }
        const QString name = entry.fileName();
        // Names starting with "~$" are left out even if the mask matches them, and they do not
        // count as found.
        if (name.startsWith(QLatin1String("~$")) || !filter.Matches(name))
            continue;
        // Set before the duplicate test: a second mask whose files are all listed already has
        // still found something and must not raise the "No files found" error.
        Found = true;
        const QString path = IncludeTrailingSlash(Folder) + name;
        if (!Map.Added.contains(path)) {
            Map.Added.insert(path);
            list.Add(path, entry.lastModified());
        }
    }
    // The starting folder has depth 0. With a limit of 64, folders at depth 64 are still searched,
    // but their subfolders are not.
    if (Depth >= MaxRecursionDepth)
        return;
    for (const QString &sub : subfolders)
        AddFolderFiles(sub, Mask, Depth + 1, Map, Recurse, Criteria, Found);
}

void TConverterCommandKeys::CreateFileList(const QString &Source)
{
    QString path = Source;
    // A shortcut stands for its target. If no target can be read, the shortcut's own path goes on
    // through the steps below.
    if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)) {
        const QString target = GetShellLinkTarget(path);
        if (!target.isEmpty())
            path = target;
    }
    if (!path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        path = ExpandPath(path);
    // The hook receives the path after shortcut and path expansion and replaces all the collection
    // below, archives and URLs included.
    if (OnCreateFileList) {
        OnCreateFileList(this, path);
        return;
    }
    TFileList &list = *List();
    // This must precede the plain-file test: an archive is a file too and would otherwise be
    // listed itself instead of its contents.
    if (IsArchive(path)) {
        UnpackArchive(path);
        return;
    }
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        list.Add(path);
        return;
    }
    const bool recurse = FindLine(QStringLiteral("-r")) >= 0 || FindLine(QStringLiteral("-Recurse")) >= 0 ||
                         FindLine(QStringLiteral("-r:on")) >= 0 || FindLine(QStringLiteral("-Recurse:on")) >= 0;
    const TSortCriteria criteria = SortCriteria();
    TFolderMap map(criteria);
    // An existing file is taken before the text is read as a list or mask, so a file name may
    // itself contain ";" or "*".
    if (IsFilePath(path)) {
        list.Add(path);
        return;
    }
    QStringList items;
    const QString folderPart = ExtractPathAnySlash(path);
    if (!folderPart.isEmpty() && IsFolderPath(folderPart))
        items << path;
    else
        for (const QString &item : path.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!item.trimmed().isEmpty())
                items << ExpandPath(item.trimmed());
    QString defaultMask;
    for (const QString &ext : GetDefaultExtensions().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        defaultMask += (defaultMask.isEmpty() ? QString() : QStringLiteral(";")) + QStringLiteral("*.") + ext.trimmed();
    if (defaultMask.isEmpty())
        defaultMask = QStringLiteral("*.*");
    for (const QString &item : items) {
        const QString name = ExtractNameAnySlash(item);
        const QString folder = ExtractPathAnySlash(item);
        bool found = false;
        map.Seen.clear();
        if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
            AddFolderFiles(folder, name, 0, map, recurse, criteria, found);
            if (!found)
                throw EFileNotFound(QStringLiteral("No files found in the folder\r\n") + item +
                                    QStringLiteral("\rmatching mask\r\n") + name);
            continue;
        }
        const QString asFolder = ExcludeTrailingSlash(item);
        if (IsFolderPath(asFolder)) {
            AddFolderFiles(IncludeTrailingSlash(asFolder), defaultMask, 0, map, recurse, criteria, found);
            if (!found)
                throw EFileNotFound(QStringLiteral("No files found in the folder\r\n") + item);
            continue;
        }
        if (IsFilePath(item)) {
            // Goes straight into the job's list, while files found in folders wait in the map
            // until the loop ends. Files named singly therefore precede them.
            list.Add(item);
            continue;
        }
        // The last part names neither a file nor a folder, so it is tried as a mask: "/in/eml"
        // collects the "*.eml" files of "/in".
        if (!folder.isEmpty() && IsFolderPath(folder))
            AddFolderFiles(folder, name, 0, map, recurse, criteria, found);
        if (found || IgnoreInvalidSource)
            continue;
        // With an open log the missing source is recorded and the remaining items go on; without
        // one the exception ends the collection.
        TXMLLog *log = Properties()->XMLLog();
        if (log && log->IsOpen()) {
            log->AddSource(item, QString(), lcrCancel);
            log->AddInfo(QStringLiteral("error"))->SetValue(QStringLiteral("No files found matching mask"));
            continue;
        }
        throw EFileNotFound(QStringLiteral("No files found matching mask\r\n") + item);
    }
    // Each folder is sorted by itself, so files of different folders are never mixed.
    for (const auto &folderList : map.FLists) {
        folderList->Sort();
        for (const QString &file : folderList->Files())
            list.Add(file);
    }
}

void TConverterCommandKeys::ReadListFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileNotFound(QStringLiteral("File not found: ") + FileName);
    QByteArray bytes = file.readAll();
    QString text;
    // A byte-order mark names the encoding (UTF-8, UTF-16 or UTF-32, either
    // byte order); the decoder drops the mark.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        text = decoder.decode(bytes);
    } else {
        // Stateless makes a sequence cut off at the end of the data count as an error, instead of
        // being held back for a next call. The fallback below relies on that error.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = AnsiToString(bytes);
    }
    int lines = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return left by "\r\n" line ends.
        line = line.trimmed();
        // A name with blanks is often written in double quotes.
        while (line.startsWith(QLatin1Char('"')))
            line.remove(0, 1);
        while (line.endsWith(QLatin1Char('"')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (++lines > kMaxListLines)
            throw EFileNotFound(QStringLiteral("Too many lines in the file list ") + FileName);
        // A line is a full source argument, so it may be a folder, mask, URL or archive. An
        // exception from it ends the reading of the list.
        CreateFileList(line);
    }
}

namespace {

// A ZIP file with exactly one entry, whatever its name says.
bool IsSingleEntryZip(const QString &FileName)
{
    if (FileName.isEmpty() || FileName.endsWith(QLatin1Char('\\')) || FileName.endsWith(QLatin1Char('/')) ||
        FileName.endsWith(QLatin1Char(':')))
        return false;
    QFile f(FileName);
    // 26 bytes are the least that can hold both things read below: the 4-byte signature at the
    // start and the 22-byte end record.
    if (!IsFilePath(FileName) || !f.open(QIODevice::ReadOnly) || f.size() < 26)
        return false;
    if (f.read(4) != QByteArray("PK\x03\x04", 4))
        return false;
    // The end record is expected exactly 22 bytes before the end of the file, so a ZIP file with a
    // trailing comment is not recognised here.
    if (!f.seek(f.size() - 22))
        return false;
    const QByteArray end = f.read(22);
    if (end.size() != 22 || !end.startsWith(QByteArray("PK\x05\x06", 4)))
        return false;
    // The total number of entries, low byte first: bytes 01 00 mean 1, bytes 00 01 mean 256.
    const int entries = uchar(end[10]) | (uchar(end[11]) << 8);
    return entries == 1;
}

} // namespace

bool TConverterCommandKeys::IsArchive(const QString &FileName) const
{
    if (!IsFilePath(FileName))
        return false;
    // A listed extension decides without a look at the contents; only other names are opened and
    // checked.
    for (const char *ext : {"zip", "gz", "tgz", "tar", "7z", "rar", "bz2", "xz"})
        if (HasFileExt(FileName, QLatin1String(ext)))
            return true;
    return IsSingleEntryZip(FileName);
}

void TConverterCommandKeys::UnpackArchive(const QString &FileName)
{
    const QString defaults = GetDefaultExtensions();
    // An empty extension list lets every unpacked file into the job; otherwise files with other
    // extensions are deleted again. The limits are counted anew for each archive passed here, with
    // the tar files nested in it included.
    UnpackArchiveToList(*List(), FileName, defaults.isEmpty() ? QString() : defaults + QStringLiteral(";tar"),
                        ArchiveLimits);
}
