/*
 * Checks the PDF renderer for HTML pages by converting small sources and reading back page sizes,
 * links, pictures and document information. The fixture owns the properties and one task that
 * points to them; tests change the properties and then call Convert, often several times on the
 * same task. Link handling depends on those earlier calls, since PDFs the task has already written
 * count as outputs of the job. Two tests run a small local HTTP server to see which addresses are
 * asked for.
 */
#include "HTMLTestSupport.h"
#include "HTMProp.h"
#include "tasks/MailProp.h"
#include "PDFLinks.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "XMLLog.h"
#include "hclHTMPDFTask.h"

#include <QImage>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <mutex>
#include <gtest/gtest.h>

namespace {

class PDFTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The output type is set before the task is made. Other options may change later, since
        // the tests expect the next Convert to follow them.
        props.SetConvertType(THTMLConvertProperties::htPDF);
        task = std::make_unique<ThclHTMPDFTask>(&props);
    }
    QString Write(const QString &Name, const QByteArray &Bytes) { return WriteTestFile(dir.path() + u'/' + Name, Bytes); }
    QString Out(const QString &Name) const { return dir.path() + QStringLiteral("/out/") + Name; }
    QTemporaryDir dir;
    THTMLConvertProperties props;
    // Declared after props and so destroyed before it, as the task keeps a pointer to the
    // properties.
    std::unique_ptr<ThclHTMPDFTask> task;
};

// Size in points, 72 to the inch. A file that does not load gives an invalid size with sides of
// -1, which fails the comparisons instead of passing for a page.
QSizeF PageSize(const QString &File, int Page = 0)
{
    QPdfDocument doc;
    if (doc.load(File) != QPdfDocument::Error::None)
        return QSizeF();
    return doc.pagePointSize(Page);
}

int PageCount(const QString &File)
{
    QPdfDocument doc;
    // -1 cannot be mistaken for a real page count, so an unreadable file shows up as a mismatch.
    return doc.load(File) == QPdfDocument::Error::None ? doc.pageCount() : -1;
}

} // namespace

TEST_F(PDFTask, PagesTakeThePaperOfTheOptions)
{
    const QString src = Write(QStringLiteral("a.html"),
                              "<html><body><h1>Hello</h1><p style='page-break-after:always'>one</p><p>two</p></body></html>");
    struct Case
    {
        TPaperProperties::TPaperSize Size;
        Paper::TPrinterOrientation Orientation;
        QSizeF Points;
    };
    // A4 is 210 x 297 mm, that is 595.3 x 841.9 points. Letter on its side is 11 x 8.5 inches, so
    // width and height change places to 792 x 612.
    const Case cases[] = {{TPaperProperties::papA4, Paper::poPortrait, {595.3, 841.9}},
                          {TPaperProperties::papLetter, Paper::poLandscape, {792, 612}}};
    for (const Case &c : cases) {
        props.Paper()->SetSize(c.Size);
        props.Paper()->SetOrientation(c.Orientation);
        const QString dest = Out(QStringLiteral("a.pdf"));
        ASSERT_EQ(task->Convert(src, dest, nullptr), crOK);
        EXPECT_EQ(PageCount(dest), 2);
        // The count belongs to the last file only: after the second case it is still expected to
        // be 2, not 4.
        EXPECT_EQ(task->PDFPages(), 2);
        const QSizeF size = PageSize(dest);
        EXPECT_NEAR(size.width(), c.Points.width(), 1.5) << int(c.Size);
        EXPECT_NEAR(size.height(), c.Points.height(), 1.5) << int(c.Size);
    }
    // The same engine served every file of the task.
    const QString again = Out(QStringLiteral("b.pdf"));
    EXPECT_EQ(task->Convert(src, again, nullptr), crOK);
    EXPECT_EQ(PageCount(again), 2);
}

