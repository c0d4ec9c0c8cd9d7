// GLib's headers come before Qt's: Qt's keyword macros clash with GLib's names.
#include <gsf/gsf.h>

#include "../../../fuzz/MailCutWalk.h"
#include "outlook/ExtSMMSG.h"
#include "message/FileMailMsg.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OutlookMsg2.h"
#include "TnefTestWriter.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

// Outlook items and winmail.dat files cut short wherever a download may
// stop, read through the one route attachments leave by: each attachment
// is handed out whole, exactly as attached (an OLE object unwrapped to the
// file it holds), or refused with the reason.

namespace {

using W = TTnefTestWriter;

// A compound file of the given top-level streams.
QByteArray Compound(const std::vector<std::pair<QByteArray, QByteArray>> &streams)
{
    InitializeMsgLibrary();
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *root = gsf_outfile_msole_new(sink);
    for (const auto &[name, data] : streams) {
        GsfOutput *out = gsf_outfile_new_child(root, name.constData(), FALSE);
        gsf_output_write(out, size_t(data.size()), reinterpret_cast<const guint8 *>(data.constData()));
        gsf_output_close(out);
        g_object_unref(out);
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    const QByteArray result(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                            qsizetype(gsf_output_size(sink)));
    g_object_unref(sink);
    return result;
}

QByteArray Text(const QByteArray &line, int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += line + ' ' + QByteArray::number(i) + "\r\n";
    return out;
}

// A Works word-processor document: its root holds the text in a CONTENTS
// stream (larger than a small block stream holds) beside the spelling list.
QByteArray WorksDocument()
{
    return Compound({{"CONTENTS", Text("Dear Anna, the letter as written in Works.", 160)},
                     {"SPELLING", QByteArray(200, '\x07')}});
}

// The file an OLE object holds, and the object's storage around it.
QByteArray OleContents()
{
    return Text("BM drawing rows", 60);
}
QByteArray OleStorage()
{
    return Compound({{"\x01Ole", QByteArray::fromHex("0100000200000000000000000000000000000000")},
                     {"\x03ObjInfo", QByteArray::fromHex("000003000400")},
                     {"CONTENTS", OleContents()}});
}

// The picture Outlook writes before an attachment's data.
QByteArray MetaFile()
{
    return QByteArray::fromHex("010009000003") + QByteArray(600, '\x11');
}

struct TFixture
{
    QString Name;                      // the file's name
    QByteArray File;                   // its bytes
    std::map<QString, QByteArray> Expected; // attachment place -> the bytes it must hand out
    QStringList Given;                 // attachments handed out whose bytes are the reader's own (a message)
};

// An attachment in the order Outlook writes one: the rendering, the title,
// the metafile, the data, then the MAPI properties.
void OutlookAttachment(W &w, const QByteArray &name, const QByteArray &data, quint32 method = 1)
{
    w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
    w.Attribute(2, W::attAttachTitle, name + '\0');
    w.Attribute(2, 0x00068011, MetaFile());
    w.Attribute(2, W::attAttachData, data);
    w.Attribute(2, W::attAttachment,
                W::Block({W::Str8(0x3704001E, name), W::Str8(0x3707001E, name), W::Binary(0x37010102, data),
                          W::Int32(0x37050003, method), W::Int32(0x0E200003, quint32(data.size()))}));
}

void MessageHead(W &w, const QByteArray &subject)
{
    w.Attribute(1, W::attOemCodepage, W::Le32(1252) + W::Le32(437));
    w.Attribute(1, W::attMessageClass, QByteArray("IPM.Microsoft Mail.Note") + '\0');
    w.Attribute(1, W::attSubject, subject + '\0');
    w.Message({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0037001E, subject), W::Str8(0x0042001E, "Bob Example"),
               W::Str8(0x0065001E, "bob@example.com"), W::Str8(0x0064001E, "SMTP"),
               W::Str8(0x1000001E, Text("The body of " + subject, 20))});
}

// winmail.dat as Outlook writes it: a text file, a Works document and a
// picture by value, an OLE object, and a forwarded message with an
// attachment of its own.
TFixture OutlookTnef()
{
    TFixture f;
    f.Name = QStringLiteral("winmail.dat");
    const QByteArray report = Text("row;value", 120);
    const QByteArray works = WorksDocument();
    const QByteArray note = Text("inner note", 40);
    W w;
    MessageHead(w, "Papers for Friday");
    OutlookAttachment(w, "report.txt", report);
    OutlookAttachment(w, "letter.wps", works);
    // The OLE object: its rendering says so, its storage is its data.
    w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0200FFFFFFFF00000000010001000000"));
    w.Attribute(2, 0x00068011, MetaFile());
    w.Attribute(2, W::attAttachment,
                W::Block({W::Str8(0x3707001E, "drawing.bmp"), W::Int32(0x37050003, 6),
                          W::Binary(0x3701000D, QByteArray::fromHex("0B03020000000000C000000000000046") + OleStorage())}));
    // The forwarded message, a TNEF stream of its own.
    W inner;
    MessageHead(inner, "inner");
    OutlookAttachment(inner, "note.txt", note);
    w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
    w.Attribute(2, W::attAttachTitle, QByteArray("inner.msg") + '\0');
    w.Attribute(2, W::attAttachment,
                W::Block({W::Str8(0x3001001E, "inner.msg"), W::Int32(0x37050003, 5), W::Message(inner.Data())}));
    f.File = w.Data();
    f.Expected = {{QStringLiteral("report.txt"), report},
                  {QStringLiteral("letter.wps"), works},
                  {QStringLiteral("drawing.bmp"), OleContents()},
                  {QStringLiteral("inner.msg/note.txt"), note}};
    f.Given = {QStringLiteral("inner.msg")};
    return f;
}

// The same attachments in an Outlook item.
TFixture OutlookItem()
{
    using namespace MsgTest;
    TFixture f;
    f.Name = QStringLiteral("papers.msg");
    const QByteArray report = Text("row;value", 120);
    const QByteArray works = WorksDocument();
    const QByteArray note = Text("inner note", 40);
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg->SetString(0x0037001F, QStringLiteral("Papers for Friday"));
    msg->SetString(0x1000001F, QString::fromLatin1(Text("The body", 20)));
    AddAttachment(*msg, QStringLiteral("report.txt"), report)->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("letter.wps"), works)->SetInt32(0x37050003, 1);
    // An OLE object: a storage whose CONTENTS stream is the file.
    auto ole = NewSet();
    ole->SetString(0x3707001F, QStringLiteral("drawing.bmp"));
    ole->SetInt32(0x37050003, 6);
    TMapiProperty object;
    object.Tag = 0x3701000D;
    object.Data = OleContents();
    ole->Add(object);
    msg->Attachments.push_back(ole);
    auto inner = NewSet();
    inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    inner->SetString(0x0037001F, QStringLiteral("inner"));
    AddAttachment(*inner, QStringLiteral("note.txt"), note)->SetInt32(0x37050003, 1);
    AddEmbedded(*msg, QStringLiteral("inner.msg"), inner)->SetInt32(0x37050003, 5);
    f.File = Write(*msg);
    f.Expected = {{QStringLiteral("report.txt"), report},
                  {QStringLiteral("letter.wps"), works},
                  {QStringLiteral("drawing.bmp"), OleContents()},
                  {QStringLiteral("inner.msg/note.txt"), note}};
    f.Given = {QStringLiteral("inner.msg")};
    return f;
}

