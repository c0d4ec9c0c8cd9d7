/*
 * Checks how the mail conversion options behave: their defaults, what choosing an output type
 * changes, what is saved and loaded, and how output and attachment names are built from patterns.
 * Small in-memory messages, recipients and attachments replace parsed mail, so a test sets a
 * subject or a date and compares the resulting text exactly. Most cases are tables of input and
 * expected output run in a loop, with the row streamed into the failure message. The last tests
 * also use real temporary folders and global variables such as DefaultFolder, XMLFolderOverride
 * and SchemeCheckHook, which they reset at the end because later tests in the same process would
 * see them.
 */
#include "tasks/MailProp.h"
#include "../../Core/Formats/FormatTestSupport.h"
#include "model/ContactIntf.h"
#include "ConvMailOptions.h"
#include "tasks/StartUp.h"
#include "tasks/dmEML.h"
#include "FileList.h"
#include "model/MailMsgObj.h"
#include "TemplateEngine.h"
#include "TestSupport.h"
#include "xFileUtil.h"
#include "xDateFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace MailOptions;

namespace {

// A recipient with fixed values. Caption falls back to the address when the name is empty, so a
// recipient without a name still has something to show.
class TFakeRecipient : public IMailRecipient
{
public:
    TFakeRecipient(QString AName, QString AEMail) : FName(std::move(AName)), FEMail(std::move(AEMail)) {}
    QString Caption() override { return FName.isEmpty() ? FEMail : FName; }
    QString Name() override { return FName; }
    QString EMail() override { return FEMail; }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    QString FName, FEMail;
};

// The list is a public vector that tests fill directly. GetRecipient uses at(), so a wrong index
// throws instead of reading past the end; a negative one becomes a huge size_t and throws as well.
class TFakeRecipients : public TCustomMailRecipientList
{
public:
    std::vector<std::shared_ptr<IMailRecipient>> Items;
    std::shared_ptr<IMailRecipient> GetRecipient(int index) override { return Items.at(size_t(index)); }
    int Count() override { return int(Items.size()); }
};

// Only the file name carries data. Content returns null and the descriptive fields are empty, so
// this class suits tests of naming but not of reading an attachment.
class TFakeAttach : public TCustomMailAttach
{
public:
    explicit TFakeAttach(QString AName) : FName(std::move(AName)) {}
    QString RawFileName() override { return FName; }
    std::shared_ptr<QIODevice> Content() override { return nullptr; }
    QString ContentID() override { return QString(); }
    QString ContentType() override { return QString(); }
    QString ContentDisposition() override { return QString(); }
    QString ContentLocation() override { return QString(); }
    std::shared_ptr<IMailMessage> AsMailMessage() override { return nullptr; }

private:
    QString FName;
};

class TFakeAttaches : public TCustomMailAttachList
{
public:
    std::vector<std::shared_ptr<IMailAttach>> Items;
    std::shared_ptr<IMailAttach> GetAttach(int index) override { return Items.at(size_t(index)); }
    int Count() override { return int(Items.size()); }
};

// A message whose parts are public fields, so a test can change the subject, bodies, sender or
// lists between two calls and see the effect on the next name or macro value.
class TFakeMessage : public IMailMessage
{
public:
    QString SubjectText;
    std::shared_ptr<IMailRecipient> From = std::make_shared<TFakeRecipient>(QStringLiteral("Ann Smith"),
                                                                            QStringLiteral("ann@example.org"));
    std::shared_ptr<TFakeRecipients> To = std::make_shared<TFakeRecipients>();
    std::shared_ptr<TFakeAttaches> Files = std::make_shared<TFakeAttaches>();
    QString TextBody, HTMLBody;
    // Zero stands for a message without a date. The [date] macro then expands to nothing, as the
    // expected name "12.  - Hello.pdf" with its two spaces shows.
    TDateTime Sent = 0;

    std::shared_ptr<IMailRecipient> Sender() override { return From; }
    QString SenderIP() override { return QString(); }
    QString Subject() override { return SubjectText; }
    // Only the mrtTo list is kept in the message. Another type gets a new empty list on each call,
    // so callers receive no null pointer, but entries added to that list are lost.
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) override
    {
        return rType == mrtTo ? std::static_pointer_cast<IMailRecipientList>(To)
                              : std::make_shared<TFakeRecipients>();
    }
    QString Body(TMailBodyType bType) override { return bType == mbtText ? TextBody : bType == mbtHTML ? HTMLBody : QString(); }
    TDateTime Date(TMailDateType dType) override { return dType == mdClientSubmit ? Sent : 0; }
    QString Headers() override { return QString(); }
    std::shared_ptr<IMailAttachList> Attaches() override { return Files; }
};

// A contact that is also a full message, so it can be passed to the same naming method as ordinary
// mail.
class TFakeContact : public TFakeMessage, public IContact
{
public:
    QMap<int, QString> Values;
    // A field that was not set comes back as an empty string, since QMap::value returns a default
    // value for a missing key and does not insert it.
    QVariant GetField(TContactField index) override { return Values.value(int(index)); }
};

// Builds a message with no recipients, attachments or bodies. Leaving out the date gives an
// undated message.
std::shared_ptr<TFakeMessage> Message(const QString &Subject, TDateTime Sent = 0)
{
    auto m = std::make_shared<TFakeMessage>();
    m->SubjectText = Subject;
    m->Sent = Sent;
    return m;
}

// The fixed time of 10:30 gives the value a time part, so a comparison after saving and loading
// also notices a lost time and not just a wrong day.
TDateTime Day(int Year, int Month, int Dayn)
{
    return DateTimeFromQDateTime(QDateTime(QDate(Year, Month, Dayn), QTime(10, 30)));
}