TEST_F(PDFTask, LinksAreWebLinksOrLinksToPdfsOfTheJobNeverLaunches)
{
    // A first output of the job, then a page linking to it, to a text file,
    // to an anchor, to a web site written without a scheme.
    const QString first = Out(QStringLiteral("first.pdf"));
    // This has to come first and use the same task, because a link to a local PDF is kept only
    // when the job itself wrote that PDF.
    ASSERT_EQ(task->Convert(Write(QStringLiteral("first.html"), "<p>first</p>"), first, nullptr), crOK);
    Write(QStringLiteral("notes.txt"), "text");
    // This file exists too but was not written by the job, so the link to it is expected to
    // disappear.
    Write(QStringLiteral("other.pdf"), "%PDF-1.4 not ours");
    // Of the eight links three should remain: the two web addresses, one of them with its space
    // and non-ASCII letter escaped, and the job's own PDF.
    const QByteArray page = "<html><body style='margin:0'>"
                            "<p><a href='http://example.com/a b?q=\xC3\xA4'>web</a></p>"
                            "<p><a href='www.example.org/x'>www</a></p>"
                            "<p><a href='out/first.pdf'>job pdf</a></p>"
                            "<p><a href='other.pdf'>foreign pdf</a></p>"
                            "<p><a href='notes.txt'>text file</a></p>"
                            "<p><a href='file:///etc/passwd'>outside</a></p>"
                            "<p><a href='#end'>anchor</a></p>"
                            "<p><a href='javascript:alert(1)'>script</a></p>"
                            "<p id='end'>end</p></body></html>";
    // Written next to first.pdf, so the target is expected as plain "first.pdf", relative to the
    // output, although the page names it "out/first.pdf" relative to the source.
    const QString dest = Out(QStringLiteral("links.pdf"));
    ASSERT_EQ(task->Convert(Write(QStringLiteral("links.html"), page), dest, nullptr), crOK);
    const QList<TPDFLinkInfo> links = ReadPDFLinks(dest);
    QStringList seen;
    const QSizeF size = PageSize(dest);
    for (const TPDFLinkInfo &l : links) {
        seen << l.Action + u' ' + l.Target;
        EXPECT_NE(l.Action, QStringLiteral("Launch"));
        // In PDF space: inside the page, the first links near its top.
        EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(l.Rect)) << l.Target.toStdString();
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("URI http://example.com/a%20b?q=%C3%A4"),
                                 QStringLiteral("URI http://www.example.org/x"), QStringLiteral("GoToR first.pdf")}));
    // ASSERT stops the test here if a link is missing, as the lines below read the list by index.
    ASSERT_EQ(links.size(), 3);
    EXPECT_TRUE(links[2].NewWindow);
    // PDF space counts upwards from the foot of the page, so the first link has the larger
    // coordinates and lies in the upper half.
    EXPECT_GT(links[0].Rect.bottom(), size.height() / 2);
    EXPECT_GT(links[0].Rect.top(), links[1].Rect.top());
}

TEST_F(PDFTask, MailTaskKeepsLocalLinksAsAddressesWhenAttachmentsAreEmbedded)
{
    TMailProperties mail;
    THTMLConvertProperties *html = mail.HTMLProperties();
    html->SetConvertType(THTMLConvertProperties::htPDF);
    const QString src = Write(QStringLiteral("m.html"), "<a href='file:///tmp/att%20one.doc'>attachment</a>");
    // The attachment need not exist: the link is judged by its address. The escaped space must
    // come back as %20 and not be escaped a second time.
    struct Case
    {
        bool Embed;
        QStringList Targets;
    };
    for (const Case &c : {Case{false, {}}, Case{true, {QStringLiteral("file:///tmp/att%20one.doc")}}}) {
        // Takes a copy of the options, changes one flag and writes the set back, so the other
        // attachment options keep their values.
        MailOptions::TAttachOptions attach = mail.Attach();
        attach.setFlag(MailOptions::aotAttachPDF, c.Embed);
        mail.SetAttach(attach);
        // The task is given only the HTML properties, yet the option lies in the mail properties
        // they belong to. It is made after the option is set, once for each case.
        ThclMailPDFTask task(html);
        const QString dest = Out(QStringLiteral("m.pdf"));
        ASSERT_EQ(task.Convert(src, dest, nullptr), crOK);
        QStringList targets;
        for (const TPDFLinkInfo &l : ReadPDFLinks(dest))
            targets << l.Target;
        EXPECT_EQ(targets, c.Targets) << c.Embed;
    }
}

