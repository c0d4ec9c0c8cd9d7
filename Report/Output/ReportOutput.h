#pragma once
// The writers of reports: each turns the working table of a report run into
// one output file of its type. A writer is made for one Process and freed
// after it.
#include "Exceptions.h"
#include "xFileUtil.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <atomic>

class TMemData;
class TReportProperties;

// The style file of a report; only the PDF writer reads it.
class TReportStyle
{
public:
    explicit TReportStyle(const QString &AFileName) : FFileName(AFileName) {}
    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
};

// The most lines a cell shows in the reports laid out line by line (text
// and PDF): a longer text shows its start, its last shown line ending in
// an ellipsis. A row stays a few lines high whatever a message's body
// holds; the spreadsheet, CSV and HTML reports keep the whole text.
constexpr int ReportMaxCellLines = 4;
inline constexpr char16_t ReportEllipsis = u'\u2026';

// A writer stopped by the user's Cancel.
class EReportCancelled : public Exception
{
public:
    EReportCancelled() : Exception(QStringLiteral("The report was cancelled")) {}
};

// Raises EReportCancelled once Flag (when given) is set.
inline void CheckReportCancel(const std::atomic<bool> *Flag)
{
    if (Flag && Flag->load(std::memory_order_relaxed))
        throw EReportCancelled();
}

// Writes Bytes whole into Stream; raises the file error "Cannot write the
// report" with the stream's reason when it takes less.
inline void WriteReportBytes(QIODevice &Stream, const QByteArray &Bytes)
{
    if (Stream.write(Bytes) != Bytes.size())
        throw EInOutError(QStringLiteral("Cannot write the report"), QString(), Stream.errorString());
}

// A report's lines, each in UTF-8 and ended by CR LF, written in pieces of
// about a megabyte as they are made: a large report is never held whole
// (the output routine keeps the file aside until it is complete).
class TReportLineWriter
{
public:
    explicit TReportLineWriter(QIODevice &Stream, const QByteArray &Start = {}) : FStream(Stream), FOut(Start) {}

    void AddLine(const QString &Line)
    {
        FOut += Line.toUtf8();
        FOut += "\r\n";
        if (FOut.size() >= PieceBytes)
            Flush();
    }
    // What is gathered goes out; at the end of the report too.
    void Flush()
    {
        WriteReportBytes(FStream, FOut);
        // Emptied, its memory kept: a cleared array that then takes a
        // converted line grows by copying itself at every append.
        FOut.truncate(0);
    }

private:
    static constexpr qsizetype PieceBytes = 1 << 20;
    QIODevice &FStream;
    QByteArray FOut;
};

class TReportOutput
{
public:
    virtual ~TReportOutput() = default;
    // Writes the report of every record of Qr (the cursor moves) into
    // Stream. Raises when the report cannot be written whole; the caller
    // then discards what was written.
    virtual void Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style) = 0;

    // The file the report is meant for when Stream writes it under another
    // (temporary) name; files that go beside the report are named after
    // this one. Empty: the stream's own file.
    const QString &Destination() const { return FDestination; }
    void SetDestination(const QString &Value) { FDestination = Value; }

    // The user's Cancel while the report is written (set from another
    // thread); none: the report cannot be cancelled. A writer looks at it
    // between rows and pages, and Process then raises EReportCancelled.
    void SetCancelFlag(const std::atomic<bool> *Flag) { FCancel = Flag; }
    const std::atomic<bool> *CancelFlag() const { return FCancel; }

protected:
    // Raises EReportCancelled once the user has cancelled.
    void CheckCancel() const { CheckReportCancel(FCancel); }

private:
    QString FDestination;
    const std::atomic<bool> *FCancel = nullptr;
};