// Where a group's MAPI properties stand beside its data attribute.
enum class TPropsAt { Before, After, Absent };

const QByteArray kPublicStrings = QByteArray::fromHex("2903020000000000C000000000000046");
const QByteArray kCommonSet = QByteArray::fromHex("0820060000000000C000000000000046");

// winmail.dat whose attachment groups carry their properties before their
// data, after it, or not at all: a text file, a forwarded message (its own
// stream, with a named property and an attachment; only properties carry a
// message, in every order), and a table whose properties name a property
// the stream has not named before.
TFixture OrderedTnef(TPropsAt at)
{
    const QByteArray notes = Text("meeting notes", 50);
    const QByteArray table = Text("col;col;col", 70);
    const QByteArray inside = Text("inside the forward", 30);
    W inner;
    MessageHead(inner, "forwarded");
    inner.Message({W::Named(W::Unicode(0x8000001F, "inner keyword"), kPublicStrings, 0, QStringLiteral("Keywords"))});
    OutlookAttachment(inner, "inside.txt", inside);
    W w;
    MessageHead(w, "orders");
    const QByteArray byValue = QByteArray::fromHex("0100FFFFFFFF00000000010001000000");
    const auto group = [&](const QByteArray &name, const QByteArray &data, std::vector<W::TProp> props) {
        w.Attribute(2, W::attAttachRenddata, byValue);
        w.Attribute(2, W::attAttachTitle, name + '\0');
        props.insert(props.begin(), {W::Str8(0x3707001E, name), W::Int32(0x37050003, 1)});
        if (at == TPropsAt::Before)
            w.Attribute(2, W::attAttachment, W::Block(props));
        w.Attribute(2, W::attAttachData, data);
        if (at == TPropsAt::After) {
            props.push_back(W::Binary(0x37010102, data));
            w.Attribute(2, W::attAttachment, W::Block(props));
        }
    };
    group("notes.txt", notes, {});
    w.Attribute(2, W::attAttachRenddata, byValue);
    w.Attribute(2, W::attAttachTitle, QByteArray("forward.msg") + '\0');
    w.Attribute(2, W::attAttachment,
                W::Block({W::Str8(0x3001001E, "forward.msg"), W::Int32(0x37050003, 5), W::Message(inner.Data())}));
    group("table.csv", table, {W::Named(W::Int32(0x80000003, 7), kCommonSet, 0x8510)});
    TFixture f;
    f.Name = QStringLiteral("winmail.dat");
    f.File = w.Data();
    f.Expected = {{QStringLiteral("notes.txt"), notes},
                  {QStringLiteral("table.csv"), table},
                  {QStringLiteral("forward.msg/inside.txt"), inside}};
    f.Given = {QStringLiteral("forward.msg")};
    return f;
}

