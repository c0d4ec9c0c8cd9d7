#pragma once
// The check that a MIME mail file read in part never hands out part of an
// attachment as if it were whole: a file cut short (a download cut off) and
// a file read up to a bound (the preview's start) are read as the program
// reads them, their pending parts read to the end, and every attachment
// that the whole file's read hands out is then handed out by the one route
// with exactly the same bytes, or refused with a reason, or missing from a
// message that says why it is not whole.
#include "message/AttachHandOut.h"
#include "message/CleverMailMsg.h"
#include "message/FileMailMsg.h"
#include "model/MailSource.h"
#include "mime/MimeMessage.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace MimeCutCheck {

struct TRead;

// One attachment as the route handed it out, or why it refused; and the
// message it opens as by the attached-message route, or why that refused.
struct THandedOut
{
    QString Name;
    bool Given = false;
    QByteArray Bytes;
    QString Reason;
    std::shared_ptr<TRead> Inner;
    QString InnerReason;
};

// A message read, its pending parts read and adopted.
struct TRead
{
    std::vector<THandedOut> Attachments;
    QString MessageReason; // why the message is not whole
};

inline THandedOut HandOut(IMailAttach &attach)
{
    THandedOut out;
    out.Name = attach.FileName();
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    try {
        HandOutAttachment(attach, target);
        out.Given = true;
        out.Bytes = target.data();
    } catch (const EFileError &e) {
        out.Reason = e.Reason().isEmpty() ? e.Message() : e.Reason();
    } catch (const Exception &e) {
        out.Reason = e.Message();
    }
    return out;
}

// Attached messages are opened this many levels deep.
constexpr int MaxDepth = 3;

inline TRead HandOutAll(IMailMessage &msg, IMailWholeParts *whole, int depth = 0)
{
    TRead read;
    if (whole && whole->WholePartsPending()) {
        QString error;
        if (whole->ReadWholeParts(error))
            whole->AdoptWholeParts();
        else
            read.MessageReason = error;
    }
    if (whole && read.MessageReason.isEmpty())
        read.MessageReason = whole->MessageCutReason();
    const auto attaches = msg.Attaches();
    for (int i = 0; attaches && i < attaches->Count(); ++i) {
        const auto attach = attaches->GetAttach(i);
        if (!attach)
            continue;
        THandedOut out = HandOut(*attach);
        if (depth < MaxDepth) {
            try {
                if (const auto inner = attach->AsMailMessage())
                    out.Inner = std::make_shared<TRead>(
                        HandOutAll(*inner, Supports<IMailWholeParts>(inner).get(), depth + 1));
            } catch (const EFileError &e) {
                out.InnerReason = e.Reason().isEmpty() ? e.Message() : e.Reason();
            } catch (const Exception &e) {
                out.InnerReason = e.Message();
            }
        }
        read.Attachments.push_back(std::move(out));
    }
    return read;
}

// The file read as a message is opened to be handed out (the mail file
// request, attachments with their data).
inline TRead ReadFile(const QString &file)
{
    try {
        const auto msg = TFileMailMsgRequest::Create(file, true)->OpenMessage();
        if (!msg)
            return {{}, QStringLiteral("no message")};
        return HandOutAll(*msg, Supports<IMailWholeParts>(msg).get());
    } catch (const Exception &e) {
        // A file too short to be a message says so.
        return {{}, e.Message()};
    }
}

// The file read as the preview reads it, through the preview's request
// with its bound at bound bytes: its start shown at once, the rest read
// beside it (the state of the file kept) and adopted.
inline TRead ReadFileStart(const QString &file, qint64 bound)
{
    try {
        const auto msg = TFileMailMsgRequest::CreatePreviewRequest(file, false, bound)->OpenMessage();
        if (!msg)
            return {{}, QStringLiteral("no message")};
        return HandOutAll(*msg, Supports<IMailWholeParts>(msg).get());
    } catch (const Exception &e) {
        return {{}, e.Message()};
    }
}

// What is wrong with a read of a file's start or of a cut copy (got)
// against the whole file's read (want). Whole: the file read is the whole
// file (only a bound was placed inside it): nothing may be refused or
// missing then.
inline QStringList Faults(const TRead &want, const TRead &got, bool whole)
{
    QStringList faults;
    if (whole && !got.MessageReason.isEmpty() && want.MessageReason.isEmpty())
        faults << QStringLiteral("the whole file's message is called not whole: ") + got.MessageReason;
    for (size_t i = 0; i < want.Attachments.size(); ++i) {
        const THandedOut &w = want.Attachments[i];
        if (!w.Given)
            continue;
        const QString which = QStringLiteral("attachment %1 (%2): ").arg(i).arg(w.Name);
        if (i >= got.Attachments.size()) {
            if (whole || got.MessageReason.isEmpty())
                faults << which + QStringLiteral("missing without a word");
            continue;
        }
        const THandedOut &g = got.Attachments[i];
        if (!g.Given) {
            if (g.Reason.isEmpty())
                faults << which + QStringLiteral("refused without a reason");
            else if (whole)
                faults << which + QStringLiteral("refused in the whole file: ") + g.Reason;
        } else if (g.Bytes != w.Bytes || g.Name != w.Name) {
            faults << which
                          + QStringLiteral("handed out as %1 (%2 of its %3 bytes) without a reason")
                                .arg(g.Name)
                                .arg(g.Bytes.size())
                                .arg(w.Bytes.size());
        } else if (w.Inner) {
            // The same bytes: the same message by the attached-message route,
            // or refused with a reason.
            if (g.Inner) {
                for (const QString &fault : Faults(*w.Inner, *g.Inner, whole))
                    faults << which + fault;
            } else if (g.InnerReason.isEmpty()) {
                faults << which + QStringLiteral("its message is missing without a word");
            } else if (whole) {
                faults << which + QStringLiteral("its message refused in the whole file: ") + g.InnerReason;
            }
        }
    }
    return faults;
}

