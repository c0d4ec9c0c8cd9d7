#pragma once
// The shell as the common library reaches it: shell links, opening
// documents and links, showing a file in its folder. The common library
// links QtCore only; the user interface installs the hooks at start-up
// (QDesktopServices, the file manager's D-Bus call, a message box). Without
// them links and files go to "xdg-open" (and "dbus-send" for showing a
// file) as argument lists; no text is ever run through a shell.
#include <QByteArray>
#include <QString>

#include <functional>

class QUrl;

// Each hook answers whether it did the job; on false the fallback runs.
using TOpenUrlHook = bool (*)(const QUrl &url);
using TShowInFolderHook = bool (*)(const QString &fileName);
using TMessageHook = void (*)(const QString &text);
void SetOpenUrlHook(TOpenUrlHook hook);
void SetShowInFolderHook(TShowInFolderHook hook);
void SetMessageHook(TMessageHook hook);
// A web or mail link that no program of the desktop opened: the user
// interface says so and offers the link to copy. Without the hook the
// message hook gets a text that says the same.
using TLinkFailedHook = void (*)(const QString &link);
void SetLinkFailedHook(TLinkFailedHook hook);
// What a job opens for the user at its end (ShellExecuteFile,
// ShowFileInFolder) the user interface may hold back (while the user is
// asked whether to quit, or the program quits): the hook answers true when
// it kept Open for later or dropped it, false to open now.
using TOpenHoldHook = bool (*)(const std::function<void()> &open);
void SetOpenHoldHook(TOpenHoldHook hook);
// The text for a link that no program opened ("No program is set to open
// web links." or "... e-mail links.").
QString NoLinkOpenerText(const QString &link);
// A file or folder that no program of the desktop opened (no opener is set
// up): the user interface says so and offers its path to copy. Without
// the hook the message hook gets a text that says the same.
using TOpenFailedHook = void (*)(const QString &path);
void SetOpenFailedHook(TOpenFailedHook hook);
// The text for a path that no program opened ("No program is set to open
// folders." or "... this file.").
QString NoFileOpenerText(const QString &path);

// What a shell link's bytes name, read by the published Shell Link binary
// format. Nothing in the bytes is trusted: every offset and count is
// checked. All empty when the bytes are not a link.
struct TShellLinkPaths
{
    QString Local;        // local base path + common path suffix
    QString Network;      // network share name + "\" + common path suffix
    QString RelativePath; // relative to the link file's folder
};
TShellLinkPaths ReadShellLinkPaths(const QByteArray &bytes);

// The target path of a shell link (".lnk") file, at most 1024 characters:
// the network path when the link has one, else the local path (both as the
// link stores them, Windows paths), else the relative path resolved against
// the link's own folder; empty when the file is not a readable link.
QString GetShellLinkTarget(const QString &linkFile);

// Result codes of ShellExecuteFile: above 32 is success.
constexpr int seOK = 42;
constexpr int seFileNotFound = 2;
constexpr int seNoAssociation = 31;
// Opens a document (or an http, https or mailto link) with the desktop's
// handler for it. Parameters and show mode have no counterpart on Linux: a
// document is opened, never run with arguments; a relative name is taken in
// folder. A document that nothing could open is told to the user (see
// SetOpenFailedHook).
int ShellExecuteFile(const QString &fileName, const QString &parameters = QString(),
                     const QString &folder = QString(), int showMode = 1);
// Opens an http, https or mailto link in the user's programs; any other
// link is refused. When it cannot be opened the message (or "Please, open
// link" and the link) is shown instead and false returned.
bool OpenURL(const QString &link, const QString &message = QString());
// Shows the file selected in the file manager, or opens its folder when no
// file manager answers; false when the file does not exist or nothing could
// be started (which the user is told, as for ShellExecuteFile).
bool ShowFileInFolder(const QString &fileName);