// Where the attributes of a TNEF stream end (the signature's end first):
// a stream cut there holds only whole attributes.
std::vector<qsizetype> AttributeEnds(const QByteArray &tnef)
{
    std::vector<qsizetype> ends{6};
    for (qsizetype at = 6; at + 9 <= tnef.size();) {
        at += 9 + qsizetype(qFromLittleEndian<quint32>(tnef.constData() + at + 5)) + 2;
        ends.push_back(at);
    }
    return ends;
}

// Why the message says it is not whole, empty when it does not.
QString MessageCut(const std::shared_ptr<IMailMessage> &msg)
{
    const auto whole = Supports<IMailWholeParts>(msg);
    return whole ? whole->MessageCutReason() : QString();
}

// The bytes opened as a stream, through the mail file request (the route of
// a TNEF stream of any name).
std::shared_ptr<IMailMessage> OpenStream(const QByteArray &bytes)
{
    auto stream = std::make_shared<QBuffer>();
    stream->setData(bytes);
    stream->open(QIODevice::ReadOnly);
    return TFileMailMsgRequest::Create(stream)->OpenMessage();
}

class OutlookCutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeMailModules();
        ASSERT_TRUE(Dir.isValid());
    }
    // Opens the bytes as the named file, through the mail file request.
    MailCutWalk::TOpen Opener(const QString &name)
    {
        return [this, name](const QByteArray &bytes) -> std::shared_ptr<IMailMessage> {
            const QString sub = Dir.filePath(QString::number(++FCount));
            QDir().mkpath(sub);
            const QString path = sub + u'/' + name;
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return nullptr;
            f.close();
            return TFileMailMsgRequest::Create(path, true)->OpenMessage();
        };
    }
    // The whole file hands every attachment out exactly as expected.
    void ExpectWhole(const TFixture &f)
    {
        const auto out = MailCutWalk::HandOutAll(Opener(f.Name), f.File);
        for (const auto &[place, bytes] : f.Expected) {
            SCOPED_TRACE(place.toStdString());
            const auto it = out.find(place);
            ASSERT_NE(it, out.end());
            EXPECT_TRUE(it->second.Given) << it->second.Reason.toStdString();
            EXPECT_EQ(it->second.Written, bytes.size());
            EXPECT_EQ(it->second.Told, bytes.size());
            EXPECT_EQ(it->second.Md5, QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
        }
        for (const QString &place : f.Given) {
            ASSERT_TRUE(out.count(place)) << place.toStdString();
            EXPECT_TRUE(out.at(place).Given) << out.at(place).Reason.toStdString();
        }
        EXPECT_EQ(out.size(), f.Expected.size() + f.Given.size());
    }
    QTemporaryDir Dir;
    int FCount = 0;
};

} // namespace