// The template's value of one macro for a message.
QString MacroValue(TMailProperties &Options, const QString &Macro, const std::shared_ptr<IMailMessage> &Msg,
                   int Index = 1)
{
    // Macro has to contain at least one macro, because macro 0 is used without a check.
    // ProcessTemplateMacro stores its result in the macro object inside t, which is why the value
    // is read back from there.
    TTemplate t(Macro);
    Options.ProcessTemplateMacro(Msg, Index, *t.GetMacro(0));
    return t.GetMacro(0)->Value;
}

} // namespace

TEST(MailProp, FreshOptionsAndTheirSavedForm)
{
    TMailProperties p;
    EXPECT_EQ(p.ConvertType(), mctPDF);
    EXPECT_EQ(p.DefaultExt, QStringLiteral("pdf"));
    EXPECT_EQ(p.HTMLProperties()->ConvertType(), THTMLConvertProperties::htPDF);
    // The nested HTML options point back to the object that holds them, so the pointer has to be
    // that of this very instance.
    EXPECT_EQ(p.HTMLProperties()->Owner, &p);
    EXPECT_EQ(p.Fields(), mitSender | mitRecipient | mitDate | mitSubject | mitBody);
    EXPECT_EQ(p.Attach(), aotInfo | aotFitImages);
    EXPECT_EQ(p.FileNameTemplate(), QStringLiteral("[nn]. [date] - [subject:150]"));
    EXPECT_EQ(p.AttachNameTemplate(), QStringLiteral("[mail]\\[attach]"));
    EXPECT_EQ(p.FileNameOptions(), TFileNameOptions(fnoClearSubject));
    EXPECT_EQ(p.PropertyOptions(), TPropertyOptions(potFileDestination));
    EXPECT_EQ(p.Counter(), 1);
    EXPECT_TRUE(p.UseFileNameTemplate());
    EXPECT_EQ(p.CSSStyleName(), QStringLiteral("MAILCSS1"));
    EXPECT_DOUBLE_EQ(p.Paper()->GetMarginIdx(TPaperProperties::pmTop), 0.3);
    // The two line breaks and the two macro names are 2 + 12 + 2 + 10 = 26 characters, so this
    // pins the last two entries of the list and their order.
    EXPECT_EQ(p.Title()->MacroList().right(26), QStringLiteral("\r\n[attachment]\r\n[received]"));
    // Each new set of options gets its own GUID; two default objects are equal in settings but not
    // in identity.
    EXPECT_NE(TMailProperties().GUID(), p.GUID());
    EXPECT_FALSE(p.HTMLProperties()->CreatedCmd());
    // Creating the options for the command line has to mark the nested HTML options too, not only
    // the outer object.
    EXPECT_TRUE(TCustomProperties::CreateCmd<TMailProperties>()->HTMLProperties()->CreatedCmd());
    const auto print = TMailProperties::CreatePrint();
    EXPECT_TRUE(print->Preview());
    // Options made for printing show CC and BCC in addition to the default fields.
    EXPECT_EQ(print->Fields(), mitSender | mitRecipient | mitCC | mitBCC | mitDate | mitSubject | mitBody);
    // Mail HTML runs no scripts and fetches nothing by default.
    EXPECT_FALSE(p.HTMLProperties()->LoadOptions().testFlag(THTMLConvertProperties::hotJavascript));
    EXPECT_TRUE(p.HTMLProperties()->DisableINet());

    // SavedValues gives a flat map in which the name of a nested object and its property are
    // joined by a backslash, as in Filter\Sender.
    const QMap<QString, QString> saved = SavedValues(p);
    EXPECT_EQ(saved.value(QStringLiteral("FileNameTemplate")), QStringLiteral("[nn]. [date] - [subject:150]"));
    EXPECT_EQ(saved.value(QStringLiteral("Attach")), QStringLiteral("aotInfo,aotFitImages"));
    EXPECT_EQ(saved.value(QStringLiteral("Fields")), QStringLiteral("mitSender,mitRecipient,mitDate,mitSubject,mitBody"));
    EXPECT_EQ(saved.value(QStringLiteral("HTMLProperties\\RenderItemsStr")), QStringLiteral("text,images"));
    EXPECT_EQ(saved.value(QStringLiteral("UnsupportedAttach\\FileNameTemplate")), QStringLiteral("[mail]\\[attach]"));
    EXPECT_TRUE(saved.contains(QStringLiteral("Filter\\Sender")));
    EXPECT_TRUE(saved.contains(QStringLiteral("Text\\Encoding")) || saved.keys().filter(QStringLiteral("Text\\")).size() > 0);
    for (const QString &key : saved.keys()) {
        // The views are saved with the HTML options only, and nothing of
        // the command-line or wizard kind is saved.
        for (const char *view : {"PDF\\", "Paper\\", "TIFF\\", "Title\\", "Picture\\"})
            EXPECT_FALSE(key.startsWith(QLatin1String(view))) << key.toStdString();
        EXPECT_FALSE(key.startsWith(u"cmd", Qt::CaseInsensitive)) << key.toStdString();
        EXPECT_FALSE(key.startsWith(u"wizard", Qt::CaseInsensitive)) << key.toStdString();
    }
    // The output type is not among the saved values, so whoever loads settings has to set it
    // separately. Filter\Cmd is absent as well: the filter is saved as its single fields, such as
    // Filter\Sender.
    for (const char *name : {"ConvertType", "UseFileNameTemplate", "CommentInInches", "Filter\\Enabled", "Filter\\Cmd"})
        EXPECT_FALSE(saved.contains(QLatin1String(name))) << name;
}

