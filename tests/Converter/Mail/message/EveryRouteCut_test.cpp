#include "outlook/MsgTestWriter.h" // first: the compound-file library's headers come before Qt's

#include "../../../fuzz/MailCutWalk.h"
#include "../../../fuzz/MimeCutCheck.h"
#include "CutShapes.h"
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Mail files that nest one message in another or frame their data with a
// stated length, cut short at every Nth byte (as a download cut off leaves
// them) and read through every route into a reader: the file's own read,
// the preview's start and the rest it reads beside it, and the attached
// messages each opens, as deep as they nest. Every attachment is handed out
// with the whole file's bytes or refused with its reason, and none is
// missing unless a message on its way says the file ends inside it.

namespace {

struct TShape
{
    const char *Name;
    QString File;       // the name it is written as
    QByteArray Bytes;
    bool Cuttable;      // its structure tells every cut (else only bounds are placed)
    QStringList Wanted; // attachments the whole file hands out, nested ones as "outer/inner"
};

const std::vector<TShape> &Shapes()
{
    using namespace CutShapes;
    static const std::vector<TShape> shapes = [] {
        const QByteArray item = Item();
        const QStringList inItem{"fwd.msg", "fwd.msg/report.txt", "fwd.msg/photo.jpg", "fwd.msg/earlier.msg",
                                 "fwd.msg/earlier.msg/plan.txt"};
        const QStringList tnefFiles{"first.txt", "second.bin", "third.txt"};
        std::vector<TShape> all{
            {"msg in eml", "mail.eml", MsgInEml(item), true, inItem},
            {"msg in msg", "outer.msg", MsgInMsg(item), true, inItem},
            {"msg in tnef", "winmail.dat", MsgInTnef(), true, {"notes.txt", "earlier.msg", "earlier.msg/plan.txt"}},
            {"eml in multipart eml", "digest.eml", EmlInEmlMultipart(), true,
             {"inner.eml", "inner.eml/plan.txt", "inner.eml/data.bin"}},
            {"eml as the one body", "enclosed.eml", EmlInEmlOneBody(), true, {}},
            {"tnef, properties first", "first.dat", TnefAttachments(TTnefOrder::PropertiesFirst), true, tnefFiles},
            {"tnef, properties last", "last.dat", TnefAttachments(TTnefOrder::PropertiesLast), true, tnefFiles},
            {"tnef, no properties", "none.dat", TnefAttachments(TTnefOrder::NoProperties), true, tnefFiles},
            {"utf-16, one part", "wide1.eml", Utf16OnePart(Binary(3000, 5)), false, {"u16.bin"}},
            {"utf-16, multipart", "wide2.eml", Utf16Multipart(Binary(3000, 5)), true, {"u16.bin", "after.txt"}},
            {"lone cr after a boundary-like line", "lone.eml", LoneCr(), true, {"a.bin", "b.txt"}},
        };
        for (const TSMime kind : {TSMime::Signed, TSMime::Enveloped})
            for (const bool indefinite : {false, true})
                if (const QByteArray mail = OnePartSMime(kind, indefinite); !mail.isEmpty())
                    // Signed data is handed out as the content it signs.
                    all.push_back({kind == TSMime::Signed ? (indefinite ? "opaque-signed, open lengths" : "opaque-signed")
                                                          : (indefinite ? "enveloped, open lengths" : "enveloped"),
                                   "sealed.eml", mail, true,
                                   {kind == TSMime::Signed ? QStringLiteral("signed.txt") : QStringLiteral("smime.p7m")}});
        // The data as a .p7m file of its own; enveloped data is kept as
        // that file.
        for (const TSMime kind : {TSMime::Signed, TSMime::Enveloped})
            for (const bool indefinite : {false, true})
                if (const QByteArray data = SMimeData(kind, indefinite); !data.isEmpty())
                    all.push_back({kind == TSMime::Signed ? (indefinite ? "p7m file, signed, open lengths" : "p7m file, signed")
                                                          : (indefinite ? "p7m file, enveloped, open lengths" : "p7m file, enveloped"),
                                   "sealed.p7m", data, true,
                                   {kind == TSMime::Signed ? QStringLiteral("signed.txt") : QStringLiteral("sealed.p7m")}});
        return all;
    }();
    return shapes;
}

bool IsMime(const TShape &shape)
{
    return shape.File.endsWith(QLatin1String(".eml"));
}

// The points a shape is cut at: every Nth byte (about 60 of them), and for
// a MIME mail the bytes into its boundary lines and part headers.
std::vector<qint64> Points(const TShape &shape, int count = 60)
{
    const qint64 step = qMax<qint64>(1, shape.Bytes.size() / count);
    if (IsMime(shape) && !shape.File.startsWith(QLatin1String("wide"))) {
        std::vector<qint64> points = MimeCutCheck::CutPoints(shape.Bytes, step, {4});
        // No cut that no reader can tell from a whole file (a boundary-like
        // line cut before its lone CR or right after it).
        std::erase_if(points, [&shape](qint64 at) { return !MimeCutCheck::CutTellable(shape.Bytes, at); });
        return points;
    }
    std::vector<qint64> points;
    for (qint64 at = 1; at < shape.Bytes.size(); at += step)
        points.push_back(at);
    points.push_back(shape.Bytes.size() - 1);
    return points;
}

class EveryRouteCut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeMailModules();
        ASSERT_TRUE(Dir.isValid());
    }
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString sub = Dir.filePath(QString::number(++FCount % 4));
        QDir().mkpath(sub);
        const QString path = sub + u'/' + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }
    MailCutWalk::TOpen Opener(const QString &name)
    {
        return [this, name](const QByteArray &bytes) -> std::shared_ptr<IMailMessage> {
            return TFileMailMsgRequest::Create(Write(name, bytes), true)->OpenMessage();
        };
    }
    // The file as the preview reads it: its start, the rest read beside
    // it, every attachment handed out and every attached message opened.
    MimeCutCheck::TRead Preview(const QString &name, const QByteArray &bytes)
    {
        try {
            const TMailPreviewContent preview = ReadMailPreview(Write(name, bytes));
            if (!preview.Msg)
                return {{}, QStringLiteral("no message")};
            return MimeCutCheck::HandOutAll(*preview.Msg, Supports<IMailWholeParts>(preview.Msg).get());
        } catch (const Exception &e) {
            return {{}, e.Message()};
        }
    }
    QTemporaryDir Dir;
    int FCount = 0;
};

