/*
 * Turns a converter command line into the settings of a job held in a TCustomProperties object.
 * The constructor fills the table of known keys; Start then takes the log keys, the option file
 * and the convert type out of the raw "name=value" lines, because later steps depend on them.
 * SetKeyValue sorts single keys: some act at once, others are stored in fields such as FListPath,
 * FDestination and FWaitValues. Commit turns the stored values into a file list, a base path, a
 * destination and a convert type, then applies the options that waited for that type.
 * FConvertTypeInit and FLogDone carry between these stages what is already settled.
 */
#include "ConvCmdKeys.h"
#include "FileNameBytes.h"

#include "FileList.h"
#include "GTLanguageList.h"
#include "TemplateEngine.h"
#include "cmProp.h"
#include "dmProject.h"
#include "xCodePage.h"
#include "xFileUtil.h"
#include "xGetText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

// Hook for the about key. SetKeyValue checks that it is set before calling it, and swallows the
// key either way.
std::function<void()> ShowAboutProc;

namespace {

// The same constants name a category when its index is set and when a key is added to it, so the
// two spellings cannot drift apart.
const QString kSourceFiles = QStringLiteral("Source files");
const QString kDestination = QStringLiteral("Destination");
const QString kLogging = QStringLiteral("Logging");
const QString kGeneral = QStringLiteral("General");

bool Is(const QString &A, const char *B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<TPropertyFormat> Values(std::initializer_list<TPropertyRecord> Records)
{
    auto format = std::make_unique<TPropertyFormat>();
    for (const TPropertyRecord &r : Records)
        format->Add(r.Value, r.LongName, r.ShortName, r.Description);
    return format;
}

// Uses the language code as the value and as both names, with a readable description. The
// description comes from the language list, or from QLocale when the list has no name for the
// code.
std::unique_ptr<TPropertyFormat> LanguageValues()
{
    auto format = std::make_unique<TPropertyFormat>();
    const TGTLanguageList &list = GetLanguageList();
    for (const QString &code : list.Codes()) {
        QString name = list.getName(code);
        if (name.isEmpty()) {
            const QLocale locale(code);
            // QLocale falls back to the C locale for a code it does not know; the code itself is
            // then shown instead of "C". A nameless "de" becomes "German".
            name = locale.language() == QLocale::C ? code : QLocale::languageToString(locale.language());
        }
        format->Add(code, code, code, name);
    }
    return format;
}

// An option file's text: UTF-8 or UTF-16 after a byte-order mark, UTF-8 when
// it is valid UTF-8, else the legacy 8-bit code page.
QString DecodeOptionFile(const QByteArray &Bytes)
{
    // The three mark bytes are cut off here so that they do not end up in front of the first
    // option name.
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    // Both byte orders go to one decoder, which reads the mark to choose the order and drops it
    // from the text.
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16);
        return decoder.decode(Bytes);
    }
    // Stateless makes a multi-byte sequence cut off at the end of the data count as an error.
    // Otherwise the decoder would hold it back as unfinished input, and the fallback to the 8-bit
    // code page would not be taken.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is lazy in Qt: it happens on conversion to QString. With "auto" here, hasError
    // would be asked before anything had been decoded.
    const QString text = utf8.decode(Bytes);
    if (!utf8.hasError())
        return text;
    return AnsiToString(Bytes);
}

} // namespace