TEST_F(PDFTask, DocumentInformationAndVersionFromTheOptions)
{
    // Parentheses enclose text strings in PDF syntax, so a title containing them, along with
    // non-ASCII characters, shows whether the text is escaped and encoded properly.
    props.PDF()->Info()->SetTitle(QStringLiteral("Quarterly \xC3\xBC (report)"));
    props.PDF()->Info()->SetAuthor(QStringLiteral("Ann"));
    props.PDF()->SetVersion(QStringLiteral("1.6"));
    props.PDF()->View()->SetPageMode(TPDFViewProperties::ppmShowOutlines);
    props.PDF()->View()->SetPageLayout(TPDFViewProperties::plTwoPagesOddLeft); // past the first four: none
    const QString dest = Out(QStringLiteral("i.pdf"));
    ASSERT_EQ(task->Convert(Write(QStringLiteral("i.html"), "<p>x</p>"), dest, nullptr), crOK);
    EXPECT_EQ(PDFInfo(dest, "/Title"), QStringLiteral("Quarterly \xC3\xBC (report)"));
    EXPECT_EQ(PDFInfo(dest, "/Author"), QStringLiteral("Ann"));
    // No creator is set in the options above; this name is filled in by the program.
    EXPECT_EQ(PDFInfo(dest, "/Creator"), QStringLiteral("Halvenport"));
    EXPECT_EQ(PdfHeaderVersion(dest), QStringLiteral("1.6"));
    EXPECT_EQ(PDFRootName(dest, "/PageMode"), QStringLiteral("/UseOutlines"));
    EXPECT_EQ(PDFRootName(dest, "/PageLayout"), QString());
}

TEST_F(PDFTask, LocalFilesOnlyFromTheSourceFolderAndNoWebWhenDisabled)
{
    // Any request gets the same 4 x 4 picture. Each origin has a size of its own (8x8 from the
    // source's folder, 4x4 from the web, 6x6 from outside the folder), so the sizes found in the
    // PDF tell where its pictures came from.
    TTestServer server([](const QByteArray &) {
        const QByteArray png = TestPng(4, 4);
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
               + "\r\nConnection: close\r\n\r\n" + png;
    });
    // Beside the source's folder: by its path, by "..", through a link.
    const QString secret = Write(QStringLiteral("secret.png"), TestPng(6, 6, Qt::blue));
    WriteTestFile(dir.path() + QStringLiteral("/src/pics/ok.png"), TestPng(8, 8));
    // The link lies inside the source folder but points out of it. Comparing path names alone
    // would let it through, so the real target has to be looked at.
    QFile::link(secret, dir.path() + QStringLiteral("/src/link.png"));
    const QByteArray page = "<p><img src='pics/ok.png'></p>"
                            "<p><img src='file://" + secret.toUtf8() + "'></p>"
                            "<p><img src='../secret.png'></p>"
                            "<p><img src='link.png'></p>"
                            "<p><img src='" + server.Url("/track.png").toUtf8() + "' width=1 height=1></p>";
    const QString src = Write(QStringLiteral("src/page.html"), page);
    props.WriteXMLLogFileName(dir.path() + QStringLiteral("/log.xml"));
    // The source needs an entry in the log before the conversion, since the skipped address is
    // looked up below in the current source.
    props.XMLLog()->AddSource(src);

    props.SetDisableINet(false);
    const QString open = Out(QStringLiteral("open.pdf"));
    ASSERT_EQ(task->Convert(src, open, nullptr), crOK);
    // The folder's picture and the web one; nothing from beside the folder.
    const QStringList pictures = PDFPictureSizes(open);
    EXPECT_TRUE(pictures.contains(QStringLiteral("8x8")));
    EXPECT_TRUE(pictures.contains(QStringLiteral("4x4")));
    EXPECT_FALSE(pictures.contains(QStringLiteral("6x6")));
    // The web picture was fetched exactly once; this count is the mark against which the second
    // run is measured.
    EXPECT_EQ(server.Requests(), 1);

    props.SetDisableINet(true);
    // A second task, made after the switch was changed, so that it runs without web access from
    // its start.
    ThclHTMPDFTask closed(&props);
    const QString shut = Out(QStringLiteral("closed.pdf"));
    ASSERT_EQ(closed.Convert(src, shut, nullptr), crOK);
    // Without the web, not even local files.
    const QStringList none = PDFPictureSizes(shut);
    for (const char *size : {"8x8", "4x4", "6x6"})
        EXPECT_FALSE(none.contains(QLatin1String(size))) << size;
    // Still the one request of the first run: the picture was stopped before anything reached the
    // server, not merely left out of the page.
    EXPECT_EQ(server.Requests(), 1);
    const TxmlNode *entry = props.XMLLog()->CurrentSource();
    ASSERT_TRUE(entry);
    bool logged = false;
    // The loop does not stop at the first match, so the last entry for this address decides. It
    // must be the one of the second run, with both the status and the reason.
    for (int i = 0; i < entry->Count(); ++i) {
        const TxmlNode *n = entry->Nodes(i);
        if (n->Name() == QLatin1String("url") && n->Values(QStringLiteral("uri")) == server.Url("/track.png"))
            logged = n->Values(QStringLiteral("status")) == QLatin1String("skipped")
                     && n->Values(QStringLiteral("reason")) == QLatin1String("access to internet disabled by user");
    }
    EXPECT_TRUE(logged);
}

