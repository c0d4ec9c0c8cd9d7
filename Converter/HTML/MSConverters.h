#pragma once
// Text converters: libraries that turn a foreign document (an HTML page)
// into RTF. The list of installed converters comes from the registry keys
// of the text-converter interface; this system cannot load those libraries
// (they are Windows libraries), so a converter it finds there fails with
// error 1 when used. The import list holds first a converter of our own,
// class "HTML" for "htm html", that runs LibreOffice headless (its own
// process, a fresh profile in a private temporary folder, a time limit);
// without LibreOffice it is not listed and a conversion answers error 4.
//
// Errors are EMSConverterException with the interface's codes:
//   1 the converter library cannot be loaded
//   2 the library lacks its start entry, or the conversion entry
//   3 the converter refused to start
//   4 no installed converter for the file
//   5 another conversion is running in the process
//   other: the converter's own result (LibreOffice: -1 the file cannot be
//   read, -5 the file cannot be converted, -13 cancelled or out of time).
#include "Exceptions.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;
class TMSConverter;
class TMSConverterList;

class EMSConverterException : public Exception
{
public:
    // Message: Text (the converter's own words) when given, else
    // "Converter error " and the code.
    EMSConverterException(int Code, const QString &Text = QString());
    int Code() const { return FCode; }

private:
    int FCode;
};

// Progress of a conversion: the converter and the percent done.
using TConvertingEvent = std::function<void(TMSConverter *Sender, int Percent)>;

// The calls a loaded converter library answers.
class IMSConverterLibrary
{
public:
    virtual ~IMSConverterLibrary() = default;
    // "InitConverter32": false when the library has none.
    virtual bool HasInit() const = 0;
    // Starts the converter; false when it refuses.
    virtual bool Init() = 0;
    // "ForeignToRtf32": false when the library has none.
    virtual bool HasForeignToRtf() const = 0;
    // "IsFormatCorrect32": none when the library has no format test.
    virtual std::optional<bool> IsFormatCorrect(const QString &FileName) = 0;
    // Converts FileName, handing the RTF out in pieces with the percent
    // done; 0 on success, else the converter's error code.
    virtual int ForeignToRtf(const QString &FileName,
                             const std::function<void(const QByteArray &Bytes, int Percent)> &Output) = 0;
    // "CchFetchLpszError": the converter's text for Code, none when the
    // library cannot tell.
    virtual std::optional<QString> FetchError(int Code) = 0;
    // "UninitConverter", when present.
    virtual void Uninit() = 0;
};

// Loads the library at a converter's path; null when it cannot be loaded.
using TMSLibraryLoader = std::function<std::unique_ptr<IMSConverterLibrary>(const QString &Path)>;

class TMSConverter
{
public:
    explicit TMSConverter(TMSConverterList *Owner);
    ~TMSConverter();

    QString FName;
    QString FPath;
    QString FExtensions; // space-separated, without dots
    QString FFilter;     // "*.htm;*.html"
    QString FConvClass;  // the registry key's name, such as "HTML"

    // Converts FileName into RTF appended to Stream. Raises EMSConverterException.
    void ConvertToRTF(const QString &FileName, QIODevice &Stream, const TConvertingEvent &ProgressProc);
    // False for a missing file; raises when the library cannot be loaded.
    bool IsFormatCorrect(const QString &FileName);
    void FreeLibrary();
    bool IsLoaded() const { return FLib != nullptr; }
    TMSConverterList *Owner() const { return FOwner; }

    // The name a converter is given: without a leading "\\?\", with the
    // platform's separators.
    static QString ConverterFileName(const QString &FileName);

    // How libraries are loaded (the process-wide default loads our own
    // LibreOffice converter for its path and nothing else). Tests put in
    // their own; an empty loader puts the default back.
    static void SetLibraryLoader(TMSLibraryLoader Loader);

private:
    void LoadConverter();

    TMSConverterList *FOwner; // not owned
    std::unique_ptr<IMSConverterLibrary> FLib;
};

class TMSConverterList
{
public:
    // Reads the converters under RegPath of Registry (none without one);
    // entries that lack "Name", "Path" or "Extensions" are left out.
    TMSConverterList(const QString &RegPath, QSettings *Registry);
    ~TMSConverterList();

    int Count() const { return int(FList.size()); }
    TMSConverter *Item(int Index) const { return FList.at(size_t(Index)).get(); }
    // Adds a converter (owned); its owner becomes this list.
    TMSConverter *Add(const QString &Name, const QString &Path, const QString &Extensions, const QString &ConvClass);

    // The first converter whose extensions hold the file's extension and
    // whose class is "HTML" or whose format test accepts the file.
    TMSConverter *Find(const QString &FileName, const QString &RealExt = QString());
    // The first converter whose class, or else whose extension text, is ConvClass.
    TMSConverter *FindConvClass(const QString &ConvClass) const;
    void BeginConvertion();
    void EndConversion();
    bool Conversion() const { return FConversion; }

    QString FFilter;

private:
    std::vector<std::unique_ptr<TMSConverter>> FList;
    bool FConversion = false;
};

class TMSConverters
{
public:
    static const QString ImportKey; // "SOFTWARE\Microsoft\Shared Tools\Text Converters\Import"
    static const QString ExportKey;

    // UseRegistry: read the converters listed in the registry (on this
    // system there is none unless Registry names settings to read them
    // from). The import list holds the LibreOffice converter either way.
    explicit TMSConverters(bool UseRegistry, QSettings *Registry = nullptr);
    ~TMSConverters();

    TMSConverterList &ImportConverters();
    TMSConverterList &ExportConverters();

    // Converts FileName into RTF written to Stream, with the import
    // converter of class ConvClass when given, else the one Find picks.
    // Raises EMSConverterException.
    void ConvertToRTF(const QString &FileName, QIODevice &Stream, const TConvertingEvent &ProgressProc = {},
                      const QString &ConvClass = QString());

    QString RealExt;

private:
    bool FUseRegistry;
    QSettings *FRegistry; // not owned
    std::unique_ptr<TMSConverterList> FImportConverters;
    std::unique_ptr<TMSConverterList> FExportConverters;
};

// The converters of the calling thread, made on first use and kept for the
// thread's life.
TMSConverters &ThreadMSConverters();