// Runs every listed output type through SetConvertType and checks the side effects: extension,
// HTML engine type, visible fields, attachment options, and whether names come from the pattern or
// files are combined.
TEST(MailProp, OutputTypesAndWhatEachSets)
{
    using H = THTMLConvertProperties;
    // The fields expected for EML, MSG, PST and MBox output, which add CC, BCC and the raw headers
    // to the defaults.
    const TMailFields mailFields = mitSender | mitRecipient | mitCC | mitBCC | mitDate | mitSubject | mitBody
                                   | mitRFCHeaders;
    const TMailFields defaults = mitSender | mitRecipient | mitDate | mitSubject | mitBody;
    struct TCase
    {
        TMailConvertType type;
        const char *ext;
        int html; // -1: unchanged (stays htDOC)
        // In this table only PST switches the name pattern off, only MBox combines files, and only
        // PDF and TIFF can convert attachments.
        bool mailFields, useTemplate, combine, canConvert;
    } cases[] = {
        {mctHTML, "html", -1, false, true, false, false},   {mctPDF, "pdf", H::htPDF, false, true, false, true},
        {mctTXT, "txt", -1, false, true, false, false},     {mctDOC, "docx", H::htDOC, false, true, false, false},
        {mctRTF, "rtf", H::htRTF, false, true, false, false}, {mctXLS, "xlsx", H::htXLS, false, true, false, false},
        {mctTIFF, "tiff", H::htTIFF, false, true, false, true}, {mctJPEG, "jpg", H::htJPG, false, true, false, false},
        {mctEMF, "emf", H::htEMF, false, true, false, false}, {mctEML, "eml", -1, true, true, false, false},
        {mctMSG, "msg", -1, true, true, false, false},       {mctXHTML, "html", -1, false, true, false, false},
        {mctPST, "pst", -1, true, false, false, false},      {mctXPS, "xps", H::htPDF, false, true, false, false},
        {mctMBox, "mbox", -1, true, false, true, false},     {mctVCard, "vcf", -1, false, true, false, false},
    };
    for (const TCase &c : cases) {
        TMailProperties p;
        // The value htDOC differs from the default htPDF, so a row with -1 proves that the type
        // left the HTML options alone, and the PDF row proves that it set them.
        p.HTMLProperties()->SetConvertType(H::htDOC);
        // This has to come before SetConvertType, because it is the change of type that rewrites
        // the attachment options. The object is still a PDF job here, a type that can convert
        // attachments.
        p.SetAttach(aotInfo | aotConvertDocuments | aotConvertMsg);
        p.SetConvertType(c.type);
        const std::string row = std::to_string(int(c.type));
        EXPECT_EQ(p.DefaultExt, QLatin1String(c.ext)) << row;
        EXPECT_EQ(p.AttachConvertType(), c.type) << row;
        EXPECT_EQ(p.AttachDefaultExt(), QLatin1String(c.ext)) << row;
        EXPECT_EQ(int(p.HTMLProperties()->ConvertType()), c.html < 0 ? int(H::htDOC) : c.html) << row;
        EXPECT_EQ(p.Fields(), c.mailFields ? mailFields : defaults) << row;
        EXPECT_EQ(p.UseFileNameTemplate(), c.useTemplate) << row;
        EXPECT_EQ(p.CombineFiles(), c.combine) << row;
        // Types that cannot convert attachments save them instead.
        EXPECT_EQ(p.Attach(), c.canConvert ? aotInfo | aotConvertDocuments | aotConvertMsg : aotInfo | aotSave) << row;
    }
    TMailProperties p;
    // Switched off first, so the check below shows that choosing TIFF turns multipage output back
    // on.
    p.TIFF()->SetMultipage(false);
    p.SetConvertType(mctTIFF);
    EXPECT_TRUE(p.TIFF()->Multipage());
    EXPECT_EQ(p.TIFF()->ImageOptions(), TImageFormatProperties::iffBreakByPages);
    // The text form accepts a name that is not a type of its own: "PDFA" selects PDF and also sets
    // the PDF/A flag.
    p.SetConvertTypeStr(QStringLiteral("PDFA"));
    EXPECT_EQ(p.ConvertType(), mctPDF);
    EXPECT_TRUE(p.PDF()->PDFA());
}