TEST_F(OutlookCutTest, WinmailDatHandsOutWholeAttachmentsOrRefuses)
{
    const TFixture f = OutlookTnef();
    ExpectWhole(f);
    const QStringList faults = MailCutWalk::CheckCuts(Opener(f.Name), f.File, f.File.size() / 250);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

TEST_F(OutlookCutTest, OutlookItemHandsOutWholeAttachmentsOrRefuses)
{
    const TFixture f = OutlookItem();
    ExpectWhole(f);
    const QStringList faults = MailCutWalk::CheckCuts(Opener(f.Name), f.File, f.File.size() / 250);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// Cut before an attachment's data, inside the metafile or the data
// attribute's head, or inside the data: the attachment says it is damaged,
// tells no size, and gives nothing by any route.
TEST_F(OutlookCutTest, TnefCutBeforeTheDataLeavesTheAttachmentDamaged)
{
    const QByteArray data = Text("generated points", 50);
    W w;
    MessageHead(w, "points");
    OutlookAttachment(w, "generpts.src", data);
    const QByteArray whole = w.Data();
    const qsizetype dataAt = whole.indexOf(data);
    const qsizetype metaAt = whole.indexOf(MetaFile());
    ASSERT_GT(dataAt, 0);
    ASSERT_GT(metaAt, 0);
    for (const qsizetype cut : {metaAt + 10, dataAt - 9, dataAt - 4, dataAt + 100}) {
        SCOPED_TRACE(cut);
        const auto msg = Opener(QStringLiteral("winmail.dat"))(whole.left(cut));
        ASSERT_TRUE(msg);
        ASSERT_EQ(msg->Attaches()->Count(), 1);
        const auto a = msg->Attaches()->GetAttach(0);
        auto *faced = dynamic_cast<IMailAttachWhole *>(a.get());
        ASSERT_TRUE(faced);
        EXPECT_EQ(faced->CutReason(), QStringLiteral("The TNEF data ends inside this attachment"));
        EXPECT_EQ(faced->WholeSize(), -1);
        EXPECT_THROW(a->Content(), EFileError);
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        EXPECT_THROW(HandOutAttachment(*a, target), EInOutError);
    }
    // Cut inside the properties after the data: the data read whole is the
    // attachment.
    const auto msg = Opener(QStringLiteral("winmail.dat"))(whole.left(whole.size() - 30));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->Attaches()->Count(), 1);
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    EXPECT_EQ(HandOutAttachment(*msg->Attaches()->GetAttach(0), target), data.size());
    EXPECT_EQ(target.data(), data);
}

// Files attached by value are the files: a compound file (a Works
// document, an Office file) is handed out whole whatever its name; only an
// OLE object is unwrapped, and one whose storage cannot be read is refused
// with the reason, never handed out as its wrapper.
TEST_F(OutlookCutTest, ByValueCompoundFilesStayWholeOleObjectsAreUnwrapped)
{
    using namespace MsgTest;
    const QByteArray works = WorksDocument();
    QByteArray brokenStorage = OleStorage();
    brokenStorage.truncate(1024); // the signature, but not the storage's blocks
    auto msg = NewSet();
    msg->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    AddAttachment(*msg, QStringLiteral("letter.wps"), works)->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("LETTER2.WPS"), works); // no method recorded
    AddAttachment(*msg, QStringLiteral("bytes.bin"), OleStorage())->SetInt32(0x37050003, 1);
    AddAttachment(*msg, QStringLiteral("object.bmp"), OleStorage())->SetInt32(0x37050003, 6);
    AddAttachment(*msg, QStringLiteral("broken.bmp"), brokenStorage)->SetInt32(0x37050003, 6);
    const auto out = MailCutWalk::HandOutAll(Opener(QStringLiteral("byvalue.msg")), Write(*msg));
    const auto md5 = [](const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); };
    EXPECT_EQ(out.at(QStringLiteral("letter.wps")).Md5, md5(works));
    EXPECT_EQ(out.at(QStringLiteral("LETTER2.WPS")).Md5, md5(works));
    EXPECT_EQ(out.at(QStringLiteral("bytes.bin")).Md5, md5(OleStorage()));
    EXPECT_EQ(out.at(QStringLiteral("object.bmp")).Md5, md5(OleContents()));
    EXPECT_FALSE(out.at(QStringLiteral("broken.bmp")).Given);
    EXPECT_FALSE(out.at(QStringLiteral("broken.bmp")).Reason.isEmpty());

    // The same in winmail.dat: the legacy data attribute and the property
    // block; an OLE object known by its rendering alone.
    W w;
    MessageHead(w, "by value");
    OutlookAttachment(w, "letter.wps", works);
    w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0200FFFFFFFF00000000010001000000"));
    w.Attribute(2, W::attAttachData, OleStorage());
    w.Attribute(2, W::attAttachment, W::Block({W::Str8(0x3707001E, "object.bmp")}));
    w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0200FFFFFFFF00000000010001000000"));
    w.Attribute(2, W::attAttachData, brokenStorage);
    w.Attribute(2, W::attAttachment, W::Block({W::Str8(0x3707001E, "broken.bmp")}));
    const auto dat = MailCutWalk::HandOutAll(Opener(QStringLiteral("winmail.dat")), w.Data());
    EXPECT_EQ(dat.at(QStringLiteral("letter.wps")).Md5, md5(works));
    EXPECT_EQ(dat.at(QStringLiteral("letter.wps")).Told, works.size());
    EXPECT_EQ(dat.at(QStringLiteral("object.bmp")).Md5, md5(OleContents()));
    EXPECT_FALSE(dat.at(QStringLiteral("broken.bmp")).Given);
    EXPECT_FALSE(dat.at(QStringLiteral("broken.bmp")).Reason.isEmpty());
}

