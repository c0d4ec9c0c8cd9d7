#include "message/AttachHandOut.h"
#include "message/MailDynamicAttach.h"
#include "model/MailModelFakes.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// An attachment whose whole is told by the structure and whose content may
// hold less, or come from a file that changed.
class TWholeAttach : public MailTest::TAttach, public IMailAttachWhole
{
public:
    TWholeAttach(QByteArray data, qint64 whole) : TAttach(QStringLiteral("big.bin"), std::move(data)), FWhole(whole) {}
    QString CutReason() override { return Cut; }
    qint64 WholeSize() override { return FWhole; }
    QString SourceChange() override { return ++Asked > ChangeAfter ? Change : QString(); }

    QString Cut, Change;
    int ChangeAfter = 0; // the change shows from this ask on
    int Asked = 0;

private:
    qint64 FWhole;
};

QByteArray Data(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i * 31 + i / 977);
    return data;
}

} // namespace

// What the route writes is the whole content, told in pieces to its step;
// whatever keeps it from being whole refuses it with the reason, also when
// the file changes while it is read.
TEST(AttachHandOut, HandsOutTheWholeOrRefusesWithTheReason)
{
    const QByteArray data = Data(qsizetype(HandOutPieceBytes) * 2 + 123);
    {
        TWholeAttach whole(data, data.size());
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QList<qint64> steps;
        EXPECT_EQ(HandOutAttachment(whole, out, [&](qint64 Done, qint64 Whole) {
                      EXPECT_EQ(Whole, data.size());
                      steps << Done;
                      return true;
                  }),
                  data.size());
        EXPECT_EQ(out.data(), data);
        EXPECT_EQ(steps, (QList<qint64>{0, HandOutPieceBytes, 2 * HandOutPieceBytes, data.size()}));
    }
    struct TCase
    {
        const char *Name;
        qint64 Whole;
        const char *Cut, *Change;
        int ChangeAfter;
        const char *Told;
    };
    const TCase cases[] = {
        {"shorter than its structure", data.size() + 10, "", "", 0, "Only 2097275 of its 2097285 bytes could be read"},
        {"longer than its structure", data.size() - 10, "", "", 0, "holds 2097275 bytes where its message gives 2097265"},
        {"cut by a bound", data.size(), "The message was read only in part", "", 0, "read only in part"},
        {"file deleted", data.size(), "", "The mail file \"m.eml\" was deleted since it was shown", 0,
         "was deleted since it was shown"},
        {"file cut while read", data.size(), "", "The mail file \"m.eml\" was cut short since it was shown", 1,
         "was cut short since it was shown"},
        {"short because the file was cut", data.size() + 10, "", "The mail file \"m.eml\" was cut short since it was shown",
         1, "was cut short since it was shown"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TWholeAttach attach(data, c.Whole);
        attach.Cut = QLatin1String(c.Cut);
        attach.Change = QLatin1String(c.Change);
        attach.ChangeAfter = c.ChangeAfter;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        try {
            HandOutAttachment(attach, out);
            ADD_FAILURE() << "handed out";
        } catch (const EInOutError &e) {
            EXPECT_EQ(e.Failed(), QStringLiteral("The attachment cannot be read whole"));
            EXPECT_EQ(e.FileName(), QStringLiteral("big.bin"));
            EXPECT_TRUE(e.Reason().contains(QLatin1String(c.Told))) << e.Reason().toStdString();
        }
    }
}

// A task's wrapper of an attachment is handed out as what it stands for;
// a step that answers false stops the writing; an attachment without a
// whole size hands out what its content holds.
TEST(AttachHandOut, WrappersCancelAndAttachmentsOfNoStructure)
{
    const QByteArray data = Data(5000);
    auto cut = std::make_shared<TWholeAttach>(data, data.size());
    cut->Cut = QStringLiteral("The message was read only in part");
    const auto wrapper = TDynamicAttach::Create(nullptr, cut);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_THROW(HandOutAttachment(*wrapper, out), EInOutError);
    EXPECT_EQ(HandOutSize(*wrapper), data.size());

    TWholeAttach whole(data, data.size());
    EXPECT_THROW(HandOutAttachment(whole, out, [](qint64 Done, qint64) { return Done == 0; }), EHandOutCancelled);

    MailTest::TAttach plain(QStringLiteral("a.txt"), data);
    QBuffer all;
    all.open(QIODevice::WriteOnly);
    EXPECT_EQ(HandOutAttachment(plain, all), data.size());
    EXPECT_EQ(all.data(), data);
    EXPECT_EQ(HandOutSize(plain), -1);
}