// Points of a file of size bytes to cut it at or to place a bound at:
// every step-th byte, and the bytes into (the offsets of) every boundary
// line and every header field of its parts.
inline std::vector<qint64> CutPoints(const QByteArray &mail, qint64 step,
                                     std::initializer_list<qint64> into = {1, 3, 4, 6})
{
    std::vector<qint64> points;
    for (qint64 at = 1; at < mail.size(); at += step)
        points.push_back(at);
    // The last line end cut, whole or between its CR and LF.
    for (const qint64 back : {1, 2})
        if (mail.size() > back)
            points.push_back(mail.size() - back);
    for (const QByteArray &mark : {QByteArray("\n--"), QByteArray("\nContent-")}) {
        for (qsizetype at = mail.indexOf(mark); at >= 0; at = mail.indexOf(mark, at + 1))
            for (const qint64 offset : into)
                if (at + offset < mail.size())
                    points.push_back(at + offset);
    }
    return points;
}

// Whether a copy of mail cut at "at" can be told from a whole file at all.
// A lone CR is no line end, so in the whole file a line "--m1--\roC ..." is
// text inside a part; a copy cut right before that CR, or right after it,
// ends with the line "--m1--" (a file's last line needs no line end, and a
// lone CR at the very end of a file is all the line end it has), which every
// reader takes for the boundary itself. Only the bytes after the CR show
// that it was none, and the copy has lost them. A bound there is another
// matter: the start reads on past it to the end of the line, so bounds are
// placed at these points all the same.
inline bool CutTellable(const QByteArray &mail, qint64 at)
{
    // Whether the line of the whole file that ends at "end" (before a CR)
    // looks like a boundary and ends in a lone CR.
    const auto boundaryLike = [&mail](qint64 end) {
        if (end <= 0 || end >= mail.size() || mail[end] != '\r'
            || (end + 1 < mail.size() && mail[end + 1] == '\n'))
            return false;
        const qint64 start = mail.lastIndexOf('\n', end - 1) + 1;
        const QByteArray line = mail.mid(start, end - start);
        return line.startsWith("--") && !line.contains('\r');
    };
    // Cut right before that CR, or right after it.
    return !boundaryLike(at) && !boundaryLike(at - 1);
}

// Writes mail into folder as the whole file and as copies cut at each
// point, and reads each whole and from a start bounded at each point.
// Answers every fault found, each with where it was found. No copy is cut
// where no reader can tell the cut (CutTellable). Without
// cutCopies only bounds are placed: a message of one part is whole at the
// end of its file wherever that is (a cut at a line end of its text looks
// like its end).
inline QStringList CheckMail(const QString &folder, const QByteArray &mail, const std::vector<qint64> &points,
                             bool cutCopies = true)
{
    QStringList faults;
    const QString wholeFile = folder + QStringLiteral("/whole.eml");
    const QString cutFile = folder + QStringLiteral("/cut.eml");
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    if (!write(wholeFile, mail))
        return {QStringLiteral("cannot write ") + wholeFile};
    const TRead want = ReadFile(wholeFile);
    for (const qint64 at : points) {
        // The file's start up to a bound: the whole file all the same.
        for (const QString &fault : Faults(want, ReadFileStart(wholeFile, at), true))
            faults << QStringLiteral("bound at %1: ").arg(at) + fault;
        if (!cutCopies || !CutTellable(mail, at))
            continue;
        // A copy cut short there, read whole and from a start.
        if (!write(cutFile, mail.left(at)))
            return faults << QStringLiteral("cannot write ") + cutFile;
        for (const QString &fault : Faults(want, ReadFile(cutFile), false))
            faults << QStringLiteral("cut at %1: ").arg(at) + fault;
        for (const QString &fault : Faults(want, ReadFileStart(cutFile, qMax<qint64>(1, at / 2)), false))
            faults << QStringLiteral("cut at %1, bound at %2: ").arg(at).arg(qMax<qint64>(1, at / 2)) + fault;
    }
    return faults;
}

// Whether the mail's body is a multipart as its parse reads the header (a
// file cut short ends inside it, which its reader can tell): a header that
// names a multipart and then another type is read as the other. A mail that
// is one attached message is told by that message's own body.
inline bool IsMultipart(const QByteArray &mail, int depth = 0)
{
    TMimeMessage msg;
    msg.SetSource(mail);
    const std::shared_ptr<TMimeBody> root = msg.Root();
    if (root && depth < 8 && root->ContentType.compare(QLatin1String("message/rfc822"), Qt::CaseInsensitive) == 0)
        return IsMultipart(root->DecodedData(), depth + 1);
    return root && root->ContentType.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive);
}

} // namespace MimeCutCheck
