#include "message/AttachHandOut.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"
#include "model/MailFileState.h"
#include "outlook/ExtSMMSG.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

// An Outlook item or a TNEF file shown is proven by the read that shows it
// where that read passes every byte of the file in order (an item read whole,
// a TNEF stream whose values its reader reads, what it passes over read on
// the way); where the reader leaves values where they lie, or reads a
// compound file's blocks out of order, the proof is read apart. Either way
// a touch of the file's times alone is served, and bytes written in it with
// the old time put back are refused at hand-out.

namespace {

constexpr qint64 MB = qint64(1) << 20;

QByteArray Bytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u + seed;
    for (char &c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return data;
}

std::vector<QByteArray> Attachments(int count, qint64 each)
{
    std::vector<QByteArray> attachments;
    for (int i = 0; i < count; ++i)
        attachments.push_back(Bytes(each, quint32(i + 1)));
    return attachments;
}

QByteArray ItemOf(const std::vector<QByteArray> &attachments)
{
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("Proven"));
    msg.SetString(0x1000001F, QStringLiteral("The data is attached."));
    for (size_t i = 0; i < attachments.size(); ++i) {
        auto attach = std::make_shared<TMapiPropertySet>();
        attach->SetString(0x3707001F, QStringLiteral("part%1.bin").arg(i));
        attach->SetInt32(0x37050003, 1);
        attach->Set(0x37010102, attachments[i]);
        msg.Attachments.push_back(attach);
    }
    return WriteMsgFile(msg, {});
}

// Each attachment's data, then its properties; with PassedOver, an
// attribute the reader has no use for (an icon's metafile) before the data.
QByteArray TnefOf(const std::vector<QByteArray> &attachments, qint64 passedOver = 0)
{
    using W = TTnefTestWriter;
    W writer;
    writer.Attribute(1, W::attSubject, QByteArray("Proven", 7));
    for (size_t i = 0; i < attachments.size(); ++i) {
        writer.Attribute(2, W::attAttachRenddata, QByteArray(14, '\0'));
        if (passedOver > 0)
            writer.Attribute(2, 0x00068011, Bytes(passedOver, 99));
        writer.Attribute(2, W::attAttachData, attachments[i]);
        writer.Attribute(2, W::attAttachment,
                         W::Block({W::Str8(0x3707001E, QByteArray("part") + QByteArray::number(int(i)) + ".bin"),
                                   W::Int32(0x37050003, 1)}));
    }
    return writer.Data();
}

void SetModified(const QString &file, qint64 secs)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(secs), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

qint64 ModifiedSecs(const QString &file)
{
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    return qint64(st.st_mtim.tv_sec);
}

QByteArray Md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// What the hand-out of attach gives beside the window (a large file is
// proven only there): the bytes, or the reason it refused.
QByteArray HandOutBesideTheWindow(const std::shared_ptr<IMailAttach> &attach, QString &refused)
{
    QByteArray bytes;
    std::thread([&] {
        try {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            HandOutAttachment(*attach, out);
            bytes = out.data();
        } catch (const EInOutError &e) {
            refused = e.Reason();
        }
    }).join();
    return bytes;
}

} // namespace

TEST(OutlookProof, AShownItemIsProvenByItsReadWhereItReadsEveryByte)
{
    InitializeMailModules();
    InitializeOutlookMsg(); // another test may have put a different reader in
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase
    {
        const char *Name;
        const char *File;
        std::vector<QByteArray> Attachments;
        std::function<QByteArray(const std::vector<QByteArray> &)> Write;
        // Whether the preview's read of the item proves it, no proof read
        // after it.
        bool ProvenByRead;
        // Larger than an item read whole at once (read where it lies).
        bool Large = true;
    };
    const TCase cases[] = {
        {"an Outlook item read whole", "small.msg", Attachments(3, 1000000), ItemOf, true, false},
        {"a compound file larger than is read whole: its blocks out of order", "large.msg",
         Attachments(18, 1000000), ItemOf, false},
        {"a TNEF file larger than is read whole, every value read", "values.dat", Attachments(18, 1000000),
         [](const std::vector<QByteArray> &a) { return TnefOf(a); }, true},
        {"the same, an attribute of no use to the reader passed over", "passed.dat", Attachments(18, 1000000),
         [](const std::vector<QByteArray> &a) { return TnefOf(a, 300000); }, true},
        {"a TNEF file whose large attachment is left where it lies", "lies.dat", Attachments(1, 18 * MB),
         [](const std::vector<QByteArray> &a) { return TnefOf(a); }, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QString::fromLatin1(c.File));
        ASSERT_FALSE(WriteTestFile(file, c.Write(c.Attachments)).isEmpty());
        const qint64 size = QFileInfo(file).size();
        EXPECT_EQ(size > LargeListItemBytes, c.Large);
        SetModified(file, ModifiedSecs(file) - 7200);

        // The preview's request alone: proven by its read, or not yet.
        {
            const auto request = TFileMailMsgRequest::CreatePreviewRequest(file, false);
            const qint64 before = ProcessBytesRead();
            ASSERT_TRUE(request->OpenMessage());
            ASSERT_TRUE(request->FileState());
            EXPECT_EQ(request->FileState()->ProofKept(), c.ProvenByRead);
            if (c.ProvenByRead) {
                EXPECT_LE(ProcessBytesRead() - before, size + size / 10) << "of " << size;
            }
        }
        // Shown: proven, by the read's proof or by one of its own.
        const TMailPreviewContent shown = ReadMailPreview(file);
        ASSERT_TRUE(shown.FileState);
        EXPECT_TRUE(shown.FileState->ProofKept());
        const auto attaches = shown.Msg->Attaches();
        ASSERT_EQ(attaches->Count(), int(c.Attachments.size()));

        // Touched: the same bytes, handed out.
        QThread::msleep(20);
        SetModified(file, ModifiedSecs(file) + 3600);
        QString refused;
        EXPECT_EQ(Md5(HandOutBesideTheWindow(attaches->GetAttach(0), refused)), Md5(c.Attachments[0]));
        EXPECT_TRUE(refused.isEmpty()) << qPrintable(refused);

        // Three bytes written inside the last attachment's data, the old
        // time put back: refused.
        QThread::msleep(20);
        const qint64 old = ModifiedSecs(file);
        {
            const QByteArray &last = c.Attachments.back();
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const qsizetype at = f.readAll().indexOf(last.left(64));
            ASSERT_GE(at, 0);
            ASSERT_TRUE(f.seek(at + 10));
            f.write("XYZ");
        }
        SetModified(file, old);
        refused.clear();
        EXPECT_TRUE(HandOutBesideTheWindow(attaches->GetAttach(0), refused).isEmpty());
        EXPECT_TRUE(refused.contains(QLatin1String("was changed since it was shown"))) << qPrintable(refused);
        QFile::remove(file);
    }
}