TEST(MailProp, CommandLineAliasesAndCommit)
{
    TMailProperties p;
    // A counter of -1 is how "continue after the last number" is stored. Switching that option off
    // gives 1 and not the earlier 7, so the previous value is not remembered.
    p.SetCounter(7);
    p.SetcmdLastCounter(true);
    EXPECT_EQ(p.Counter(), -1);
    EXPECT_TRUE(p.cmdLastCounter());
    p.SetcmdLastCounter(false);
    EXPECT_EQ(p.Counter(), 1);

    p.SetConvertType(mctHTML);
    p.SetAttach({});
    // These two switches together set four flags, since a switch also turns on the options it
    // depends on. SetConvertType would drop aotConvertMsg for HTML, but the command-line setters
    // do not apply that rule.
    p.SetcmdAttachSeparateMsg(true);
    p.SetcmdAttachEmbedPDF(true);
    EXPECT_EQ(p.Attach(), aotSeparateMsg | aotConvertMsg | aotAttachPDF | aotSave); // past the rule
    // Naming a style sheet on the command line sets both the path and the switch that makes it
    // count.
    p.SetcmdExternalCSS(QStringLiteral("/css/mail.css"));
    EXPECT_TRUE(p.UseExternalCSS());
    EXPECT_EQ(p.ExternalCSSFile(), QStringLiteral("/css/mail.css"));
    // Each switch changes one field and keeps the others: the headers are added to the default set
    // and the sender is taken out of it.
    p.SetcmdHeaders(true);
    p.SetcmdSender(false);
    EXPECT_EQ(p.Fields(), mitRecipient | mitDate | mitSubject | mitBody | mitRFCHeaders);

    // Converting both messages and documents into one output needs no
    // attachment names.
    TMailProperties pdf;
    pdf.SetAttach(aotConvertMsg | aotConvertDocuments);
    pdf.CommitCmd();
    EXPECT_EQ(pdf.AttachNameTemplate(), QString());
    EXPECT_TRUE(pdf.Attach().testFlag(aotConvertDocuments));
    TMailProperties separate;
    // With aotSeparateDocuments the documents become files of their own again, so the pattern for
    // their names has to survive the commit.
    separate.SetAttach(aotConvertMsg | aotConvertDocuments | aotSeparateDocuments);
    separate.CommitCmd();
    EXPECT_EQ(separate.AttachNameTemplate(), QStringLiteral("[mail]\\[attach]"));

    // Loading skips the attachment rule; the commit drops what the type
    // cannot do.
    TMailProperties html;
    html.SetConvertType(mctHTML);
    TMemPropertyStore store;
    store.WriteValue(QStringLiteral("Attach"), QStringLiteral("aotInfo,aotConvertDocuments"));
    html.LoadProps(store);
    EXPECT_EQ(html.Attach(), aotInfo | aotConvertDocuments);
    html.CommitCmd();
    // The commit only removes what HTML output cannot do. Unlike SetConvertType, it does not add
    // aotSave in its place.
    EXPECT_EQ(html.Attach(), TAttachOptions(aotInfo));
}

// A property that still had its default value would compare equal even if it were never written,
// so a value added to this test should differ from the default.
TEST(MailProp, RoundTripThroughASettingsFile)
{
    QTemporaryDir dir;
    const QString secret = QStringLiteral("Mail-Site-Secret-8P");
    TMailProperties p;
    p.SetConvertType(mctTIFF);
    p.SetAttach(aotSave | aotConvertDocuments | aotZipOriginal);
    p.SetFields(mitSender | mitSubject | mitDateUTC | mitSenderIP);
    p.SetFileNameTemplate(QStringLiteral("[n:4] [sender] [subject]"));
    p.SetAttachNameTemplate(QStringLiteral("[mail_index]/[attach:20]"));
    p.SetCounter(-1);
    p.SetFileNameOptions(fnoAnsiOnly | fnoSharepointCompatible);
    p.SetFormatOptions(fotHTMLEmbedImages);
    p.SetTextExportOptions(tetUseHTMLBody);
    p.SetPrintMeta(pmNext);
    p.SetUseExternalCSS(true);
    p.SetExternalCSSFile(QStringLiteral("/css/m.css"));
    p.ProblemAttach()->SetOptions(aotSave | aotAttachPDF);
    p.UnsupportedAttach()->SetFileNameTemplate(QStringLiteral("bad\\[attach]"));
    // The text is a comma-separated list of name=value pairs that is split into single filter
    // fields at once. The loaded copy is later checked through those fields, Sender and
    // Attachments.
    p.Filter()->SetCmd(QStringLiteral("sender=bob,subject=Invoice,attach=include"));
    p.Filter()->SetFromDate(Day(2024, 3, 1));
    p.HTMLProperties()->SetSitePass(secret);
    p.HTMLProperties()->SetSiteUser(QStringLiteral("reader"));
    p.HTMLProperties()->SetZoom(150);
    p.PDF()->SetVersion(QStringLiteral("1.6"));
    p.Paper()->SetLeftMarginStr(QStringLiteral("1"));
    p.Picture()->SetWidth(800);
    p.TOC()->SetVisible(true);

    TMailProperties back;
    back.SetConvertType(mctTIFF); // the type travels on its own
    const QByteArray file = RoundTripThroughSettings(p, back, dir.filePath(QStringLiteral("settings.xml")));
    ASSERT_FALSE(file.isEmpty());
    // This searches the raw bytes of the file, so it finds the password in plain text under
    // whatever key it might be written.
    EXPECT_FALSE(file.contains(secret.toUtf8()));
    auto saved = SavedValues(p);
    // The password is left out of the file on purpose, so the two maps would always differ in this
    // key. It is removed from both before the comparison and checked on its own below.
    saved.remove(QStringLiteral("HTMLProperties\\SitePass"));
    auto loaded = SavedValues(back);
    loaded.remove(QStringLiteral("HTMLProperties\\SitePass"));
    EXPECT_EQ(SavedDiff(saved, loaded), "");
    EXPECT_EQ(back.Attach(), aotSave | aotConvertDocuments | aotZipOriginal);
    EXPECT_EQ(back.Filter()->Sender(), QStringLiteral("bob"));
    EXPECT_EQ(back.Filter()->Attachments(), TMsgFilterProperties::mfaInclude);
    EXPECT_DOUBLE_EQ(back.Filter()->FromDate(), Day(2024, 3, 1));
    EXPECT_EQ(back.HTMLProperties()->SitePass(), QString());
    // Loading keeps the picture's size given in pixels.
    EXPECT_EQ(back.Picture()->SizeType(), TPictureProperties::pstSize);
    EXPECT_EQ(back.Picture()->Width(), 800);

    TMailProperties copy;
    // Assign copies in memory and carries more than the settings file does: the output type and
    // the site password arrive too.
    copy.Assign(p);
    EXPECT_EQ(copy.ConvertType(), mctTIFF);
    EXPECT_EQ(copy.HTMLProperties()->SitePass(), secret);
    EXPECT_EQ(SavedDiff(SavedValues(p), SavedValues(copy)), "");
}

