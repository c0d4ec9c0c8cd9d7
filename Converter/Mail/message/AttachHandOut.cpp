#include "message/AttachHandOut.h"

#include "message/MailDynamicAttach.h"
#include "xFileUtil.h"

#include <memory>

namespace {

const QString &CannotReadWhole()
{
    static const QString text = QStringLiteral("The attachment cannot be read whole");
    return text;
}

[[noreturn]] void Refuse(IMailAttach &Attach, const QString &Reason)
{
    throw EInOutError(CannotReadWhole(), Attach.FileName(), Reason);
}

// The reason a content that ended after Got of Whole bytes gives: what
// happened to its file, else the shortfall itself.
QString ShortReason(IMailAttachWhole *Whole, qint64 Got, qint64 Expected)
{
    if (Whole) {
        if (const QString change = Whole->SourceChange(); !change.isEmpty())
            return change;
    }
    if (Got < Expected)
        return QStringLiteral("Only %1 of its %2 bytes could be read").arg(Got).arg(Expected);
    return QStringLiteral("It holds %1 bytes where its message gives %2").arg(Got).arg(Expected);
}

// The whole face of the attachment a task's wrapper stands for, or of the
// attachment itself; Keep holds what it points into.
IMailAttachWhole *WholeFace(IMailAttach &Attach, std::shared_ptr<IMailAttach> &Keep)
{
    IMailAttach *at = &Attach;
    for (int depth = 0; depth < 16; ++depth) {
        auto *dynamic = dynamic_cast<IDynamicAttach *>(at);
        std::shared_ptr<IMailAttach> source = dynamic ? dynamic->Source() : nullptr;
        if (!source)
            break;
        Keep = source;
        at = source.get();
    }
    return dynamic_cast<IMailAttachWhole *>(at);
}

} // namespace

qint64 HandOutSize(IMailAttach &Attach)
{
    std::shared_ptr<IMailAttach> keep;
    if (auto *whole = WholeFace(Attach, keep))
        return whole->CountedWholeSize();
    return -1;
}

qint64 HandOutAttachment(IMailAttach &Attach, QIODevice &Target, const THandOutStep &Step)
{
    std::shared_ptr<IMailAttach> keep;
    IMailAttachWhole *whole = WholeFace(Attach, keep);
    if (whole) {
        // The file's fate first: it explains a part cut short as well.
        if (const QString change = whole->SourceChange(); !change.isEmpty())
            Refuse(Attach, change);
        if (const QString cut = whole->CutReason(); !cut.isEmpty())
            Refuse(Attach, cut);
    }
    std::shared_ptr<QIODevice> content;
    try {
        content = Attach.Content();
    } catch (const EFileError &e) {
        Refuse(Attach, e.Reason().isEmpty() ? e.Message() : e.Reason());
    }
    // Known once the content is open (a part cut by a bound reads its
    // whole file to be opened).
    qint64 expected = whole ? whole->CountedWholeSize() : -1;
    if (expected < 0 && content && !content->isSequential() && content->isOpen())
        expected = content->size();
    qint64 written = 0;
    if (Step && !Step(0, expected))
        throw EHandOutCancelled();
    if (content) {
        if (!content->isOpen() && !content->open(QIODevice::ReadOnly))
            Refuse(Attach, content->errorString());
        if (!content->isSequential() && content->pos() != 0 && !content->seek(0))
            Refuse(Attach, content->errorString());
        QByteArray piece(qsizetype(HandOutPieceBytes), Qt::Uninitialized);
        for (;;) {
            const qint64 n = content->read(piece.data(), piece.size());
            if (n < 0) {
                const QString change = whole ? whole->SourceChange() : QString();
                Refuse(Attach, !change.isEmpty() ? change : content->errorString());
            }
            if (n == 0)
                break;
            if (Target.write(piece.constData(), n) != n)
                throw EInOutError(QStringLiteral("Cannot write the attachment"), Attach.FileName(),
                                  Target.errorString());
            written += n;
            if (Step && !Step(written, expected))
                throw EHandOutCancelled();
        }
    }
    // What the structure gives is what must have been written, and the file
    // must still be the one read when its last byte was.
    if (expected >= 0 && written != expected)
        Refuse(Attach, ShortReason(whole, written, expected));
    if (whole) {
        if (const QString change = whole->SourceChange(); !change.isEmpty())
            Refuse(Attach, change);
    }
    return written;
}