// An embedded message's name gets the extension once.
TEST_F(OutlookCutTest, EmbeddedMessageNamesGetTheExtensionOnce)
{
    using namespace MsgTest;
    for (const char *name : {"inner.msg", "INNER.MSG", "inner"}) {
        auto inner = NewSet();
        inner->SetString(0x001A001F, QStringLiteral("IPM.Note"));
        auto attach = NewSet();
        attach->SetString(0x3001001F, QString::fromLatin1(name));
        TMapiProperty p;
        p.Tag = 0x3701000D;
        p.Object = inner;
        attach->Add(p);
        const QString expected = QString::fromLatin1(name).endsWith(QLatin1String(".msg"), Qt::CaseInsensitive)
                                     ? QString::fromLatin1(name)
                                     : QString::fromLatin1(name) + QStringLiteral(".msg");
        EXPECT_EQ(TOutlookAttachment::FileName(*attach, 0), expected);
    }
}

// Seeds of the fuzz target that cuts files: the two files above, and the
// streams whose groups hold their properties before their data, after it
// or not at all.
TEST_F(OutlookCutTest, DISABLED_WriteFuzzSeeds)
{
    const QString dir = qEnvironmentVariable("TARROWIND_SEED_DIR");
    ASSERT_FALSE(dir.isEmpty());
    std::vector<std::pair<QString, QByteArray>> seeds;
    for (const TFixture &f : {OutlookTnef(), OutlookItem()})
        seeds.emplace_back(f.Name, f.File);
    seeds.emplace_back(QStringLiteral("groups-properties-first.dat"), OrderedTnef(TPropsAt::Before).File);
    seeds.emplace_back(QStringLiteral("groups-properties-last.dat"), OrderedTnef(TPropsAt::After).File);
    seeds.emplace_back(QStringLiteral("groups-without-properties.dat"), OrderedTnef(TPropsAt::Absent).File);
    for (const auto &[name, bytes] : seeds) {
        QFile file(dir + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

// Groups written without their properties: an attachment whose data
// attribute was read whole is whole, the last one as the others; one the
// stream ends before or inside its data is damaged. Only a compound file
// read whole waits for the properties, which may make it an OLE object
// whose contents are the file.
TEST_F(OutlookCutTest, TnefGroupsWithoutPropertiesAreWholeWithTheirData)
{
    const QByteArray one = Text("first file", 40), two = Text("second file", 60);
    W w;
    MessageHead(w, "no properties");
    for (const auto &[name, data] : {std::pair{QByteArray("one.txt"), one}, std::pair{QByteArray("two.txt"), two}}) {
        w.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
        w.Attribute(2, W::attAttachTitle, name + '\0');
        w.Attribute(2, W::attAttachData, data);
    }
    const QByteArray whole = w.Data();
    const auto md5 = [](const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); };
    const auto out = MailCutWalk::HandOutAll(Opener(QStringLiteral("winmail.dat")), whole);
    EXPECT_EQ(out.at(QStringLiteral("one.txt")).Md5, md5(one));
    EXPECT_EQ(out.at(QStringLiteral("two.txt")).Md5, md5(two));

    const qsizetype twoAt = whole.indexOf(two);
    ASSERT_GT(twoAt, 0);
    for (const qsizetype cut : {twoAt - 20, twoAt - 4, twoAt + 100, qsizetype(whole.size() - 1)}) {
        SCOPED_TRACE(cut);
        const auto msg = Opener(QStringLiteral("winmail.dat"))(whole.left(cut));
        ASSERT_TRUE(msg);
        ASSERT_EQ(msg->Attaches()->Count(), 2);
        auto *first = dynamic_cast<IMailAttachWhole *>(msg->Attaches()->GetAttach(0).get());
        auto *second = dynamic_cast<IMailAttachWhole *>(msg->Attaches()->GetAttach(1).get());
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->CutReason(), QString());
        EXPECT_EQ(second->CutReason(), QStringLiteral("The TNEF data ends inside this attachment"));
    }

    W compound;
    MessageHead(compound, "a document last");
    compound.Attribute(2, W::attAttachRenddata, QByteArray::fromHex("0100FFFFFFFF00000000010001000000"));
    compound.Attribute(2, W::attAttachTitle, QByteArray("letter.wps") + '\0');
    compound.Attribute(2, W::attAttachData, WorksDocument());
    const auto msg = Opener(QStringLiteral("winmail.dat"))(compound.Data());
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->Attaches()->Count(), 1);
    auto *document = dynamic_cast<IMailAttachWhole *>(msg->Attaches()->GetAttach(0).get());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->CutReason(), QStringLiteral("The TNEF data ends inside this attachment"));
}