TEST(MailProp, SubjectPrefixes)
{
    // Words followed by a colon are removed from the front repeatedly and the rest is trimmed, so
    // "AW: Antw: Angebot" gives "Angebot". The word need not be a known reply mark, as "Note: x"
    // shows. Text with a digit or a space before the colon stays, which protects "10:30 call" and
    // "Ticket 12: done". A subject that is only a prefix stays too, because nothing would be left
    // of it.
    struct TCase
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"RE: FW: Hello", "Hello"}, {"Note: x", "x"},           {"RE:", "RE:"},
        {"10:30 call", "10:30 call"}, {"Re:Re:  Plan B ", "Plan B"}, {"Meeting at 9:00", "Meeting at 9:00"},
        {"AW: Antw: Angebot", "Angebot"}, {"Ticket 12: done", "Ticket 12: done"}, {"", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TMailProperties::ClearSubject(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(MailProp, OutputNamesFromThePattern)
{
    TMailProperties p;
    const TDateTime sent = Day(2024, 5, 17);
    // The expected date is made by the template engine itself, so the first row does not depend on
    // which short date format is in use.
    const QString shortDate = TTemplate(QStringLiteral("[date]")).GetMacro(0)->Get(sent);
    // With index 3, [nn] gives "03". The extension is appended and does not replace one in the
    // subject, so "Report.doc" becomes "Report.doc.pdf". Macros such as [page] stay in the name as
    // text. Characters that cannot stand in a file name become underscores, and so does a name
    // made only of dots. A pattern that yields nothing returns an empty string without an
    // extension, which tells the caller to choose another name.
    struct TCase
    {
        const char *templ;
        QString subject;
        TDateTime date;
        int index;
        QString name;
    } cases[] = {
        {"[nn]. [date] - [subject:150]", QStringLiteral("RE: Hello"), sent, 3, "03. " + shortDate + " - Hello.pdf"},
        {"[nn]. [date] - [subject:150]", QStringLiteral("Hello"), 0, 12, QStringLiteral("12.  - Hello.pdf")},
        {"[subject]", QStringLiteral("Report.doc"), 0, 1, QStringLiteral("Report.doc.pdf")},
        {"[subject] [page] [attach_index:3] [dest index]", QStringLiteral("S"), 0, 1,
         QStringLiteral("S [page] [attach_index=3] [dest index].pdf")},
        {"[n:3]-[mail_index]-[sender]-[sender.email]-[recipient]", QStringLiteral("x"), 0, 5,
         QStringLiteral("005-5-Ann Smith-ann@example.org-.pdf")},
        {"[subject]", QStringLiteral("../../etc/passwd"), 0, 1, QStringLiteral(".._.._etc_passwd.pdf")},
        {"[subject]", QStringLiteral("a\\b:c*d?e\"f<g>h|i"), 0, 1, QStringLiteral("a_b_c_d_e_f_g_h_i.pdf")},
        {"[subject]", QStringLiteral(".."), 0, 1, QStringLiteral("__.pdf")},
        {"[subject]", QString(), 0, 1, QString()},
        {"", QStringLiteral("x"), 0, 1, QString()},
    };
    for (const TCase &c : cases) {
        p.SetFileNameTemplate(QLatin1String(c.templ));
        EXPECT_EQ(p.GetFileNameByTemplate(Message(c.subject, c.date), c.index), c.name) << c.templ;
    }
    // Cut at 255 bytes of UTF-8 with the extension, never inside a
    // character.
    p.SetFileNameTemplate(QStringLiteral("[subject]"));
    // This character takes 3 bytes in UTF-8, so the subject alone is 900 bytes. After 4 bytes for
    // ".pdf" there is room for 83 characters, or 249 bytes, which makes 253 in total and explains
    // the lower bound of 250.
    const QString name = p.GetFileNameByTemplate(Message(QString(300, QChar(0x65E5))), 1);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_GE(name.toUtf8().size(), 250);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
    // A character cut in the middle would leave something other than the repeated one, so
    // comparing the whole stem shows that only complete characters were kept.
    EXPECT_EQ(name.left(name.size() - 4), QString(name.size() - 4, QChar(0x65E5)));
    // ASCII-only names.
    p.SetcmdAnsiFileNames(true);
    // Each character outside ASCII becomes one underscore, so the length of the name is kept.
    EXPECT_EQ(p.GetFileNameByTemplate(Message(QStringLiteral("Gr\u00FC\u00DFe")), 1), QStringLiteral("Gr__e.pdf"));
    // Without the pattern the destination names the output.
    p.SetDestination(QStringLiteral("/out/chosen.pdf"));
    // From here on the subject is ignored and only the last part of the destination path is used.
    p.SetUseFileNameTemplate(false);
    EXPECT_EQ(p.GetFileNameByTemplate(Message(QStringLiteral("x")), 1), QStringLiteral("chosen.pdf"));
}

// Contacts do not use the file name pattern. Of the three fields set here cfFileAs wins over
// cfEMail, and cfEMail over cfLastName, whatever order they were set in. A contact with no fields
// is named by its index.
TEST(MailProp, ContactsAreNamedByTheirFirstField)
{
    TMailProperties p;
    p.SetConvertType(mctVCard);
    auto contact = std::make_shared<TFakeContact>();
    EXPECT_EQ(p.GetFileNameByTemplate(contact, 4), QStringLiteral("Contact 4.vcf"));
    contact->Values[cfEMail] = QStringLiteral("bob@example.org");
    contact->Values[cfLastName] = QStringLiteral("Builder");
    EXPECT_EQ(p.GetFileNameByTemplate(contact, 4), QStringLiteral("bob@example.org.vcf"));
    // The field is trimmed and its slash replaced, so a contact cannot create a folder.
    contact->Values[cfFileAs] = QStringLiteral("  Builder/Bob ");
    EXPECT_EQ(p.GetFileNameByTemplate(contact, 4), QStringLiteral("Builder_Bob.vcf"));
}

TEST(MailProp, MacroValues)
{
    TMailProperties p;
    auto m = Message(QStringLiteral("  Fwd: Plan  "), Day(2024, 1, 2));
    // The first recipient has no name, so [recipient] has to fall back to the address. The second
    // one must not appear, because the macro takes only the first.
    m->To->Items.push_back(std::make_shared<TFakeRecipient>(QString(), QStringLiteral("cat@example.org")));
    m->To->Items.push_back(std::make_shared<TFakeRecipient>(QStringLiteral("Dan"), QStringLiteral("dan@example.org")));
    m->TextBody = QStringLiteral("Dear all,\nyour order 4711-B ships today.\n");
    m->HTMLBody = QStringLiteral("<p>order 9999</p>");
    // A [body:...] macro searches the body with a regular expression and returns group 1, or the
    // group given after a slash. "/2" gives "B", "/5" exceeds the groups and gives the whole match
    // "order 4711", and "/x" is no number and gives group 1. A broken expression gives nothing.
    // "[last page]" is left as text, while unknown names become empty, and so does "[Subject]",
    // although the all-capitals form of a macro is accepted.
    struct TCase
    {
        const char *macro;
        const char *value;
    } cases[] = {
        {"[subject]", "Plan"},
        {"[subject:2]", "Pl"},
        {"[recipient]", "cat@example.org"},
        {"[RECIPIENT.EMAIL]", "cat@example.org"},
        {"[ifattach:has files]", ""},
        {"[date:yyyy-mm-dd]", "2024-01-02"},
        {"[nn]", "07"},
        {"[nn:3]", "007"},
        {"[last page]", "[last page]"},
        {"[last page:x]", "[last page:x]"},
        {"[body:order (\\d+)-(\\w)]", "4711"},
        {"[body:order (\\d+)-(\\w)/2]", "B"},
        {"[body:order (\\d+)/5]", "order 4711"},
        {"[body:order (\\d+)/x]", "4711"},
        {"[body:nothing(\\d+)]", ""},
        {"[body:(]", ""},
        {"[body:l*]", "ll"}, // an empty match does not count
        {"[Subject]", ""},
        {"[unknown]", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MacroValue(p, QLatin1String(c.macro), m, 7), QLatin1String(c.value)) << c.macro;
    // The list was empty for the table above, where the same macro gave nothing. With one
    // attachment it returns its own argument.
    m->Files->Items.push_back(std::make_shared<TFakeAttach>(QStringLiteral("a.txt")));
    EXPECT_EQ(MacroValue(p, QStringLiteral("[ifattach:has files]"), m), QStringLiteral("has files"));
    // Without a text body the HTML body is searched.
    m->TextBody.clear();
    EXPECT_EQ(MacroValue(p, QStringLiteral("[body:order (\\d+)]"), m), QStringLiteral("9999"));
    // A hostile body against a hostile pattern gives no value, not a stall.
    m->TextBody = QString(20000, u'a') + u'!';
    // The expression can split the run of letters in a huge number of ways before it fails at the
    // "!", so the search has to be cut off, and a search that is cut off counts as no match.
    EXPECT_EQ(MacroValue(p, QStringLiteral("[body:(a+)+$]"), m), QString());
    // Without the option the subject keeps its prefixes.
    p.SetcmdClearSubject(false);
    // Only the prefix handling depends on the option; the spaces around the subject are removed
    // either way.
    EXPECT_EQ(MacroValue(p, QStringLiteral("[subject]"), m), QStringLiteral("Fwd: Plan"));
}

TEST(MailProp, AttachmentNamesStayInsideTheirFolder)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    TMailProperties p;
    p.SetConvertType(mctHTML);
    auto attach = std::make_shared<TFakeAttach>(QStringLiteral("report.final.pdf"));
    // The values mix both kinds of slash, absolute paths, a drive letter, names made only of dots,
    // one part of 400 dots, and dots behind an invisible text direction mark.
    const QString hostile[] = {
        QStringLiteral("../../etc/passwd"), QStringLiteral(".."), QStringLiteral("/etc/cron.d/x"),
        QStringLiteral("a\\..\\..\\b"), QStringLiteral("C:\\Windows\\x"), QStringLiteral("..\\"),
        QStringLiteral("./../."), QString(400, u'.') + QStringLiteral("/x"), QStringLiteral("\u202E..") ,
    };
    for (const char *templ : {"[subject]\\[attach]", "[subject]/[sender]/[attach]", "../[subject]\\..\\[attach]",
                              "\\\\[body:(.*)]\\[attach]"}) {
        p.SetAttachNameTemplate(QLatin1String(templ));
        for (const QString &subject : hostile) {
            auto m = Message(subject);
            // The same text goes into the body and the sender as well as the subject, so each
            // macro used in the patterns above receives it.
            m->TextBody = subject;
            m->From = std::make_shared<TFakeRecipient>(subject, QString());
            const QString name = p.GetAttachNameByTemplate(QStringLiteral("/in/msg.eml"), m, nullptr, 1, attach, 1);
            const std::string row = std::string(templ) + " | " + subject.toStdString();
            // An empty name would make the checks below meaningless, so the test stops here
            // instead of going on.
            ASSERT_FALSE(name.isEmpty()) << row;
            EXPECT_FALSE(name.startsWith(u'/')) << row;
            for (const QString &part : name.split(u'/')) {
                EXPECT_NE(part, QStringLiteral("..")) << row;
                EXPECT_NE(part, QStringLiteral(".")) << row;
                // The limit applies to each folder or file name and not to the whole path, as file
                // systems count it.
                EXPECT_LE(part.toUtf8().size(), 255) << row;
            }
            // cleanPath resolves ".." in the text without touching the disk, so a name that climbs
            // out loses the root prefix. The slash after root in the comparison keeps a sibling
            // folder whose name merely starts the same from passing.
            const QString full = QDir::cleanPath(root + u'/' + name);
            EXPECT_TRUE(full.startsWith(root + u'/')) << row << " -> " << name.toStdString();
            EXPECT_TRUE(name.endsWith(QStringLiteral("report.final.pdf"))) << row;
        }
    }
}

TEST(MailProp, AttachmentNameRows)
{
    TMailProperties p;
    p.SetConvertType(mctHTML);
    auto m = Message(QStringLiteral("RE: Quarterly"));
    auto attach = std::make_shared<TFakeAttach>(QStringLiteral("Budget 2024.xlsx"));
    // The name consists of an extension only, so the stem has to be made up from the attachment
    // index: "attach 2.pdf".
    auto unnamed = std::make_shared<TFakeAttach>(QStringLiteral(".pdf"));
    // A backslash in the pattern separates folders and comes out as "/". A pattern that ends with
    // one gets the attachment's own name added, and so does a pattern that yields nothing. The
    // length in [attach:6] counts the stem only, so "Budget 2024.xlsx" becomes "Budget.xlsx".
    struct TCase
    {
        const char *templ;
        std::shared_ptr<IMailAttach> file;
        const char *name;
    } cases[] = {
        {"[mail]\\[attach]", attach, "msg. 1/Budget 2024.xlsx"},
        {"[subject]\\", attach, "Quarterly/Budget 2024.xlsx"},
        {"[attach:6]", attach, "Budget.xlsx"},
        {"[mail_index]-[attach_index:3]-[attach]", attach, "9-002-Budget 2024.xlsx"},
        {"[attach]", unnamed, "attach 2.pdf"},
        {"", attach, "Budget 2024.xlsx"},
        {"[nothing]", attach, "Budget 2024.xlsx"},
    };
    for (const TCase &c : cases) {
        p.SetAttachNameTemplate(QLatin1String(c.templ));
        // The 2 is the attachment's index and the 9 the message's index, which gives "9-002-" in
        // the fourth row. [mail] is the source name without its extension and without the dots and
        // spaces around it, so ". msg. 1 .eml" gives "msg. 1".
        EXPECT_EQ(p.GetAttachNameByTemplate(QStringLiteral("/in/. msg. 1 .eml"), m, nullptr, 2, c.file, 9),
                  QString::fromUtf8(c.name))
            << c.templ;
    }
    // A kind of attachment uses its own pattern, also after the job's own
    // pattern was used.
    p.SetAttachNameTemplate(QStringLiteral("[attach]"));
    EXPECT_EQ(p.GetAttachNameByTemplate(QStringLiteral("m.eml"), m, nullptr, 1, attach, 1), QStringLiteral("Budget 2024.xlsx"));
    p.UnsupportedAttach()->SetFileNameTemplate(QStringLiteral("unsupported\\[attach]"));
    EXPECT_EQ(p.GetAttachNameByTemplate(QStringLiteral("m.eml"), m, p.UnsupportedAttach(), 1, attach, 1),
              QStringLiteral("unsupported/Budget 2024.xlsx"));
    // The first call is repeated after the one with its own pattern, to show that the other
    // pattern does not stick.
    EXPECT_EQ(p.GetAttachNameByTemplate(QStringLiteral("m.eml"), m, nullptr, 1, attach, 1), QStringLiteral("Budget 2024.xlsx"));
    // Attached to a PDF, an attachment keeps its own name.
    p.SetConvertType(mctPDF);
    p.SetAttach(aotSave | aotAttachPDF);
    EXPECT_EQ(p.GetAttachNameByTemplate(QStringLiteral("m.eml"), m, nullptr, 1, attach, 1), QStringLiteral("Budget 2024.xlsx"));
    // A long name keeps its extension within 255 bytes.
    p.SetAttach(aotSave);
    // This letter takes 2 bytes in UTF-8, so the stem is 600 bytes. With 5 bytes for ".docx", at
    // most 125 letters fit.
    auto longFile = std::make_shared<TFakeAttach>(QString(300, QChar(0x00E9)) + QStringLiteral(".docx"));
    const QString name = p.GetAttachNameByTemplate(QStringLiteral("m.eml"), m, nullptr, 1, longFile, 1);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".docx")));
}