QString Report(const QStringList &faults)
{
    return QStringLiteral("%1 faults, the first ones:\n").arg(faults.size()) + faults.mid(0, 12).join(u'\n');
}

} // namespace

// The whole file of each shape hands out what it holds, to the depth of its
// nesting: the test's shapes are the nested ones they are meant to be.
TEST_F(EveryRouteCut, EveryShapeHandsOutItsNestedAttachmentsWhole)
{
    ASSERT_GE(Shapes().size(), 12u);
    // The shapes are the seeds of the fuzz targets of cut files: written to
    // this folder when it is given, named by the shape.
    const QString seeds = qEnvironmentVariable("TARROWIND_CUT_SEEDS");
    for (const TShape &shape : Shapes()) {
        SCOPED_TRACE(shape.Name);
        if (!seeds.isEmpty()) {
            QString name = QString::fromLatin1(shape.Name).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
            QFile seed(seeds + u'/' + name + u'.' + QFileInfo(shape.File).suffix());
            EXPECT_TRUE(seed.open(QIODevice::WriteOnly) && seed.write(shape.Bytes) == shape.Bytes.size());
        }
        MailCutWalk::TSaid said;
        const auto whole = MailCutWalk::HandOutAll(Opener(shape.File), shape.Bytes, &said);
        EXPECT_TRUE(said.empty()) << said.begin()->first.toStdString() << ": " << said.begin()->second.toStdString();
        for (const QString &key : shape.Wanted) {
            const auto it = whole.find(key);
            ASSERT_NE(it, whole.end()) << key.toStdString();
            EXPECT_TRUE(it->second.Given) << key.toStdString() << ": " << it->second.Reason.toStdString();
        }
    }
    // The mail that is one attached message: that message's attachments.
    const auto enclosed = std::find_if(Shapes().begin(), Shapes().end(),
                                       [](const TShape &s) { return s.File == QLatin1String("enclosed.eml"); });
    const auto read = MimeCutCheck::ReadFile(Write(enclosed->File, enclosed->Bytes));
    const auto has = [&read](const QString &name) {
        const auto in = [&name](const MimeCutCheck::TRead &r) {
            return std::any_of(r.Attachments.begin(), r.Attachments.end(),
                               [&name](const MimeCutCheck::THandedOut &a) { return a.Name == name && a.Given; });
        };
        return in(read) || std::any_of(read.Attachments.begin(), read.Attachments.end(), [&in](const auto &a) {
                   return a.Inner && in(*a.Inner);
               });
    };
    EXPECT_TRUE(has(QStringLiteral("plan.txt")));
    EXPECT_TRUE(has(QStringLiteral("data.bin")));
}