// Every order of a group's attributes, cut at every few bytes and at,
// just after and inside every attribute's end, by both routes a TNEF
// stream is read by: each attachment is handed out with the bytes the
// whole stream gives it (the forwarded message too, once its group is
// read) or refused with the reason; a stream cut inside an attribute says
// the file ends inside the message, one cut between attributes does not.
TEST_F(OutlookCutTest, TnefInEveryAttributeOrderHandsOutWholeOrRefuses)
{
    const QString endsInside = QStringLiteral("The mail file ends inside the message");
    for (const auto &[order, label] : {std::pair{TPropsAt::Before, "before"}, std::pair{TPropsAt::After, "after"},
                                       std::pair{TPropsAt::Absent, "absent"}}) {
        SCOPED_TRACE(label);
        const TFixture f = OrderedTnef(order);
        ExpectWhole(f);
        const std::vector<qsizetype> ends = AttributeEnds(f.File);
        ASSERT_EQ(ends.back(), f.File.size());
        // The forwarded message's group ends where the table's rendering
        // begins, the attribute before the table's title.
        const qsizetype titleAt = f.File.indexOf(QByteArray("table.csv") + '\0') - 9;
        const auto titleEnd = std::find(ends.begin(), ends.end(), titleAt);
        ASSERT_TRUE(titleEnd != ends.end() && titleEnd - ends.begin() >= 2);
        const qsizetype forwardEnd = *(titleEnd - 1);
        // Cuts from the first whole attribute on (before it the stream is
        // no TNEF to read).
        std::set<qsizetype> cuts;
        for (qsizetype at = ends[1]; at < f.File.size(); at += f.File.size() / 150)
            cuts.insert(at);
        for (const qsizetype e : ends)
            for (const qsizetype c : {e, e + 1, e + 5, e + 9, e + 12})
                if (c >= ends[1] && c < f.File.size())
                    cuts.insert(c);
        const std::set<qsizetype> boundaries(ends.begin(), ends.end());
        for (const auto &[route, open] : {std::pair<const char *, MailCutWalk::TOpen>{"file", Opener(f.Name)},
                                          std::pair<const char *, MailCutWalk::TOpen>{"stream", OpenStream}}) {
            SCOPED_TRACE(route);
            const MailCutWalk::THandOuts whole = MailCutWalk::HandOutAll(open, f.File);
            ASSERT_TRUE(whole.count(QStringLiteral("forward.msg")));
            for (const qsizetype cut : cuts) {
                SCOPED_TRACE(cut);
                const QByteArray bytes = f.File.left(cut);
                const auto msg = open(bytes);
                ASSERT_TRUE(msg);
                EXPECT_EQ(MessageCut(msg), boundaries.count(cut) ? QString() : endsInside);
                MailCutWalk::THandOuts out;
                MailCutWalk::HandOutAll(msg, out);
                const QStringList faults = MailCutWalk::CheckCut(whole, out);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                if (cut >= forwardEnd) {
                    ASSERT_TRUE(out.count(QStringLiteral("forward.msg")));
                    EXPECT_TRUE(out.at(QStringLiteral("forward.msg")).Given);
                }
            }
        }
    }
}