TEST(MailProp, DestinationOfASingleMessage)
{
    QTemporaryDir dir;
    DefaultFolder = dir.path() + u'/';
    TMailProperties p;
    p.List()->Add(dir.filePath(QStringLiteral("in.eml")));
    p.List()->FindBasePath();
    EXPECT_FALSE(p.InitDestination()); // no "mail" info
    auto *info = new TFileListInfo;
    info->Msg = Message(QStringLiteral("Hi"), 0);
    // The list holds the info as an untyped pointer and cannot delete it by itself, so it needs
    // this function for the "mail" key. The test keeps using the pointer to change the message but
    // must not delete it.
    p.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
    p.List()->SetInfo(0, QStringLiteral("mail"), info);
    EXPECT_TRUE(p.InitDestination());
    // A single message is named with index 0, which [nn] writes as "00". It has no date, hence the
    // two spaces.
    EXPECT_EQ(p.Destination(), IncludeTrailingSlash(dir.path()) + QStringLiteral("00.  - Hi.pdf"));
    // A pattern that gives nothing falls back to the source's name.
    p.SetFileNameTemplate(QStringLiteral("[subject:0]"));
    info->Msg = Message(QString());
    EXPECT_TRUE(p.InitDestination());
    EXPECT_EQ(p.Destination(), IncludeTrailingSlash(dir.path()) + QStringLiteral("in.pdf"));

    // All messages go into one file, so no single subject can name it. The name comes from the
    // folder the sources share, which is why FindBasePath has to run first.
    TMailProperties mbox;
    mbox.SetConvertType(mctMBox);
    mbox.List()->Add(dir.filePath(QStringLiteral("Archive/a.eml")));
    mbox.List()->Add(dir.filePath(QStringLiteral("Archive/b.eml")));
    mbox.List()->FindBasePath();
    EXPECT_TRUE(mbox.InitDestination());
    EXPECT_EQ(QFileInfo(mbox.Destination()).fileName(), QStringLiteral("Archive.mbox"));
    TMailProperties pst;
    // With an empty list there is no source to take a name from, and PST output still gets a fixed
    // one.
    pst.SetConvertType(mctPST);
    EXPECT_TRUE(pst.InitDestination());
    EXPECT_EQ(QFileInfo(pst.Destination()).fileName(), QStringLiteral("Outlook.pst"));

    // An output file named on the command line switches the pattern off;
    // a folder does not.
    TMailProperties cmd;
    cmd.List()->Add(dir.filePath(QStringLiteral("in.eml")));
    QString type;
    // The folder exists, so it is recognised without a slash at the end. The next call names a
    // folder that does not exist, where the slash at the end decides.
    cmd.CmdSetDestination(dir.path(), type);
    EXPECT_TRUE(cmd.UseFileNameTemplate());
    cmd.CmdSetDestination(dir.filePath(QStringLiteral("out/")), type);
    EXPECT_TRUE(cmd.UseFileNameTemplate());
    cmd.CmdSetDestination(dir.filePath(QStringLiteral("out.pdf")), type);
    EXPECT_FALSE(cmd.UseFileNameTemplate());
    // DefaultFolder is global and would otherwise keep the path of a temporary folder that is
    // deleted when this test ends.
    DefaultFolder.clear();
    LastDestinationFolder.clear();
}