// The file's own read and the attached-message route, cut at every Nth
// byte: every attachment is the whole file's (md5) or refused with its
// reason, and none is missing without a word.
TEST_F(EveryRouteCut, TheFileAndItsAttachedMessagesCutAnywhere)
{
    for (const TShape &shape : Shapes()) {
        if (!shape.Cuttable)
            continue;
        SCOPED_TRACE(shape.Name);
        const auto open = Opener(shape.File);
        const auto whole = MailCutWalk::HandOutAll(open, shape.Bytes);
        const std::set<qsizetype> wholeStreams = MailCutWalk::TnefAttributeEnds(shape.Bytes);
        QStringList faults;
        for (const qint64 at : Points(shape)) {
            MailCutWalk::TSaid said;
            const auto cut = MailCutWalk::HandOutAll(open, shape.Bytes.left(at), &said);
            QStringList found = MailCutWalk::CheckCut(whole, cut);
            if (!wholeStreams.count(at))
                found += MailCutWalk::CheckUnsaid(whole, cut, said);
            for (const QString &fault : found)
                faults << QStringLiteral("cut at %1: ").arg(at) + fault;
        }
        EXPECT_TRUE(faults.isEmpty()) << Report(faults).toStdString();
    }
}

// The preview's read of each cut file: its start, the rest read beside it,
// and the attached messages it opens, against the whole file's read.
TEST_F(EveryRouteCut, ThePreviewsReadOfACutFile)
{
    for (const TShape &shape : Shapes()) {
        if (!shape.Cuttable)
            continue;
        SCOPED_TRACE(shape.Name);
        const MimeCutCheck::TRead whole = Preview(shape.File, shape.Bytes);
        QStringList faults;
        for (const qint64 at : Points(shape))
            for (const QString &fault : MimeCutCheck::Faults(whole, Preview(shape.File, shape.Bytes.left(at)), false))
                faults << QStringLiteral("cut at %1: ").arg(at) + fault;
        EXPECT_TRUE(faults.isEmpty()) << Report(faults).toStdString();
    }
}

// A start bounded at every Nth byte of each MIME shape, whole and cut short
// (a bound in a mail is how the preview reads a large one): nothing that
// the whole file holds is refused or missing, nothing cut is whole. Signed
// data whose start the bound ends inside is read as the whole file's read
// reads it once the rest is read: the content it signs.
TEST_F(EveryRouteCut, AStartBoundedAnywhere)
{
    for (const TShape &shape : Shapes()) {
        if (!IsMime(shape))
            continue;
        SCOPED_TRACE(shape.Name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QStringList faults = MimeCutCheck::CheckMail(folder.path(), shape.Bytes, Points(shape, 25), shape.Cuttable);
        if (shape.File == QLatin1String("lone.eml")) { // the lone CR: every byte as the bound
            std::vector<qint64> every;
            for (qint64 at = 1; at < shape.Bytes.size(); ++at)
                every.push_back(at);
            faults += MimeCutCheck::CheckMail(folder.path(), shape.Bytes, every, false);
        }
        EXPECT_TRUE(faults.isEmpty()) << Report(faults).toStdString();
    }
}

// The cuts left out as no reader can tell them from a whole file are only
// those of a boundary-like line right before its lone CR or right after it;
// a CR LF, a line that is no boundary or one with a CR inside stays cut.
TEST(CutTellable, OnlyABoundaryLikeLineAtItsLoneCr)
{
    struct TCase
    {
        QByteArray Mail;
        qint64 At;
        bool Tellable;
    };
    const TCase cases[] = {
        {"a\n--m1--\roC\n", 8, false}, // before the lone CR
        {"a\n--m1--\roC\n", 9, false}, // right after it
        {"a\n--m1--\roC\n", 7, true},  // inside the line
        {"a\n--m1--\roC\n", 10, true}, // past the CR
        {"a\n--m1\r\roC\n", 7, false}, // after a lone CR that another follows
        {"a\n--m1\r\roC\n", 8, true},  // that line has a CR inside
        {"a\n--m1\r\nb\n", 6, true},   // a CR LF ends the line in the whole file too
        {"a\n--m1\r\nb\n", 7, true},
        {"a\n-m1\roC\n", 5, true},     // no boundary-like line
        {"a\nx--m1\roC\n", 7, true},
        {"--m1\roC\n", 4, false},      // the file's first line
        {"a\n--m1\r", 6, false},       // the whole file ends in the lone CR
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MimeCutCheck::CutTellable(c.Mail, c.At), c.Tellable) << c.Mail.toStdString() << " cut at " << c.At;
}
