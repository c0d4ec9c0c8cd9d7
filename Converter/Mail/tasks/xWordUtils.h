#pragma once
// Office conversions through LibreOffice run headless: a separate process
// with an argument list and a time limit. One LibreOffice instance with a
// profile of its own (macros switched off, linked content from the network
// blocked) serves the program's run, in the user's cache folder; it ends,
// and its folder goes, with the program.
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

// The longest a conversion may run, in milliseconds.
inline constexpr int kOfficeTimeLimitMs = 120 * 1000;

// Converts Source into Dest, the format chosen by Dest's extension (".docx"
// as Office Open XML, anything else as the binary Word format). False, with
// the reason in Error when given, when Dest is ".xhtml", LibreOffice is not
// installed, the conversion fails or times out, or Dest does not exist after.
bool WordConvertFile(const QString &source, const QString &dest, QString *error = nullptr);

// The same conversion with the format given: Office Open XML when Docx,
// else the binary Word format, whatever Dest's extension says.
bool OfficeConvertFile(const QString &source, const QString &dest, bool docx, QString *error = nullptr);

// Converts any document LibreOffice reads into Dest with the export filter
// Filter ("pdf", "docx:MS Word 2007 XML"); OutExt is the extension of what
// LibreOffice writes ("pdf", "docx"). Cancel, when given, ends the
// conversion (the process is killed) as soon as it turns true; so does the
// time limit. Dest is replaced only by a complete output. Safe to call from
// a worker thread.
bool OfficeConvertTo(const QString &source, const QString &dest, const QString &filter, const QString &outExt,
                     QString *error = nullptr, const std::atomic_bool *cancel = nullptr,
                     int timeLimitMs = kOfficeTimeLimitMs);

// Several documents converted in one LibreOffice run (one start-up for
// them all): Sources[i] into Dests[i], as OfficeConvertTo does for one. The
// answer says per source whether its Dest was written; Error tells why the
// first one failed. The time limit holds for the whole run.
QList<bool> OfficeConvertFiles(const QStringList &sources, const QStringList &dests, const QString &filter,
                               const QString &outExt, QString *error = nullptr,
                               const std::atomic_bool *cancel = nullptr, int timeLimitMs = kOfficeTimeLimitMs);

// A web page (its bytes, an 8-bit or UTF-8 text; Source its file) as
// LibreOffice is to read it: the pictures beside the page, inside its folder
// and nothing above it, put inside it as data. With NoRemote nothing is left
// that LibreOffice would fetch by itself (ScrubRemoteHtml). Every HTML file
// a conversion hands to LibreOffice is copied through this.
QByteArray OfficeInputPage(const QByteArray &Page, const QString &Source, bool NoRemote);

// The folder of the program's run in the user's cache folder, for files kept
// for the run (removed with the program); empty when it cannot be made.
QString OfficeRunFolder();
// Removes the folders of runs that died (killed, or ended by the system)
// with their LibreOffice profiles; never Keep nor a live run's. Answers how
// many went. The program's start runs it.
int RemoveDeadOfficeFolders(const QString &Keep = QString());
// Ends the run's LibreOffice instance and removes its folder (the
// program's end does the same); the next conversion starts a new one.
void OfficeEndInstance();

// The LibreOffice program found on the search path, or empty.
QString FindOfficeProgram();
