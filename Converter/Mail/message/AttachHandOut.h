#pragma once
// The one way an attachment's content leaves a message: saved, saved with
// all the others, printed, opened in a preview or by another program, or
// written by a mail task.
//
// Whatever reader read the message (MIME, MSG, TNEF, a card, an archive's
// member), the content is read from the mail file as it is now, and only
// the whole of it counts:
//  - a part whose message was read only in part, or whose mail file was
//    deleted, cut short or replaced since the message was read, is refused
//    with that reason before anything is written;
//  - what was written is compared with the whole size the file's structure
//    gives, and the file is checked once more when the last byte is read,
//    so that no reader's bound and no change of the file can become a short
//    file that the user is told was saved.
// The caller writes into a device that keeps nothing unless it is committed
// (the output routine, a temporary copy it removes), so a refusal leaves
// nothing under the chosen name.
#include "Exceptions.h"
#include "model/MailMsgIntf.h"

#include <QIODevice>
#include <functional>

// The user stopped the writing (the progress window's Cancel).
class EHandOutCancelled : public Exception
{
public:
    EHandOutCancelled() : Exception(QStringLiteral("Cancelled")) {}
};

// Told after each piece written: the bytes written so far and the whole
// (-1 while not known). Answering false stops the writing.
using THandOutStep = std::function<bool(qint64 Done, qint64 Whole)>;

// Bytes read and written at a time.
constexpr qint64 HandOutPieceBytes = qint64(1) << 20;

// Writes the whole content of Attach into Target and answers the bytes
// written. Raises EInOutError ("The attachment cannot be read whole", the
// attachment's name, the reason) when the content cannot be handed out
// whole, EInOutError with the target's reason when Target refuses bytes,
// and EHandOutCancelled when Step answers false.
qint64 HandOutAttachment(IMailAttach &Attach, QIODevice &Target, const THandOutStep &Step = {});

// The bytes HandOutAttachment would write (the structure's whole size,
// counted when not known yet: never on the window's thread); -1 when not
// known.
qint64 HandOutSize(IMailAttach &Attach);