TEST(MailProp, StyleSheetAndCombineList)
{
    TMailProperties p;
    const QString css = p.GetDefaultCSS();
    EXPECT_TRUE(css.contains(QStringLiteral("body")));
    EXPECT_TRUE(css.contains(QStringLiteral("\r\n")));
    // An empty line written with \r\n breaks does not contain two line feeds in a row, so a match
    // here would mean bare line feeds.
    EXPECT_FALSE(css.contains(QStringLiteral("\n\n")));
    // An unknown style name falls back to the default style sheet instead of giving an empty one.
    p.SetCSSStyleName(QStringLiteral("NOSUCHSTYLE"));
    EXPECT_EQ(p.GetDefaultCSS(), css);

    QTemporaryDir dir;
    TMailCombineList list;
    // The files have to exist on disk, because Clear deletes files and the checks at the end look
    // for them.
    const QString a = WriteTestFile(dir.filePath(QStringLiteral("a.pdf")), "a");
    const QString b = WriteTestFile(dir.filePath(QStringLiteral("b.pdf")), "b");
    const QString c = WriteTestFile(dir.filePath(QStringLiteral("c.pdf")), "c");
    list.Add(a, QStringLiteral("A"));
    list.Add(b, QStringLiteral("B"));
    list.Add(c, QStringLiteral("C"));
    // Paths are compared without regard to case, and a path that is not listed is ignored. Map has
    // to lose the matching title at the same time, since files and titles belong together by
    // position.
    list.Remove(b.toUpper());
    list.Remove(QStringLiteral("/not/listed"));
    EXPECT_EQ(list.Map, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // Clear empties the list and deletes the listed files except the one passed in, so a combined
    // result that was also a source is kept.
    list.Clear(c);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b)); // no longer listed
    EXPECT_TRUE(QFileInfo::exists(c)); // the destination
}