// The base class is initialised first, so it gets the raw pointer before Options is moved into
// FOwnProperties. The base holds a plain pointer; FOwnProperties is what keeps the object alive.
TConverterCommandKeys::TConverterCommandKeys(std::unique_ptr<TCustomProperties> Options)
    : TCommandKeys(Options.get()), FOwnProperties(std::move(Options))
{
    Category(kSourceFiles)->SetIndex(100);
    Category(kDestination)->SetIndex(200);
    Category(kLogging)->SetIndex(300);
    Category(kGeneral)->SetIndex(500);
    Add(QStringLiteral("OptionFile"), QStringLiteral("optionfile"),
        QStringLiteral("text file with options to use, \"opt=value\", one line - one option definition"), kSourceFiles);
    Add(QStringLiteral("ForceInternal"), QStringLiteral("-ForceInternal"), QStringLiteral("Force Internal"))->Visible = false;
    Add(QStringLiteral("Debug"), QStringLiteral("-Debug"), QStringLiteral("Debug"))->Visible = false;
    Add(QStringLiteral("-About"), QStringLiteral("-About"), QStringLiteral("Show About Dialog"), kGeneral);
    Add(QStringLiteral("lang"), QStringLiteral("lang"), QStringLiteral("Used language"), kGeneral, LanguageValues());
    // Help texts may carry markup, so the placeholder's brackets are written
    // as character references to be seen rather than taken for a tag.
    Add(QStringLiteral("LogFileName"), QStringLiteral("log"),
        QStringLiteral("&lt;Log file name&gt; Don`t show errors. Write them to the log file"), kLogging);
    Add(QStringLiteral("LogVerbosity"), QStringLiteral("verbosity"), QStringLiteral("Log file verbosity"), kLogging,
        Values({{0, QStringLiteral("error"), QStringLiteral("error"), QStringLiteral("Write to log file only errors (default)")},
                {1, QStringLiteral("detail"), QStringLiteral("detail"), QStringLiteral("Write detailed log file")}}));
    Add(QStringLiteral("LogMode"), QStringLiteral("logmode"), QStringLiteral("Log file mode"), kLogging,
        Values({{0, QStringLiteral("o"), QStringLiteral("overwrite"), QStringLiteral("Overwrite (default)")},
                {1, QStringLiteral("a"), QStringLiteral("append"), QStringLiteral("Append")}}));
    Add(QStringLiteral("XMLLogFileName"), QStringLiteral("xmllog"), QStringLiteral("XML format log file name"), kLogging);
    Add(QStringLiteral("List"), QStringLiteral("list"),
        QStringLiteral("File with files mask to convert. Simple text file, each file on new line"), kSourceFiles);
    Add(QStringLiteral("-r"), QStringLiteral("-Recurse"), QStringLiteral("Include subfolders"), kSourceFiles);
    Add(QStringLiteral("-recurse"), QStringLiteral("-r"), QStringLiteral("Include subfolders"), kSourceFiles)->Visible = false;
    Add(QStringLiteral("ProcessedFiles.DeleteOriginals"), QStringLiteral("-do"), QStringLiteral("Delete originals"), kSourceFiles);
    Add(QStringLiteral("ProcessedFiles.SuccessFolder"), QStringLiteral("msuccess"),
        QStringLiteral("Move succesfully processed files to this folder"), kSourceFiles);
    Add(QStringLiteral("ProcessedFiles.ErrorFolder"), QStringLiteral("merror"),
        QStringLiteral("Move problem files to this folder"), kSourceFiles);
    Add(QStringLiteral("KeepFolderStructure"), QStringLiteral("-kfs"), QStringLiteral("Keep folder structure"), kDestination);
    // The level is a number, so the key takes a value.
    Add(QStringLiteral("KeepFolderLevel"), QStringLiteral("kfl"), QStringLiteral("Keep folder level"), kDestination);
    Add(QStringLiteral("ForceOverwrite"), QStringLiteral("-fo"), QStringLiteral("Force overwrite existed files"), kDestination);
    Add(QStringLiteral("ForceRename"), QStringLiteral("-rename"), QStringLiteral("Force rename existed files"), kDestination);
    Add(QStringLiteral("LimitCount"), QStringLiteral("limit"), QStringLiteral("Limit converted files to count"), kSourceFiles);
    Add(QStringLiteral("CombineFiles"), QStringLiteral("-combine"),
        QStringLiteral("Combine all files into one document (pdf, tiff)"), kDestination);
    Add(QStringLiteral("CopyDateStamps"), QStringLiteral("-ds"),
        QStringLiteral("Copy original date stamps to converted documents"), kDestination);
    Add(QStringLiteral("PackFileName"), QStringLiteral("pack"), QStringLiteral("Pack files to zip archive after convert"),
        kDestination)->Visible = false;
    Add(QStringLiteral("Sort"), QStringLiteral("sort"), QStringLiteral("Sort source file list"), kSourceFiles,
        Values({{int(scUnsorted), QStringLiteral("u"), QStringLiteral("unsorted"), QStringLiteral("Unsorted, natural order (default)")},
                {int(scName), QStringLiteral("n"), QStringLiteral("name"), QStringLiteral("Sort by file name")},
                {int(scDate), QStringLiteral("d"), QStringLiteral("date"), QStringLiteral("Sort by file modification date")},
                {int(scNumbers), QStringLiteral("s"), QStringLiteral("numbers"), QStringLiteral("Sort by numbers in file name")}}));
    Add(QStringLiteral("Ext"), QStringLiteral("ext"), QStringLiteral("Use custom extension for output files"), kDestination);
}