// A damaged attachment is listed under the name its group gave it, by
// both routes, with the reason in place of its data.
TEST_F(OutlookCutTest, TnefDamagedAttachmentKeepsItsName)
{
    for (const TPropsAt order : {TPropsAt::Before, TPropsAt::After, TPropsAt::Absent}) {
        const TFixture f = OrderedTnef(order);
        const QByteArray table = f.Expected.at(QStringLiteral("table.csv"));
        const qsizetype cut = f.File.indexOf(table) + 40;
        for (const MailCutWalk::TOpen &open : {Opener(f.Name), MailCutWalk::TOpen(OpenStream)}) {
            const auto msg = open(f.File.left(cut));
            ASSERT_TRUE(msg);
            ASSERT_EQ(msg->Attaches()->Count(), 3);
            const auto a = msg->Attaches()->GetAttach(2);
            EXPECT_EQ(a->FileName(), QStringLiteral("table.csv"));
            const auto whole = Supports<IMailAttachWhole>(a);
            ASSERT_TRUE(whole);
            EXPECT_EQ(whole->CutReason(), QStringLiteral("The TNEF data ends inside this attachment"));
            QBuffer target;
            target.open(QIODevice::WriteOnly);
            EXPECT_THROW(HandOutAttachment(*a, target), EInOutError);
            EXPECT_EQ(target.size(), 0);
        }
    }
}