TEST_F(PDFTask, TooWideGoesSidewaysAndSlightlyLongFitsOnePage)
{
    // A table wider than the upright page turns the page.
    props.Paper()->SetOptions(props.Paper()->Options() | TPaperProperties::ppoAutoRotate);
    const QString wide = Out(QStringLiteral("wide.pdf"));
    ASSERT_EQ(task->Convert(Write(QStringLiteral("wide.html"), "<div style='width:900px;height:20px;background:#ccc'></div>"),
                            wide, nullptr), crOK);
    const QSizeF size = PageSize(wide);
    EXPECT_GT(size.width(), size.height());

    // A little more than one page is shrunk onto one; much more stays paged.
    props.Paper()->SetOptions(TPaperProperties::ppoFitToPage);
    struct Case
    {
        int Height;
        int Pages;
    };
    // An A4 page is about 1123px high. 1150 is slightly more and is shrunk onto one sheet, while
    // 3000 / 1123 is about 2.7 and so needs three pages.
    for (const Case &c : {Case{1150, 1}, Case{3000, 3}}) {
        const QString dest = Out(QStringLiteral("long.pdf"));
        const QByteArray html = "<body style='margin:0'><div style='height:" + QByteArray::number(c.Height) + "px'>x</div></body>";
        ASSERT_EQ(task->Convert(Write(QStringLiteral("long.html"), html), dest, nullptr), crOK);
        EXPECT_EQ(PageCount(dest), c.Pages) << c.Height;
    }
}

TEST_F(PDFTask, ADownloadedPageKeepsItsUpAndRootReferencesStyleSheetIncluded)
{
    // As a user converts a page of a site: the page in a sub-folder names
    // its style sheet one folder up and pictures from the site's root
    // (blue, so that only the style sheet makes red).
    QStringList asked;
    // Guards the list of requested paths, which the server's callback fills and the end of the
    // test reads, possibly from different threads.
    std::mutex lock;
    auto answer = [](const QByteArray &Body, const QByteArray &Type) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + Type + "\r\nContent-Length: " + QByteArray::number(Body.size())
               + "\r\nConnection: close\r\n\r\n" + Body;
    };
    TTestServer server([&](const QByteArray &Request) {
        const QByteArray line = Request.left(Request.indexOf('\r'));
        // The second word of the request line is the path: "GET /site/style.css HTTP/1.1" gives
        // "/site/style.css". If it is missing, value() returns an empty array and the request ends
        // in the 404 answer.
        const QByteArray path = line.split(' ').value(1);
        {
            std::lock_guard<std::mutex> guard(lock);
            asked << QString::fromLatin1(path);
        }
        // Resolved against the page's own address, "../up.png" becomes /site/up.png,
        // "/img/root.png" starts at the host and "same.png" stays in /site/pages. A wrong base
        // would ask for other paths and get the 404, so the pictures would be missing.
        if (path == "/site/pages/page.htm")
            return answer("<!DOCTYPE html><html><head><link rel=stylesheet href='../style.css'></head>"
                          "<body><p class=x>styled text</p><img src='../up.png'><img src='/img/root.png'>"
                          "<img src='same.png'></body></html>", "text/html");
        if (path == "/site/style.css")
            return answer("p.x { color: #ff0000; font-size: 40px }", "text/css");
        if (path == "/site/up.png")
            return answer(TestPng(9, 7, Qt::blue), "image/png");
        if (path == "/img/root.png")
            return answer(TestPng(5, 3, Qt::blue), "image/png");
        if (path == "/site/pages/same.png")
            return answer(TestPng(6, 4, Qt::blue), "image/png");
        return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    props.SetDisableINet(false);
    const QString out = Out(QStringLiteral("page.pdf"));
    // The source is an address and not a file, so the folder for relative references has to come
    // from that address.
    ASSERT_EQ(task->Convert(server.Url("/site/pages/page.htm"), out, nullptr), crOK);
    const QStringList sizes = PDFPictureSizes(out);
    for (const char *size : {"9x7", "5x3", "6x4"})
        EXPECT_TRUE(sizes.contains(QLatin1String(size))) << size << " " << sizes.join(u',').toStdString();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(asked.contains(QStringLiteral("/site/style.css"))) << asked.join(u',').toStdString();
    }
    // The request list shows only that the style sheet was fetched; red text on the page shows
    // that it was also applied.
    EXPECT_TRUE(FirstPageShowsRed(out)) << "the style sheet one folder up styles the page";
}