TConverterCommandKeys::~TConverterCommandKeys() = default;

// Derived from the base's owner rather than from FOwnProperties, so it works for owned and
// borrowed jobs alike. The result is null when there is no owner or it is of another type.
TCustomProperties *TConverterCommandKeys::Properties() const
{
    return qobject_cast<TCustomProperties *>(Owner());
}

// Takes ownership and deletes a previously owned job, so pointers got earlier from Properties() or
// List() no longer hold. SetOwner has to follow the assignment directly, since the base still
// refers to the old object until then.
void TConverterCommandKeys::SetProperties(std::unique_ptr<TCustomProperties> Options)
{
    FOwnProperties = std::move(Options);
    SetOwner(FOwnProperties.get());
}

// The caller keeps ownership and must keep Options alive for as long as it is set here. A job
// owned before is deleted.
void TConverterCommandKeys::BorrowProperties(TCustomProperties *Options)
{
    FOwnProperties.reset();
    SetOwner(Options);
}

// Detaches the job before handing it over, so Properties() is null afterwards and Start,
// SetKeyValue and Commit return without doing anything. For a borrowed job the result is null, yet
// the job is detached all the same.
std::unique_ptr<TCustomProperties> TConverterCommandKeys::TakeProperties()
{
    SetOwner(nullptr);
    return std::move(FOwnProperties);
}

void TConverterCommandKeys::SetDefaults(std::unique_ptr<TCustomProperties> Defaults)
{
    FDefaults = std::move(Defaults);
}

TFileList *TConverterCommandKeys::List() const
{
    return Properties() ? Properties()->List() : nullptr;
}

// Replaces <date> and <time>, each with an optional format after a colon. At 14:07:09 a plain
// <time> becomes "140709". Text without "<" is returned untouched.
QString TConverterCommandKeys::ProcessDestinationMacro(const QString &Text) const
{
    if (!Text.contains(QLatin1Char('<')))
        return Text;
    TTemplate tpl(Text, {}, QStringLiteral("<>:"));
    // The time is read once, so that several macros in one destination agree even if the clock
    // moves on meanwhile. Clock, when set, replaces the system time and makes the result
    // repeatable.
    const TDateTime now = DateTimeFromQDateTime(Clock ? Clock() : QDateTime::currentDateTime());
    for (TMacro &m : tpl) {
        QString value;
        if (m.IsName(QStringLiteral("date")))
            value = FormatDateTime(m.Format.isEmpty() ? QStringLiteral("yyyymmdd") : m.Format, now);
        else if (m.IsName(QStringLiteral("time")))
            value = FormatDateTime(m.Format.isEmpty() ? QStringLiteral("hhnnss") : m.Format, now);
        // A format given by the user may bring in characters that a file name cannot hold, such as
        // a slash, so the finished value is cleaned, not the whole path.
        m.Value = MakeValidFileName(value, mvfLimitLength);
    }
    return tpl.Value();
}

bool TConverterCommandKeys::ProcessCommandLine(const QString &Cmd)
{
    return TCommandKeys::ProcessCommandLine(Cmd);
}

bool TConverterCommandKeys::ProcessArguments(const QStringList &Args)
{
    return TCommandKeys::ProcessArguments(Args);
}

// SetKeyValue handles these two by name, and the constructor adds no record for them, so the
// parser has to be told of them separately.
void TConverterCommandKeys::AddParserKeys(QStringList &Keys)
{
    Keys << QStringLiteral("-nogui") << QStringLiteral("wizard");
}

// A single name, or a first segment that matches no block, goes to the base class. When a block
// and a property of the owner share a name, the block wins.
QObject *TConverterCommandKeys::GetPathObject(const QString &Path) const
{
    const QStringList segments = Path.split(QLatin1Char('.'));
    if (segments.size() > 1 && Properties()) {
        // A named option block of the job ("PDF.Title") before the owner's
        // own object properties.
        if (QObject *block = Properties()->FindProperty(segments.first()))
            return WalkPath(block, segments.mid(1));
    }
    return TCommandKeys::GetPathObject(Path);
}

