#pragma once
// What several benchmarks share: the median of their runs, the processor
// time of the child processes they ran, a folder's files as a floor reads
// them, a child (a floor, the program) run to its end, and the large mail
// they show.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace BenchTools {

inline double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n == 0 ? 0 : n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// Processor time (user and system) of the children reaped so far, in ms.
inline double ChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The paths of a folder's files, one a line, in name order (the floors of
// /work/shared/floors read them so on their standard input).
inline QByteArray FolderFileNames(const QString &Folder)
{
    QByteArray names;
    const QDir dir(Folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        names += QFile::encodeName(dir.filePath(name)) + '\n';
    return names;
}

// What RunChild saw of a child.
struct TChildRun
{
    double CpuMs = 0;  // its processor time (user and system)
    double WallMs = 0; // from its start to its end
    QByteArray Output; // its standard output, where kept
};

// Runs Command (the program, then its arguments) to its end with Input on
// its standard input. Its standard output is kept when KeepOutput, else
// dropped; its standard error is dropped when QuietErrors, else it goes
// where ours does. False when it did not end, with exit code 0, within
// LimitMs.
inline bool RunChild(const QStringList &Command, const QByteArray &Input, TChildRun &Run, bool KeepOutput,
                     bool QuietErrors, int LimitMs)
{
    const double cpuBefore = ChildrenCpuMs();
    QProcess child;
    child.setProgram(Command.value(0));
    child.setArguments(Command.mid(1));
    if (!KeepOutput)
        child.setStandardOutputFile(QProcess::nullDevice());
    if (QuietErrors)
        child.setStandardErrorFile(QProcess::nullDevice());
    else
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start();
    if (!Input.isEmpty())
        child.write(Input);
    child.closeWriteChannel();
    if (!child.waitForFinished(LimitMs))
        return false;
    Run.WallMs = clock.nsecsElapsed() / 1e6;
    Run.CpuMs = ChildrenCpuMs() - cpuBefore;
    if (KeepOutput)
        Run.Output = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Size bytes that look random (xorshift), the same for the same Seed.
inline QByteArray RandomBytes(qint64 Size, quint32 Seed)
{
    QByteArray data(Size, Qt::Uninitialized);
    quint32 x = 2463534242u + Seed;
    for (qint64 i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// Base64 text in lines of 76 characters, each ended by CR LF.
inline QByteArray Base64Lines(const QByteArray &Data)
{
    const QByteArray encoded = Data.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 38);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + "\r\n";
    return lines;
}

// Writes a mail of a text, a large attachment (Bytes of data in base64
// lines) and a small one after it. The large part's base64 lines go to Part
// too when it is given (the input of a floor that decodes them).
inline bool WriteLargeMail(const QString &Mail, qint64 Bytes, QIODevice *Part = nullptr)
{
    QFile mail(Mail);
    if (!mail.open(QIODevice::WriteOnly))
        return false;
    mail.write("From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: The survey data\r\n"
               "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\nThe data is attached.\r\n--==part\r\n"
               "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
               "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    // 57 bytes make one line of 76 characters.
    constexpr qint64 Piece = 57 * 16384;
    for (qint64 done = 0; done < Bytes; done += Piece) {
        const QByteArray lines = Base64Lines(RandomBytes(qMin(Piece, Bytes - done), quint32(done / Piece)));
        if (mail.write(lines) != lines.size() || (Part && Part->write(lines) != lines.size()))
            return false;
    }
    const QByteArray tail = "--==part\r\nContent-Type: application/octet-stream; name=\"second.bin\"\r\n"
                            "Content-Disposition: attachment; filename=\"second.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n"
                            + Base64Lines(RandomBytes(20000, 99)) + "--==part--\r\n";
    return mail.write(tail) == tail.size() && mail.flush();
}

} // namespace BenchTools