TEST(MailProp, LastNumberAndLogTemplateComeFromTheProgram)
{
    QTemporaryDir dir;
    // Set before the project data is created, so the program's settings are read from and written
    // to the temporary folder and a fresh start is certain.
    XMLFolderOverride = dir.path();
    RegisterModules();
    ProductName = QStringLiteral("Quillmont");
    SchemeCheckHook = [](TxmlNode *) {};
    {
        // The block limits the life of the project data. It is destroyed at the closing brace, and
        // the next block creates it anew from what was stored.
        auto pd = TProjectData::Create<TEMLProjectData>();
        qobject_cast<TMailConverterOptions *>(pd->GlobalOptions())->SetLogTemplate(QStringLiteral("[source]"));
        TMailProperties p;
        EXPECT_EQ(p.LastProcessedNumber(), 1);
        // The log pattern was set on the global options and not on p, so this shows that p asks
        // the program for it.
        EXPECT_EQ(p.LogTemplate(), QStringLiteral("[source]"));
        p.SetLastProcessedNumber(42);
    }
    {
        // The number survives a restart of the program.
        auto pd = TProjectData::Create<TEMLProjectData>();
        // The options object is brand new and was told nothing, so 42 can only come from the
        // stored program data.
        EXPECT_EQ(TMailProperties().LastProcessedNumber(), 42);
    }
    XMLFolderOverride.clear();
    SchemeCheckHook = {};
    RegisterMailProjectData();
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvenport"))
        .removeRecursively();
}