// Answers false for four listed switches and for names that already carry the ":off" suffix; the
// rest is left to the base class.
bool TConverterCommandKeys::IsHelpCanOff(const TCommandRecord *Cmd) const
{
    for (const char *name : {"-do", "-fo", "-r", "-kfs"})
        if (Is(Cmd->ShortName, name))
            return false;
    if (Cmd->ShortName.endsWith(QLatin1String(":off"), Qt::CaseInsensitive))
        return false;
    return TCommandKeys::IsHelpCanOff(Cmd);
}

// Prepares the object for another command line. Of the job itself this method empties just the
// file list; options applied earlier are not reset here, nor are Clock, NoDestination,
// AcceptRelativePaths and the defaults.
void TConverterCommandKeys::Clear()
{
    TCommandKeys::Clear();
    if (List())
        List()->Clear();
    FListPath.clear();
    FListByFile = false;
    FDestination.clear();
    InvalidFile.clear();
    FPrefferedBasePath.clear();
    FSourceIsFolder = false;
    FConvertTypeInit = false;
    FShowWizard = false;
    FCustomExt.clear();
    FWaitValues.clear();
    FLogDone = false;
}

// Finds the first raw line whose part before "=" equals Name, ignoring case, or returns -1. "log"
// finds "Log=/tmp/a.log". The index is valid until lines are removed from the list.
int TConverterCommandKeys::FindLine(const QString &Name) const
{
    for (int i = 0; i < Params().size(); ++i)
        if (Params()[i].section(QLatin1Char('='), 0, 0).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Names the base version explicitly. A virtual call would come back to SetKeyValue of this class,
// which itself calls ApplyLine, and would never end.
void TConverterCommandKeys::ApplyLine(const QString &Name, const QString &Value)
{
    TCommandKeys::SetKeyValue(Name, Value);
}

// Makes a relative path absolute against the current folder, so a later change of that folder does
// not affect it. Empty paths, absolute paths and web addresses come back as they are, as does
// everything when AcceptRelativePaths is set.
QString TConverterCommandKeys::ExpandPath(const QString &Path) const
{
    if (AcceptRelativePaths || Path.isEmpty() || QFileInfo(Path).isAbsolute())
        return Path;
    for (const char *scheme : {"http:", "https:", "ftp:"})
        if (Path.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return Path;
    QString full = QDir::current().absoluteFilePath(Path);
    // The closing slash marks a folder, possibly one that does not exist yet, so it must survive:
    // "out/" in /home/work gives "/home/work/out/".
    if (Path.endsWith(QLatin1Char('/')) && !full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    return full;
}

// Takes the log settings ahead of the other keys. Needs Properties() to be set, which Start
// checks. The mode goes in before the file name, the same order as in SetKeyValue.
void TConverterCommandKeys::ApplyLogKeys()
{
    const int log = FindLine(QStringLiteral("log"));
    if (log >= 0) {
        // Takes everything after the first "=", so a name that contains "=" stays whole:
        // "log=/tmp/a=b.log" gives "/tmp/a=b.log".
        const QString name = Params()[log].section(QLatin1Char('='), 1);
        if (!QFileInfo(name).isAbsolute())
            throw ELogFileError(QStringLiteral("Log file name must be fully qualified (with full path name)"));
        const int mode = FindLine(QStringLiteral("logmode"));
        if (mode >= 0)
            ApplyLine(QStringLiteral("logmode"), Params()[mode].section(QLatin1Char('='), 1));
        Properties()->SetLogFileName(name);
        const int verbosity = FindLine(QStringLiteral("verbosity"));
        if (verbosity >= 0)
            ApplyLine(QStringLiteral("verbosity"), Params()[verbosity].section(QLatin1Char('='), 1));
    }
    // True as well when the job already had a log file name without a "log" key. SetKeyValue then
    // skips the key, so the log is not set up twice.
    FLogDone = !Properties()->LogFileName().isEmpty();
}

// Adds the file's lines to the raw parameters, where they are treated like typed ones. Blank lines
// and lines starting with ";" are skipped.
void TConverterCommandKeys::ReadOptionFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileNotFound(QStringLiteral("Cannot open option file ") + FileName);
    // An option file is a short text; a huge one is no option file.
    constexpr qint64 kMaxOptionFile = 1 << 20;
    // The limit is 1,048,576 bytes, checked before reading; a file of exactly that size is
    // accepted.
    if (file.size() > kMaxOptionFile)
        throw EFileNotFound(QStringLiteral("Option file too large: ") + FileName);
    const QString text = DecodeOptionFile(file.readAll());
    QStringList &params = ParamsRef();
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Splitting at "\n" leaves the "\r" of Windows line ends, which would otherwise become
        // part of the value.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('-'))) {
            // A switch has no value; the "=" is added so that the line has the same "name=value"
            // form as the others.
            if (FindLine(line) < 0)
                params.append(line + QLatin1Char('='));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            params.append(line + QLatin1Char('='));
            continue;
        }
        const QString name = line.left(eq);
        // FindLine also sees lines added from this file, so of "sort=n" followed by "sort=d" the
        // first stays. For "ext=" the "=" is at 3 and the size is 4, so the line is dropped.
        if (FindLine(name) >= 0 || eq + 1 >= line.size())
            continue; // the command line wins; an empty value adds nothing
        params.append(line);
    }
}

// Works on the raw lines, before single keys are interpreted. The command line's log keys come
// first, so logging is set up before the option file is opened, which may throw.
void TConverterCommandKeys::Start()
{
    if (!Properties())
        return;
    ApplyLogKeys();
    const int option = FindLine(QStringLiteral("optionfile"));
    if (option >= 0) {
        const QString name = Params()[option].section(QLatin1Char('='), 1);
        ReadOptionFile(ExpandPath(name));
        // The index still fits because ReadOptionFile only appends. Removing the line after
        // reading also means that an "optionfile=" line inside the file counts as a duplicate and
        // is not followed.
        ParamsRef().removeAt(option);
    }
    // The option file may have supplied the log keys that the command line lacked.
    if (!FLogDone)
        ApplyLogKeys();
    // With the convert type known this early, SetKeyValue can apply format options directly
    // instead of queuing them.
    const int c = FindLine(QStringLiteral("c"));
    if (c >= 0) {
        ApplyLine(QStringLiteral("c"), Params()[c].section(QLatin1Char('='), 1));
        FConvertTypeInit = true;
    }
}

void TConverterCommandKeys::SetSource(const QString &Value)
{
    FListPath.append(ExpandPath(Value));
}

void TConverterCommandKeys::SetDestinationParam(const QString &Value)
{
    // A job has one destination, so a second one is an error rather than a replacement.
    if (!FDestination.isEmpty())
        throw EInvalidParam(QStringLiteral("Odd destination ") + Value);
    // Macros are expanded here only: a source or a value with "<" in it
    // stays as typed.
    FDestination = ExpandPath(ProcessDestinationMacro(Value));
}

// The state is part of the name, as in "-fo:off", so Value is dropped and an empty one passed on.
void TConverterCommandKeys::SetFileMode(const QString &Name, const QString &Value)
{
    Q_UNUSED(Value)
    ApplyLine(Name, QString());
}

// Handles one key; the order of the tests matters. Names such as "%1" are positional parameters.
// With UnknowParams at 3 and no list key, %1 and %2 are sources, %3 is the destination, and %4
// must be an existing file, which becomes a further source.
void TConverterCommandKeys::SetKeyValue(const QString &Name, const QString &Value)
{
    TCustomProperties *props = Properties();
    if (Name.isEmpty() || !props)
        return;
    // Strips dashes and slashes at both ends, so "--about" and "/about" both match. The result
    // serves this test alone; later tests need the dashes in Name.
    auto bare = [](QString s) {
        while (!s.isEmpty() && (s.front() == u'-' || s.front() == u'/' || s.front() == u'\\'))
            s.remove(0, 1);
        while (!s.isEmpty() && (s.back() == u'-' || s.back() == u'/' || s.back() == u'\\'))
            s.chop(1);
        return s;
    };
    // Only the key asks for the About box; a value "about" is a value.
    if (Is(bare(Name), "about")) {
        if (ShowAboutProc)
            ShowAboutProc();
        return;
    }
    // Looks through all raw lines, so a list key counts even when it stands after the positional
    // parameters.
    const bool hasList = FindLine(QStringLiteral("list")) >= 0 || FindLine(QStringLiteral("l")) >= 0;
    if (Name.startsWith(QLatin1Char('%'))) {
        bool ok = false;
        const int n = Name.mid(1).toInt(&ok);
        if (!ok)
            throw EInvalidCommandKey(QStringLiteral("Invalid command key name ") + Name);
        // A lone parameter without a list is the source. The base path stays unset, and Commit
        // derives it from the files.
        if (n == 1 && UnknowParams == 1 && !hasList) {
            SetSource(Value);
            return;
        }
        if (n == UnknowParams || (n == 1 && UnknowParams <= 0)) {
            SetDestinationParam(Value);
            return;
        }
        if (n > UnknowParams) {
            // After the first key only existing files may stand.
            if (!IsFilePath(Value))
                throw EInvalidParam(QStringLiteral("Unknown param \"") + Value + QLatin1Char('"'));
            SetSource(Value);
            return;
        }
        // The list already names the sources, so a positional parameter can only be the
        // destination. Without a known convert type, its extension suggests one.
        if (hasList) {
            SetDestinationParam(Value);
            if (!FConvertTypeInit)
                props->SetConvertTypeStr(GetFileExtLower(Value));
            return;
        }
        // Each source that gets here overwrites the preferred base path, so the last one decides:
        // a folder gives itself, a file its folder, and a web address clears it.
        const QString full = ExpandPath(Value);
        SetSource(Value);
        if (IsFolderPath(full)) {
            FPrefferedBasePath = IncludeTrailingSlash(full);
            FSourceIsFolder = true;
        } else if (!full.contains(QLatin1String("://"))) {
            FPrefferedBasePath = ExtractPathAnySlash(full);
            FSourceIsFolder = false;
        } else {
            FPrefferedBasePath.clear();
            FSourceIsFolder = false;
        }
        return;
    }
    if (Is(Name, "list") || Is(Name, "l")) {
        // Replaces sources gathered so far; Commit reads the first entry as the list file.
        FListPath = QStringList{ExpandPath(Value)};
        FListByFile = true;
        return;
    }
    if (Is(Name, "-recurse") || Is(Name, "-r") || Is(Name, "sort") || Is(Name, "-r:off") || Is(Name, "-r:on") ||
        Is(Name, "-recurse:off") || Is(Name, "-recurse:on"))
        return; // read by the source collection
    if (Is(Name, "wizard")) {
        FShowWizard = true;
        // The saved options are loaded before the convert type is set, so that the type from the
        // command line wins over the saved one.
        if (CurrentProjectData && CurrentProjectData->DesktopIni()) {
            IXMLIni &ini = *CurrentProjectData->DesktopIni();
            if (ini.OpenKey(QStringLiteral("Desktop\\Properties"), false))
                props->LoadFromIni(ini);
        }
        props->SetConvertTypeCmd(Value.toUtf8());
        FConvertTypeInit = true;
        return;
    }
    if (Is(Name, "-nogui")) {
        props->SetNoGUI(true);
        return;
    }
    if (Is(Name, "ext")) {
        FCustomExt = Value;
        return;
    }
    if (Is(Name, "log")) {
        // Start normally has the log set up by now. If not, the mode is applied first, which is
        // also why a "logmode" key on its own does nothing below.
        if (!FLogDone) {
            const int mode = FindLine(QStringLiteral("logmode"));
            if (mode >= 0)
                ApplyLine(QStringLiteral("logmode"), Params()[mode].section(QLatin1Char('='), 1));
            ApplyLine(Name, Value);
        }
        return;
    }
    if (Is(Name, "logmode"))
        return;
    if (Is(Name, "lang")) {
        // Takes effect at once and for the whole program, not just for this job.
        TGetText::Instance().UseLanguage(Value);
        return;
    }
    if (Is(Name, "c") || Is(Name, "ConvertType")) {
        FConvertTypeInit = true;
        return;
    }
    // The overwrite switches set the one file-mode property they describe.
    if (Is(Name, "-fo") || Is(Name, "-fo:on") || Is(Name, "-fo:off") || Is(Name, "-rename") ||
        Is(Name, "-rename:on") || Is(Name, "-rename:off")) {
        SetFileMode(Name, Value);
        return;
    }
    // Once the type is settled nothing needs to wait, so the remaining keys go straight to the
    // base class.
    if (FConvertTypeInit) {
        ApplyLine(Name, Value);
        return;
    }
    const TCommandRecord *rec = FindCommand(Name);
    if (!rec) {
        // A suffixed switch is looked up without its suffix: "-combine:off" finds "-combine". The
        // queue still gets the full Name, so the state is not lost.
        QString base = Name;
        if (base.endsWith(QLatin1String(":off"), Qt::CaseInsensitive))
            base.chop(4);
        else if (base.endsWith(QLatin1String(":on"), Qt::CaseInsensitive))
            base.chop(3);
        rec = FindCommand(base);
    }
    // Options of a format wait until the convert type says which format.
    if (rec && (rec->LongName.startsWith(QLatin1String("format."), Qt::CaseInsensitive) ||
                Is(rec->LongName, "combinefiles"))) {
        FWaitValues.append(Name + QLatin1Char('=') + Value);
        return;
    }
    ApplyLine(Name, Value);
}

// Completes the job from the stored values. The order counts: the file list comes before the base
// path, and the convert type before the options that waited for it.
void TConverterCommandKeys::Commit()
{
    TCustomProperties *props = Properties();
    if (!props)
        return;
    TFileList &list = *props->List();
    if (FListByFile) {
        if (FListPath.isEmpty())
            throw EFileNotFound(QStringLiteral("The file list not defined"));
        ReadListFile(FListPath.first());
    } else {
        for (const QString &source : FListPath)
            CreateFileList(source);
    }
    // In this mode the last positional parameter was stored as a destination but is really one
    // more source, so it joins the list.
    if (NoDestination && !FDestination.isEmpty()) {
        CreateFileList(FDestination);
        FDestination.clear();
        props->SetDestination(QString());
    }
    if (!FPrefferedBasePath.isEmpty())
        list.SetBasePath(FPrefferedBasePath);
    else
        list.FindBasePath();
    // The extension is stored without its dot, so ".txt" and "txt" mean the same.
    if (!FCustomExt.isEmpty())
        props->DefaultExt = FCustomExt.startsWith(QLatin1Char('.')) ? FCustomExt.mid(1) : FCustomExt;
    if (!NoDestination && !FDestination.isEmpty()) {
        QString dest = FDestination;
        // A folder as source can give many output files, so the destination is marked as a folder.
        // Combined output is one file and keeps its name as typed.
        if (!FPrefferedBasePath.isEmpty() && FSourceIsFolder && !props->CombineFiles())
            dest = IncludeTrailingSlash(dest);
        QString type;
        props->CmdSetDestination(dest, type);
        // A type derived from the destination counts only when none was given explicitly.
        if (!type.isEmpty() && !FConvertTypeInit) {
            props->SetConvertTypeStr(type);
            FConvertTypeInit = true;
        }
    }
    // Last resort: neither a key nor the destination settled the type, so the job's default is
    // used.
    if (!FConvertTypeInit) {
        const QString type = props->GetDefaultConvertType();
        if (!type.isEmpty())
            props->SetConvertTypeStr(type);
        FConvertTypeInit = true;
    }
    // The queue is emptied before it is applied, so nothing stale stays in it if an option throws.
    const QStringList waiting = FWaitValues;
    FWaitValues.clear();
    for (const QString &line : waiting) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splits at the first "=", so a value may contain more of them. "-combine:off=" gives the
        // name "-combine:off" and an empty value.
        ApplyLine(line.left(eq), line.mid(eq + 1));
    }
    if (CurrentProjectData) {
        QString invalid;
        // An unsuitable file is reported through InvalidFile, not by an exception, and the commit
        // carries on.
        if (!CurrentProjectData->CanConvertFiles(list, invalid))
            InvalidFile = invalid;
    }
    if (!NoDestination && props->Destination().isEmpty() && !props->InitDestination()) {
        // Without files there is nothing to report by name, so this throws; the check also keeps
        // GetPath(0) from an empty list.
        if (list.Count() == 0)
            throw ECanNotConvert(QStringLiteral("Cannot convert files"));
        InvalidFile = list.GetPath(0);
    }
    // Runs last, when all options are in place, and also when InvalidFile has been set, so the
    // caller has to look at that field.
    props->CommitCmd();
}
