#pragma once
// The base of the tasks that render one HTML source into pages. It settles
// where the HTML comes from before any rendering: a local file, an Internet
// shortcut (".url"), or an http or https address downloaded first; it keeps
// the base against which the page's relative references resolve, turns
// UTF-16 sources into UTF-8, and offers a registry of classes that turn
// other formats into HTML.
#include "ConvMan.h"

#include <QHash>
#include <QString>
#include <QUrl>

class THTMLConvertProperties;
class TCustomHTMLTask;

// Turns one other format into an HTML file. No class registers itself in
// this program; the registry stays for extension classes.
class THTMLExtension
{
public:
    using TFactory = std::function<std::unique_ptr<THTMLExtension>(TCustomHTMLTask &Task)>;
    explicit THTMLExtension(TCustomHTMLTask &Task) : FTask(Task) {}
    virtual ~THTMLExtension() = default;
    // Writes an HTML rendering of Src into Dest; false: it cannot.
    virtual bool ToHTML(const QString &Src, const QString &Dest) = 0;
    // Registers Factory under each extension (lower case, no dot).
    static void RegisterExtension(const QStringList &Exts, TFactory Factory);
    static void UnregisterExtension(const QStringList &Exts);
    // None when no class is registered for the extension.
    static TFactory Get(const QString &Ext);

protected:
    TCustomHTMLTask &FTask;
};

class TCustomHTMLTask : public TCustomTask
{
    Q_OBJECT
public:
    explicit TCustomHTMLTask(TCustomProperties *Properties);
    ~TCustomHTMLTask() override;

    // crSkip for a shortcut without an address or a source no extension
    // class can turn into HTML; else what InternalConvert answers.
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;

    // The scheme and host of a downloaded page ("https://host"), or the
    // folder of a local source.
    QString URLRoot() const { return FURLRoot; }
    // The address relative references resolve against: the downloaded
    // page's full address, or the local source's folder (as a file URL).
    QUrl BaseUrl() const { return FBaseUrl; }
    // A reference of the page made absolute (RFC 3986 against BaseUrl).
    // Without BrowserMode a file address becomes a local path. A reference
    // that cannot be resolved comes back unchanged.
    QString ResolveURL(const QString &Relative, bool BrowserMode) const;
    // Whether Path (a local file) lies inside the source's own folder after
    // links and "..": the only local files a page may pull in. A downloaded
    // page has no folder.
    bool IsInsideSourceFolder(const QString &Path) const;
    // The job's HTML options; raises when the options are of another class.
    THTMLConvertProperties *HTMLProperties() const;

    // Whether the first bytes mark UTF-16 text: a byte-order mark of either
    // order, or a 0 as first or second byte.
    static bool IsUTF16Source(const QString &FileName);
    // The address of an Internet shortcut (section "InternetShortcut", key
    // "URL"); empty when it has none.
    static QString ReadShortcutURL(const QString &FileName);
    // For a shortcut whose address is no http(s) one: empty when Address
    // names an existing file inside the shortcut's own folder (Address then
    // becomes that file's full name), else why the shortcut is refused.
    static QString ShortcutLocalTarget(const QString &Shortcut, QString &Address);

protected:
    virtual TConvertResult InternalConvert(const QString &FileName, const QString &Dest) = 0;
    // Called with the local file about to be rendered and the response
    // headers of a download (empty for local sources); may replace the name.
    virtual void PrepareSource(QString &FileName, const QString &Headers) { Q_UNUSED(FileName) Q_UNUSED(Headers) }
    virtual bool EnlargeImages() { return false; }

private:
    QString FURLRoot;
    QUrl FBaseUrl;
    QString FSourceFolder; // canonical; empty for a downloaded page
};
