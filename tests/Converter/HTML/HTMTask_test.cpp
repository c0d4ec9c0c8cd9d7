/*
 * Runs THTMTask from end to end: a local page, a web address, an MHT file or a mail route goes in,
 * and text, PDF, pictures, a spreadsheet or a Word file comes out. The fixture's properties object
 * is shared by its task and by further tasks a test builds, and settings are changed there between
 * conversions. Convert also fixes the folder or address against which ImageRequest later resolves
 * names, so tests on local references convert a page first. TRecordingController plays the user,
 * TTestServer the site; messages, questions and request counts show what the task did besides
 * writing its output.
 */
#include "Formats/PDF/PDFFileProp.h"
#include "HTMLTestSupport.h"
#include "HTMProp.h"
#include "HTMTask.h"
#include "PDFFileOperations.h"
#include "RouteTask.h"
#include "SignTestIdentity.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ZipTestReader.h"
#include "xCodePage.h"
#include "xFileUtil.h"
#include "tasks/xWordUtils.h"
#include "OutsideTools.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <mutex>
#include <gtest/gtest.h>

namespace {

// Records the task's messages and questions; answers questions with Button.
class TRecordingController : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &, TConvertResult &) override {}
    void FileNotFound(QObject *, QString &, TConvertResult &) override {}
    void CustomEvent(QObject *, int32_t Type, TConvertResult &, void *Data) override
    {
        // Type decides what Data points to: message data for 1, dialog data for 10. The casts rest
        // on that, and other types are passed over untouched.
        if (Type == 1)
            Messages << static_cast<TGUIMessageData *>(Data)->Message;
        if (Type == 10) {
            auto *q = static_cast<TGUITaskDialogData *>(Data);
            // Stored as the ID, a bar and the text, so a test can check the start for the kind of
            // question and the end for the address.
            Questions << QString::fromLatin1(q->ID) + u'|' + q->Config.Content;
            // The answer travels back in the same structure, so a test sets Button before the call
            // that will ask.
            q->Button = Button;
        }
    }
    QStringList Messages;
    QStringList Questions;
    int Button = idTaskDialogOK;
};

class HTMTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the fixture's task gets the controller here; a further task must be given it by the
        // test, or its questions are not recorded.
        controller = std::make_shared<TRecordingController>();
        task.SetController(controller);
    }
    QString Write(const QString &Name, const QByteArray &Bytes)
    {
        QDir().mkpath(QFileInfo(dir.path() + u'/' + Name).absolutePath());
        return WriteTestFile(dir.path() + u'/' + Name, Bytes);
    }
    QString Path(const QString &Name) const { return dir.path() + u'/' + Name; }
    QTemporaryDir dir;
    THTMLConvertProperties props;
    // Built on the address of props, which is declared before it and so outlives it.
    THTMTask task{&props};
    std::shared_ptr<TRecordingController> controller;
};

// A port on 127.0.0.1 where nobody listens.
int ClosedPort()
{
    // The server lives just long enough to be given a port. It is gone on return, so a connection
    // to that port is refused at once and does not run into a time limit.
    TTestServer server([](const QByteArray &) { return QByteArray("HTTP/1.1 204 No Content\r\n\r\n"); });
    return server.Port();
}

QByteArray HttpAnswer(const QByteArray &Body, const QByteArray &Type = "text/html")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + Type + "\r\nContent-Length: " + QByteArray::number(Body.size())
           + "\r\nConnection: close\r\n\r\n" + Body;
}

QByteArray RequestPath(const QByteArray &Request)
{
    // From a first line such as GET /dir/p.htm HTTP/1.1 the second word is the path; with fewer
    // words the path is empty.
    const QList<QByteArray> words = Request.left(Request.indexOf('\r')).split(' ');
    return words.size() > 1 ? words[1] : QByteArray();
}

} // namespace

TEST(HTMTaskHelpers, AddressesPathsAndPageBreaks)
{
    // Host runs up to and including the slash after the host name, URL up to the last slash. An
    // address without a path has no such slash: Host stays as it is and URL gains one. The
    // spelling of the scheme is kept.
    struct Split
    {
        const char *Address, *Host, *URL;
    };
    for (const Split &c : {Split{"https://h/dir/p.htm", "https://h/", "https://h/dir/"},
                           Split{"http://h", "http://h", "http://h/"}, Split{"HTTPS://h/p.htm", "HTTPS://h/", "HTTPS://h/"},
                           Split{"http://h/a/b/", "http://h/", "http://h/a/b/"}}) {
        QString host, url;
        THTMTask::SplitRemoteAddress(QLatin1String(c.Address), host, url);
        EXPECT_EQ(host, QLatin1String(c.Host)) << c.Address;
        EXPECT_EQ(url, QLatin1String(c.URL)) << c.Address;
    }
    // ".." counts only as a whole step.
    for (const auto &[path, climbs] : {std::pair{"..\\a.htm", true}, {"a/../b.png", true}, {"..", true},
                                       {"a..\\b.png", false}, {"x..y/z", false}, {"a/b..", false}})
        EXPECT_EQ(THTMTask::HasParentStep(QLatin1String(path)), climbs) << path;
    // A page tag after other content counts, and so does page-break-after:always on P or DIV,
    // whatever its letter case and with a line break inside the tag. On a SPAN it does not count,
    // nor does page-break-before.
    for (const auto &[head, breaks] : {std::pair{"<p>a</p><page>b", true}, {"<PAGE>", false},
                                       {"<P class=x style=\"PAGE-BREAK-AFTER:always\">", true},
                                       {"<div\nstyle='page-break-after:always'>", true},
                                       {"<span style='page-break-after:always'>", false},
                                       {"<p style='page-break-before:always'>", false}})
        EXPECT_EQ(THTMTask::HasPageBreaks(head), breaks) << head;
    // A picture address answered by a page; extensions compared whole.
    for (const auto &[data, ext, html] : {std::tuple{"  <!DOCTYPE html><p>404", "png", true},
                                          {"<!doctype html>", "JPG", true}, {"<!doctype html>", "css", false},
                                          {"<!doctype html>", "pngx", false}, {"\x89PNG\r\n", "png", false},
                                          {"<html><!doctype", "gif", false}})
        EXPECT_EQ(THTMTask::IsHtmlAnswerForImage(data, QLatin1String(ext)), html) << data << ext;
    // With a width of 7, aaa bbb fits exactly and ccc moves to the next line. The line break in
    // the text stays, and the nine d's, which have no space to break at, are cut into 7 and 2.
    EXPECT_EQ(THTMTask::WrapText(QStringLiteral("aaa bbb ccc\nddddddddd"), 7),
              QStringLiteral("aaa bbb\nccc\nddddddd\ndd"));
}

TEST_F(HTMTask, SourcesThatAreSkipped)
{
    props.SetConvertType(THTMLConvertProperties::htTXTW);
    EXPECT_EQ(task.Convert(QStringLiteral("http://"), Path(QStringLiteral("o.txt")), nullptr), crSkip);
    EXPECT_EQ(task.Index(), 0);
    // A missing source is a failure, not an empty success.
    EXPECT_EQ(task.Convert(Path(QStringLiteral("none.htm")), Path(QStringLiteral("o.txt")), nullptr), crSkip);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("o.txt"))));
    const QString text = Write(QStringLiteral("t.txt"), "<p>x</p>");
    props.SetConvertType(THTMLConvertProperties::htXLS);
    EXPECT_EQ(task.Convert(text, Path(QStringLiteral("o.xls")), nullptr), crSkip);
    // A destination that cannot be created: the warning, and no success.
    props.SetConvertType(THTMLConvertProperties::htTXTW);
    // A folder with the destination's name makes creating the file fail whatever rights the test
    // runs with.
    QDir().mkpath(Path(QStringLiteral("busy.txt")));
    EXPECT_EQ(task.Convert(Write(QStringLiteral("p.htm"), "<p>x</p>"), Path(QStringLiteral("busy.txt")), nullptr), crSkip);
    EXPECT_EQ(controller->Messages,
              QStringList{QStringLiteral("File could not be created!\rIt could be in use by some other application.")});
}

TEST_F(HTMTask, Utf16WithoutMarkAndUtf8TextKeepTheirLetters)
{
    const QString text = QStringLiteral("<html><body><p>\u0416\u0438\u0432\u0438 \u4E2D\u6587</p></body></html>");
    // The string's units are taken as raw bytes, two for each unit and without a mark, which is
    // the case PrepareStream has to recognize.
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // With its mark the stream is passed on unchanged.
    EXPECT_EQ(task.PrepareStream("\xFF\xFE" + utf16), "\xFF\xFE" + utf16);
    // Without a mark the stream is recognized as UTF-16 and gets FF FE in front; the rest is
    // unchanged.
    EXPECT_EQ(task.PrepareStream(utf16), "\xFF\xFE" + utf16);
    const QString src = Write(QStringLiteral("u16.htm"), utf16);
    props.SetConvertType(THTMLConvertProperties::htTXT);
    ASSERT_EQ(task.Convert(src, Path(QStringLiteral("u16.txt")), nullptr), crOK);
    EXPECT_TRUE(QString::fromUtf8(ReadTestFile(Path(QStringLiteral("u16.txt")))).contains(QStringLiteral("\u0416\u0438\u0432\u0438 \u4E2D\u6587")));
    // Unicode text output: declared UTF-8, lines of at most 80 characters.
    QByteArray page = "<html><head><meta charset=utf-8></head><body><p>";
    // Forty words of four letters and a space make 200 characters. Sixteen words fill 79
    // characters, so a limit of 80 gives at least three lines, which the size check below asks
    // for.
    for (int i = 0; i < 40; ++i)
        page += "\xD0\x96\xD0\xB8\xD0\xB2\xD0\xB8 "; // "Живи "
    page += "</p><script>hidden()</script></body></html>";
    props.SetConvertType(THTMLConvertProperties::htTXTW);
    ASSERT_EQ(task.Convert(Write(QStringLiteral("u8.htm"), page), Path(QStringLiteral("u8.txt")), nullptr), crOK);
    const QStringList lines = QString::fromUtf8(ReadTestFile(Path(QStringLiteral("u8.txt")))).split(u'\n');
    EXPECT_GT(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 80);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("\u0416\u0438\u0432\u0438 \u0416\u0438\u0432\u0438")));
}

TEST_F(HTMTask, TextOutputsReadThePagesCharsetAsTheMailReadersDo)
{
    // The order of the mail readers: the server's or the MIME part's
    // Content-Type, a byte-order mark, the page's own meta, UTF-8, a guess.
    // Each page is larger than every probe on the way (the meta search, the
    // detector's sample).
    const QString words = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440");
    QString body;
    // The running number marks each line, and 4000 lines come to about 63 KB in windows-1251, so a
    // cut at some buffer size would lose the last ones.
    for (int i = 0; i < 4000; ++i)
        body += words + QStringLiteral(" %1\n").arg(i);
    const QByteArray cp1251 = EncodeCharset(body, "windows-1251");
    const QByteArray utf8 = body.toUtf8();
    const QByteArray meta1251 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">";
    auto page = [](const QByteArray &Head, const QByteArray &Text) {
        return "<html><head>" + Head + "</head><body><pre>" + Text + "</pre></body></html>";
    };
    // Base64 carries the page's 8-bit bytes through the mail format unchanged, so the charset
    // decision is made on the same bytes as for a plain page.
    auto mime = [](const QByteArray &Ext, const QByteArray &Charset, const QByteArray &Html) {
        return "MIME-Version: 1.0\r\nSubject: " + Ext + "\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: text/html; charset=\"" + Charset + "\"\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Location: http://h/p.htm\r\n\r\n" + Html.toBase64() + "\r\n--b--\r\n";
    };
    TTestServer server([&](const QByteArray &Request) {
        const QByteArray path = RequestPath(Request);
        // This path has no meta and depends on the header alone. The other path's meta names
        // iso-8859-1, which would turn the Cyrillic letters into accented Latin ones, so right
        // words there prove the header came first.
        if (path == "/1251.htm")
            return HttpAnswer(page("", cp1251), "text/html; charset=windows-1251");
        // The server's word goes before the page's.
        return HttpAnswer(page("<meta charset=iso-8859-1>", cp1251), "text/html;charset=\"windows-1251\"");
    });
    struct Case
    {
        const char *Name;
        QString Source;
    };
    // The declarations are made to disagree where order matters: the marked file holds UTF-8 bytes
    // while its meta claims windows-1251, so a reader that trusts the meta shows wrong letters.
    const Case cases[] = {
        {"meta only", Write(QStringLiteral("meta.htm"), page(meta1251, cp1251))},
        {"mark before meta", Write(QStringLiteral("bom.htm"), "\xEF\xBB\xBF" + page(meta1251, utf8))},
        {"undeclared UTF-8", Write(QStringLiteral("utf8.htm"), page("", utf8))},
        {"undeclared, guessed", Write(QStringLiteral("guess.htm"), page("", cp1251))},
        {"MIME part's Content-Type", Write(QStringLiteral("part.mht"), mime("mht", "windows-1251", page("", cp1251)))},
        {"MIME part's Content-Type before meta",
         Write(QStringLiteral("meta.mht"), mime("mht", "windows-1251", page("<meta charset=iso-8859-1>", cp1251)))},
        {"server's Content-Type", server.Url("/1251.htm")},
        {"server's Content-Type before meta", server.Url("/meta.htm")},
    };
    for (const auto type : {THTMLConvertProperties::htTXTW, THTMLConvertProperties::htTXT}) {
        props.SetConvertType(type);
        for (const Case &c : cases) {
            const QString out = Path(QStringLiteral("out.txt"));
            ASSERT_EQ(task.Convert(c.Source, out, nullptr), crOK) << c.Name;
            const QString text = QString::fromUtf8(ReadTestFile(out));
            // No later number begins with 0, so the first search finds just the first line; 3999
            // is the last one. Together they show that both ends were decoded.
            EXPECT_TRUE(text.contains(words + QStringLiteral(" 0")) && text.contains(words + QStringLiteral(" 3999")))
                << c.Name << " (" << int(type) << "): " << qPrintable(text.left(40));
        }
    }
}

TEST_F(HTMTask, LocalResourcesStayInsideThePagesFolder)
{
    const QByteArray png = TestPng(4, 3);
    Write(QStringLiteral("site/a.png"), png);
    Write(QStringLiteral("site/a/b.png"), TestPng(5, 5));
    // Seen from site/css this name leads to site/img/bg.png, still inside the page's folder. Seen
    // from the page's folder it leads outside.
    Write(QStringLiteral("site/css/s.css"), "body{background:url(../img/bg.png)}");
    Write(QStringLiteral("site/img/bg.png"), TestPng(6, 6));
    Write(QStringLiteral("secret.png"), "outside");
    // The link has a name inside site but its target lies above it, so the target's real path
    // decides.
    QFile::link(Path(QStringLiteral("secret.png")), Path(QStringLiteral("site/link.png")));
    const QString page = Write(QStringLiteral("site/p.htm"), "<p>page</p>");
    props.SetConvertType(THTMLConvertProperties::htTXT);
    ASSERT_EQ(task.Convert(page, Path(QStringLiteral("p.txt")), nullptr), crOK);
    struct Case
    {
        QString Src;
        bool Found;
    };
    const Case cases[] = {
        {QStringLiteral("a.png"), true},
        {QStringLiteral("a\\b.png"), true},
        {QStringLiteral("FILE:a.png"), true},
        {QStringLiteral("img/../a.png"), true},
        {QStringLiteral("../secret.png"), false},
        {QStringLiteral("..\\secret.png"), false},
        {Path(QStringLiteral("secret.png")), false},
        {QStringLiteral("file://") + Path(QStringLiteral("secret.png")), false},
        {QStringLiteral("link.png"), false},
        // Before any style sheet was read, a climbing name is not found...
        {QStringLiteral("../img/bg.png"), false},
        // ...after it, relative to the style sheet's folder.
        {QStringLiteral("css/s.css"), true},
        {QStringLiteral("../img/bg.png"), true},
    };
    // The cases run in order on one task, and the order matters: reading css/s.css adds its folder
    // to the base paths, which turns the same ../img/bg.png from not found to found.
    for (const Case &c : cases)
        EXPECT_EQ(task.ImageRequest(c.Src).Found, c.Found) << qPrintable(c.Src);
    EXPECT_EQ(task.BasePaths(), QStringList{QFileInfo(Path(QStringLiteral("site/css"))).canonicalFilePath() + u'/'});
    // "file:" and three slashes: tried inside the page's folder.
    EXPECT_EQ(task.ImageRequest(QStringLiteral("file:///a.png")).Data, png);
}

TEST_F(HTMTask, APictureUsedTwiceIsReadOnce)
{
    const QString page = Write(QStringLiteral("p.htm"), "<img src='a.png'><img src='a.png'>");
    const QString picture = Write(QStringLiteral("a.png"), TestPng(8, 8));
    props.SetConvertType(THTMLConvertProperties::htPDF);
    ASSERT_EQ(task.Convert(page, Path(QStringLiteral("p.pdf")), nullptr), crOK);
    EXPECT_TRUE(PDFPictureSizes(Path(QStringLiteral("p.pdf"))).contains(QStringLiteral("8x8")));
    // Changed on disk, the picture still comes from the cache.
    WriteTestFile(picture, "changed");
    // The cache is keyed by the canonical path of the file, not by the name used in the page.
    const QString key = QFileInfo(picture).canonicalFilePath();
    // The count is -1 for a name that is not cached, 0 after the first read and one more for each
    // later use. The number of requests an engine makes is left open here, so just the rise by one
    // is checked.
    const int before = task.CachedRefCount(key);
    EXPECT_GE(before, 0);
    EXPECT_EQ(task.ImageRequest(QStringLiteral("a.png")).Data, TestPng(8, 8));
    EXPECT_EQ(task.CachedRefCount(key), before + 1);
}

TEST_F(HTMTask, CallerPicturesLargerThanThePageBecomePngOrStayAsTheyCame)
{
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        QImage(3000, 4, QImage::Format_RGB32).save(&b, "BMP");
    }
    // A PNG whose header promises a large picture that is not there.
    QByteArray broken = TestPng(3000, 3000).left(40);
    const QByteArray small = TestPng(10, 10);
    QHash<QString, QByteArray> given{{QStringLiteral("cid:big"), bmp}, {QStringLiteral("cid:broken"), broken},
                                     {QStringLiteral("cid:small"), small}};
    // Answers for the cid names: the returned value says whether the picture is known, Data
    // carries it.
    task.SetOnGetImage([&](QObject *, const QString &Src, QByteArray &Data) {
        Data = given.value(Src);
        return given.contains(Src);
    });
    // 3000 pixels are wider than the page, so the BMP is decoded and written again as PNG.
    EXPECT_TRUE(task.ImageRequest(QStringLiteral("cid:big")).Data.startsWith("\x89PNG"));
    // The first 40 bytes of a PNG hold its 8-byte signature and the 25-byte header chunk. The size
    // of 3000 by 3000 can be read from them, the picture cannot be decoded, and so the bytes are
    // passed on as they came.
    EXPECT_EQ(task.ImageRequest(QStringLiteral("cid:broken")).Data, broken);
    EXPECT_EQ(task.ImageRequest(QStringLiteral("cid:small")).Data, small);
    EXPECT_EQ(task.CacheSize(), 0); // the caller's pictures are not cached
}

TEST_F(HTMTask, APictureHostThatNeverAnswersCostsTheTimeLimitAndThePageIsKept)
{
    // Accepts the connection, reads the request and says nothing.
    TTestServer silent([](const QByteArray &) { return QByteArray(); });
    const QString page = Write(QStringLiteral("p.htm"), "<p>Kept text</p><img src='" + silent.Url("/slow.png").toUtf8()
                                                            + "'><img src='here.png'>");
    Write(QStringLiteral("here.png"), TestPng(9, 7));
    props.SetConvertType(THTMLConvertProperties::htPDF);
    // The limit is in milliseconds. The silent server is the first picture of the page, so the
    // local one after it shows that one lost picture does not cost the others.
    props.SetTimeout(1500);
    const QString out = Path(QStringLiteral("p.pdf"));
    ASSERT_EQ(task.Convert(page, out, nullptr), crOK);
    EXPECT_TRUE(PDFText(out).contains(QStringLiteral("Kept text")));
    EXPECT_TRUE(PDFPictureSizes(out).contains(QStringLiteral("9x7")));
    // The request is not repeated after the limit, and the failure is put to the user once, under
    // the same ID as a refused connection.
    EXPECT_EQ(silent.Requests(), 1);
    ASSERT_EQ(controller->Questions.size(), 1);
    EXPECT_TRUE(controller->Questions[0].startsWith(QStringLiteral("http_error|")));
}

TEST_F(HTMTask, AFailingHostIsAskedOnceAndCanStopTheTask)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
    // The first failure puts the host on the down list and asks the user; the second picture of
    // that host is then given up without a question, so the one question names a.png.
    EXPECT_FALSE(task.ImageRequest(base + QStringLiteral("a.png")).Found);
    EXPECT_FALSE(task.ImageRequest(base + QStringLiteral("b.png")).Found);
    ASSERT_EQ(controller->Questions.size(), 1);
    EXPECT_TRUE(controller->Questions[0].startsWith(QStringLiteral("http_error|")));
    EXPECT_TRUE(controller->Questions[0].endsWith(u'\r' + base + QStringLiteral("a.png")));
    EXPECT_TRUE(task.DownHosts().contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(task.IsCanceled());
    // Another task whose user stops at the question.
    THTMTask second(&props);
    // The down list belongs to a task, not to the properties: this one asks again although the
    // first has already given the host up.
    second.SetController(controller);
    controller->Button = idTaskDialogCancel;
    EXPECT_FALSE(second.ImageRequest(base + QStringLiteral("a.png")).Found);
    EXPECT_TRUE(second.IsCanceled());
    // With internet off nothing is asked at all.
    props.SetDisableINet(true);
    THTMTask third(&props);
    third.SetController(controller);
    EXPECT_FALSE(third.ImageRequest(base + QStringLiteral("a.png")).Found);
    // One question from the first task and one from the second; the third added none.
    EXPECT_EQ(controller->Questions.size(), 2);
}

TEST_F(HTMTask, RemotePageGetsItsPicturesOnlyWhenInternetIsAllowed)
{
    const QByteArray big(1100000, 'x');
    TTestServer server([&](const QByteArray &Request) {
        const QByteArray path = RequestPath(Request);
        if (path == "/dir/p.htm")
            return HttpAnswer("<!DOCTYPE html><p>remote text</p><img src='/logo.png'><img src='pic.png'>"
                              "<img src='err.png'>");
        if (path == "/logo.png")
            return HttpAnswer(TestPng(7, 7), "image/png");
        if (path == "/dir/pic.png")
            return HttpAnswer(big, "image/png");
        // Any other path, err.png among them, is answered with status 200, so the status does not
        // show that an HTML page came instead of a picture.
        return HttpAnswer("<!DOCTYPE html><p>error page</p>");
    });
    const QString page = server.Url("/dir/p.htm");
    props.SetConvertType(THTMLConvertProperties::htTXT);
    // A login is set so that the check at the end of the loop means something: it must not show up
    // in a request.
    props.SetSiteUser(QStringLiteral("user"));
    props.SetSitePass(QStringLiteral("secret"));
    for (const bool disabled : {true, false}) {
        props.SetDisableINet(disabled);
        THTMTask t(&props);
        const int before = server.Requests();
        ASSERT_EQ(t.Convert(page, Path(QStringLiteral("r.txt")), nullptr), crOK);
        EXPECT_TRUE(ReadTestFile(Path(QStringLiteral("r.txt"))).contains("remote text"));
        EXPECT_EQ(t.Host(), server.Url("/"));
        EXPECT_EQ(t.URL(), server.Url("/dir/"));
        // The downloaded page is kept in this run's own temporary folder.
        EXPECT_TRUE(t.SrcFile().startsWith(GetRunTempDir())) << qPrintable(t.SrcFile());
        // Turning internet access off holds back what the page names, not the page that was asked
        // for: one request. Otherwise the page, logo.png, pic.png and err.png make four.
        EXPECT_EQ(server.Requests() - before, disabled ? 1 : 4);
        if (!disabled) {
            // 0 means stored and not used again since, -1 not in the cache.
            EXPECT_EQ(t.CachedRefCount(server.Url("/logo.png")), 0);
            // Too large to keep; an error page is no picture.
            EXPECT_EQ(t.CachedRefCount(server.Url("/dir/pic.png")), -1);
            EXPECT_EQ(t.CachedRefCount(server.Url("/dir/err.png")), -1);
        }
        // The site's login never goes over plain HTTP.
        EXPECT_FALSE(server.LastRequest().toLower().contains("authorization"));
    }
}

TEST_F(HTMTask, ADownloadedPageResolvesUpAndRootReferencesAgainstItsAddress)
{
    QStringList asked;
    // The handler can run on another thread than the test, so the list is guarded there and when
    // it is read at the end.
    std::mutex lock;
    TTestServer server([&](const QByteArray &Request) {
        const QByteArray path = RequestPath(Request);
        {
            std::lock_guard<std::mutex> guard(lock);
            asked << QString::fromLatin1(path);
        }
        if (path == "/a/b/page.htm")
            return HttpAnswer("<!DOCTYPE html><html><head><link rel=stylesheet href='../style.css'></head>"
                              "<body><p class=x>styled text</p><img src='../up.png'><img src='/root.png'>"
                              "<img src='./same.png'></body></html>");
        if (path == "/a/style.css")
            return HttpAnswer("p.x { color: #ff0000; font-size: 40px }", "text/css");
        if (path == "/a/up.png")
            return HttpAnswer(TestPng(9, 7), "image/png");
        if (path == "/root.png")
            return HttpAnswer(TestPng(5, 3), "image/png");
        if (path == "/a/b/same.png")
            return HttpAnswer(TestPng(6, 4), "image/png");
        // Other paths get 404, so a reference resolved to a wrong address gives no picture of the
        // sizes checked below.
        return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    props.SetConvertType(THTMLConvertProperties::htPDF);
    props.SetDisableINet(false);
    const QString out = Path(QStringLiteral("page.pdf"));
    ASSERT_EQ(task.Convert(server.Url("/a/b/page.htm"), out, nullptr), crOK);
    // Each picture has a size of its own, so the size tells which reference was resolved:
    // ../up.png to /a/up.png is 9x7, /root.png is 5x3 and ./same.png in /a/b is 6x4.
    const QStringList sizes = PDFPictureSizes(out);
    for (const char *size : {"9x7", "5x3", "6x4"})
        EXPECT_TRUE(sizes.contains(QLatin1String(size))) << size << " " << sizes.join(u',').toStdString();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(asked.contains(QStringLiteral("/a/style.css"))) << asked.join(u',').toStdString();
    EXPECT_TRUE(FirstPageShowsRed(out)) << "the style sheet one folder up styles the page";
}

TEST_F(HTMTask, IncludesComeOnlyFromThePagesFolder)
{
    Write(QStringLiteral("site/inc.htm"), "<p>included part</p>");
    Write(QStringLiteral("outside.htm"), "<p>outside part</p>");
    // Both refused includes name the same existing file, once by climbing and once by its full
    // path, so its text is missing because of the folder rule and not for want of the file.
    const QString page = Write(QStringLiteral("site/p.htm"),
                               "<p>main</p><!--#include file=\"inc.htm\" --><!--#include file=\"../outside.htm\" -->"
                               "<!--#include file=\"" + Path(QStringLiteral("outside.htm")).toUtf8() + "\" -->");
    props.SetConvertType(THTMLConvertProperties::htTXTW);
    ASSERT_EQ(task.Convert(page, Path(QStringLiteral("p.txt")), nullptr), crOK);
    const QByteArray text = ReadTestFile(Path(QStringLiteral("p.txt")));
    EXPECT_TRUE(text.contains("included part"));
    EXPECT_FALSE(text.contains("outside part"));
}

TEST_F(HTMTask, CancelDuringLayoutEndsTheSource)
{
    const QString page = Write(QStringLiteral("p.htm"), "<p>x</p>");
    props.SetConvertType(THTMLConvertProperties::htPDF);
    task.OnProgress = [](QObject *, int, bool &Cancel) { Cancel = true; };
    // Written out instead of EXPECT_THROW because the message is compared as well; the line after
    // Convert is reached only when nothing was thrown.
    try {
        task.Convert(page, Path(QStringLiteral("p.pdf")), nullptr);
        ADD_FAILURE() << "no cancel";
    } catch (const EAbort &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("HTML Viewer cancel"));
    }
    EXPECT_TRUE(task.IsCanceled());
    // p.htm exists in the page's folder, so not finding it is the effect of the cancel.
    EXPECT_FALSE(task.ImageRequest(QStringLiteral("p.htm")).Found);
}

TEST_F(HTMTask, WordKeepsTablesAndPicturesAsDocumentContent)
{
    REQUIRE_TOOL("soffice");
    Write(QStringLiteral("a.png"), TestPng(12, 9));
    Write(QStringLiteral("logo"), TestPng(7, 3, Qt::blue)); // a picture known by its bytes only
    Write(QStringLiteral("s.css"), "td{color:#102030}");
    const QByteArray body = "<p>before</p><table border=1><tr><td>cell one</td><td>cell two</td></tr></table>"
                            "<img src=a.png>";
    props.SetConvertType(THTMLConvertProperties::htDOC);
    // A page without page breaks goes through the text converter.
    const QString plain = Write(QStringLiteral("plain.htm"), "<html><body>" + body + "</body></html>");
    ASSERT_EQ(task.Convert(plain, Path(QStringLiteral("plain.docx")), nullptr), crOK);
    const QMap<QString, QByteArray> plainDocx = ReadZipMembers(Path(QStringLiteral("plain.docx")));
    EXPECT_TRUE(plainDocx.value(QStringLiteral("word/document.xml")).contains("<w:tbl>"));
    // The picture beside the page comes along, as itself.
    const QStringList plainMedia = plainDocx.keys().filter(QStringLiteral("word/media/"));
    ASSERT_EQ(plainMedia.size(), 1);
    // 12x9 is the size of a.png, so this is the picture itself and not a mark for a missing one.
    EXPECT_EQ(QImage::fromData(plainDocx.value(plainMedia[0])).size(), QSize(12, 9));
    // A picture above the page's folder stays out.
    const QString below = Write(QStringLiteral("sub/below.htm"), "<html><body><p>below</p><img src=../a.png></body></html>");
    ASSERT_EQ(task.Convert(below, Path(QStringLiteral("below.docx")), nullptr), crOK);
    for (const auto &[name, data] : ReadZipMembers(Path(QStringLiteral("below.docx"))).asKeyValueRange())
        if (name.startsWith(u"word/media/")) {
            EXPECT_TRUE(QImage::fromData(data).isNull()) << qPrintable(name);
        }
    // One with page breaks is laid out first: its style sheet and picture
    // come along.
    const QString paged = Write(QStringLiteral("paged.htm"),
                                "<html><head><link rel=stylesheet href=s.css></head><body><page>" + body
                                    + "<img src=logo></body></html>");
    ASSERT_EQ(task.Convert(paged, Path(QStringLiteral("paged.docx")), nullptr), crOK);
    const QMap<QString, QByteArray> docx = ReadZipMembers(Path(QStringLiteral("paged.docx")));
    const QByteArray xml = docx.value(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(xml.contains("<w:tbl>"));
    EXPECT_TRUE(xml.contains("cell two"));
    // a.png from the body and logo, which has no extension and is recognized by its contents.
    EXPECT_EQ(xml.count("<pic:pic"), 2);
    const QStringList media = docx.keys().filter(QStringLiteral("word/media/"));
    EXPECT_EQ(media.size(), 2);
    for (const QString &name : media)
        EXPECT_TRUE(docx.value(name).startsWith("\x89PNG")) << qPrintable(name);
}

TEST_F(HTMTask, CombiningJoinsTheWrittenPartsUnderTheirOwnNames)
{
    REQUIRE_TOOL("soffice");
    props.SetConvertType(THTMLConvertProperties::htRTF);
    props.WriteCombineFiles(true);
    const QStringList sources{Write(QStringLiteral("first.htm"), "<p>first page</p><img src=a.png>"),
                              Path(QStringLiteral("missing.htm")),
                              Write(QStringLiteral("third.htm"), "<table><tr><td>third page</td></tr></table>")};
    Write(QStringLiteral("a.png"), TestPng(6, 6));
    // The task learns from the list which source is the last one, so all of them go in before the
    // first Convert, the missing one included.
    for (const QString &source : sources)
        props.List()->Add(source);
    const QString dest = Path(QStringLiteral("all.rtf"));
    props.SetDestination(dest);
    THTMTask combining(&props);
    QStringList parts;
    // The parts as they are written, before the last file joins them.
    QByteArray first;
    for (int i = 0; i < sources.size(); ++i) {
        parts << Path(QStringLiteral("part%1.rtf").arg(i));
        // The last Convert joins the parts and removes them, so the first part must be read before
        // that call.
        if (i == 2)
            first = ReadTestFile(parts[0]);
        EXPECT_EQ(combining.Convert(sources[i], parts.last(), nullptr), i == 1 ? crSkip : crOK) << i;
    }
    EXPECT_TRUE(first.startsWith("{\\rtf1"));
    EXPECT_TRUE(first.contains("\\pict"));
    ASSERT_TRUE(QFile::exists(dest));
    // Joined once: the end of the job leaves the result as it is.
    const QDateTime written = QFileInfo(dest).lastModified();
    // The join has already happened, so EndCombine must report success without writing again; the
    // unchanged time stamp shows it.
    ASSERT_EQ(combining.EndCombine(dest), crOK);
    EXPECT_EQ(QFileInfo(dest).lastModified(), written);
    const QByteArray all = ReadTestFile(dest);
    EXPECT_TRUE(all.contains("\\trowd"));
    EXPECT_TRUE(all.contains("first page"));
    EXPECT_TRUE(all.contains("third page"));
    // The second written part came from the third source. A name taken by counting parts would be
    // missing.htm, which must not appear.
    EXPECT_TRUE(all.contains("third.htm"));
    EXPECT_FALSE(all.contains("missing.htm"));
    EXPECT_FALSE(QFile::exists(parts[0]));
    EXPECT_FALSE(QFile::exists(parts[2]));
}

TEST_F(HTMTask, PagedOutputsAreWrittenByTheirEngines)
{
    const QString page = Write(QStringLiteral("p.htm"), "<p>paged output</p><img src=a.png>");
    Write(QStringLiteral("a.png"), TestPng(8, 8));
    struct Case
    {
        THTMLConvertProperties::THTMLConvertType Type;
        const char *Dest;
        QByteArray Magic;
    };
    // Each format is recognized by its leading bytes: FF D8 for JPEG, II* for little-endian TIFF,
    // and PK because an XLSX file is a ZIP archive.
    const Case cases[] = {{THTMLConvertProperties::htPDF, "out/p.pdf", "%PDF-"},
                          {THTMLConvertProperties::htJPG, "out/p.jpg", "\xFF\xD8"},
                          {THTMLConvertProperties::htTIFF, "out/p.tif", "II*"},
                          {THTMLConvertProperties::htXLS, "out/p.xlsx", "PK"}};
    for (const Case &c : cases) {
        props.SetConvertType(c.Type);
        THTMTask t(&props);
        t.SetController(controller);
        // The folder out does not exist at first, so the task has to create it for the
        // destination.
        ASSERT_EQ(t.Convert(page, Path(QLatin1String(c.Dest)), nullptr), crOK) << c.Dest;
        // The engines may number page files; each file written is of its kind.
        const QFileInfoList files = QDir(Path(QStringLiteral("out"))).entryInfoList(QDir::Files);
        ASSERT_FALSE(files.isEmpty()) << c.Dest;
        for (const QFileInfo &file : files) {
            EXPECT_TRUE(ReadTestFile(file.filePath()).startsWith(c.Magic)) << qPrintable(file.filePath());
            if (c.Type == THTMLConvertProperties::htXLS) {
                // A spreadsheet keeps its cell texts in this member, so the words there show the
                // page arrived as cells and not as a picture.
                EXPECT_TRUE(ReadZipMembers(file.filePath()).value(QStringLiteral("xl/sharedStrings.xml")).contains("paged output"));
            }
            QFile::remove(file.filePath());
        }
        // A destination that cannot be written: the warning, not a success.
        QDir().mkpath(Path(QLatin1String(c.Dest)));
        controller->Messages.clear();
        EXPECT_EQ(t.Convert(page, Path(QLatin1String(c.Dest)), nullptr), crSkip) << c.Dest;
        EXPECT_EQ(controller->Messages,
                  QStringList{QStringLiteral("File could not be created!\rIt could be in use by some other application.")});
        QDir(Path(QLatin1String(c.Dest))).removeRecursively();
    }
}

TEST_F(HTMTask, TheMailRouteHandsItsPageOverAsLinesOrStream)
{
    props.SetConvertType(THTMLConvertProperties::htTXTW);
    TMailHCLTask route(&props);
    // The lines replace the contents of the message file, whose name still goes to Convert as the
    // source.
    route.SetOnGetStrings([](const QString &, QStringList &Lines) {
        Lines = {QStringLiteral("<p>from the lines \u4E2D\u6587</p>")};
        return true;
    });
    // The message file itself is no page.
    const QString message = Write(QStringLiteral("m.eml"), "Subject: raw message\r\n\r\nbody");
    ASSERT_EQ(route.Convert(message, Path(QStringLiteral("m.txt")), nullptr), crOK);
    EXPECT_EQ(QString::fromUtf8(ReadTestFile(Path(QStringLiteral("m.txt")))), QStringLiteral("from the lines \u4E2D\u6587"));
    // The lines handler stays set, so this also shows that the stream goes first when both are
    // there.
    route.SetOnGetStream([](const QString &) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData("<p>from the stream</p>");
        // The stream is handed over already open for reading, together with its ownership.
        buffer->open(QIODevice::ReadOnly);
        return std::unique_ptr<QIODevice>(std::move(buffer));
    });
    ASSERT_EQ(route.Convert(message, Path(QStringLiteral("m.txt")), nullptr), crOK);
    EXPECT_EQ(ReadTestFile(Path(QStringLiteral("m.txt"))), QByteArray("from the stream"));
}

TEST_F(HTMTask, MhtPagesAreExpandedBeforeLayout)
{
    QStringList log;
    props.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            log << Msg;
    };
    // The parts belong together through Content-Location: s.css and pic.png, taken relative to the
    // page's location, give the names of the other two parts. The style sheet is a parameter so
    // that an empty one can be made.
    auto mht = [](const QByteArray &Css) {
        QByteArray m = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: text/html\r\nContent-Location: http://h/d/p.htm\r\n\r\n"
                       "<link rel=stylesheet href=s.css><p>saved page</p><img src=\"pic.png\">\r\n"
                       "--b\r\nContent-Type: text/css\r\nContent-Location: http://h/d/s.css\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n" + Css.toBase64() + "\r\n"
                       "--b\r\nContent-Type: image/png\r\nContent-Location: http://h/d/pic.png\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n" + TestPng(9, 5).toBase64() + "\r\n--b--\r\n";
        return m;
    };
    props.SetConvertType(THTMLConvertProperties::htPDF);
    ASSERT_EQ(task.Convert(Write(QStringLiteral("p.mht"), mht("p{color:red}")), Path(QStringLiteral("p.pdf")), nullptr), crOK);
    EXPECT_TRUE(PDFPictureSizes(Path(QStringLiteral("p.pdf"))).contains(QStringLiteral("9x5")));
    // Nothing of the saved page was asked of the site.
    EXPECT_TRUE(controller->Questions.isEmpty());
    // A page whose style sheet part is empty is not written.
    EXPECT_EQ(task.Convert(Write(QStringLiteral("e.mhtml"), mht({})), Path(QStringLiteral("e.pdf")), nullptr), crSkip);
    // mht({}) gives a style sheet part of zero bytes. The whole conversion is given up, with one
    // error in the log, and no PDF is written without its styles.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("e.pdf"))));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Invalid stream size for "))) << qPrintable(log[0]);
}

TEST_F(HTMTask, WithInternetAccessOffNoOutputAsksAnythingOfTheSitesThePageNames)
{
    // Each request would be answered with a valid picture, so nothing fails by itself; the request
    // count is the proof.
    TTestServer server([](const QByteArray &) { return HttpAnswer(TestPng(4, 4), "image/png"); });
    // Every way a page can name a picture, a style sheet or an object
    // elsewhere; the link stays a link.
    const QByteArray body = QStringLiteral(
        "<link rel=stylesheet href=\"%1s.css\"><style>@import url(%1imp.css); @import \"%1imp2.css\";"
        " p.c{background:url('%1css.png')}</style></head><body background=\"%1bg.png\">"
        "<p class=c>Body text</p><img src=\"%1img.png\" srcset=\"%1a.png 1x, %1b.png 2x\">"
        "<table background=\"%1tb.png\"><tr><td style=\"background-image:url(&quot;%1st.png&quot;)\">cell</td></tr>"
        "</table><object data=\"%1o.swf\"><p>fallback</p></object><embed src=\"%1e.swf\">"
        "<svg width=5 height=5><image href=\"%1svg.png\" width=5 height=5 /></svg>"
        "<video poster=\"%1poster.png\"></video><input type=image src=\"%1in.png\">"
        "<p><a href=\"%1link\">a link</a></p></body></html>").arg(server.Url("/")).toUtf8();
    // Word output of a page without page breaks hands the page itself to
    // LibreOffice; with one it hands over the laid-out page.
    const QString plain = Write(QStringLiteral("plain.htm"), "<html><head>" + body);
    // body closes the head and opens the body element itself, so just the opening tags are put
    // before it. The page tag is the one difference between the two files.
    const QString paged = Write(QStringLiteral("paged.htm"), "<html><head><page>" + body);
    props.SetDisableINet(true);
    struct Case
    {
        THTMLConvertProperties::THTMLConvertType Type;
        const char *Dest;
        bool Office;
    };
    const Case cases[] = {{THTMLConvertProperties::htPDF, "p.pdf", false},  {THTMLConvertProperties::htTIFF, "p.tif", false},
                          {THTMLConvertProperties::htJPG, "p.jpg", false},  {THTMLConvertProperties::htXLS, "p.xlsx", false},
                          {THTMLConvertProperties::htTXT, "p.txt", false},  {THTMLConvertProperties::htTXTW, "w.txt", false},
                          {THTMLConvertProperties::htEMF, "p.emf", false},  {THTMLConvertProperties::htDOC, "p.docx", true},
                          {THTMLConvertProperties::htRTF, "p.rtf", true}};
    // Looked up once, so the formats that need no LibreOffice are still checked without it; the
    // missing program is reported at the end.
    const bool office = !FindOfficeProgram().isEmpty();
    for (const Case &c : cases) {
        if (c.Office && !office)
            continue;
        props.SetConvertType(c.Type);
        for (const QString &page : {plain, paged}) {
            THTMTask t(&props);
            t.SetController(controller);
            EXPECT_EQ(t.Convert(page, Path(QLatin1String(c.Dest)), nullptr), crOK) << c.Dest;
            EXPECT_EQ(server.Requests(), 0) << c.Dest << " " << server.LastRequest().left(80).toStdString();
            // Just the LibreOffice formats take two ways, so the others stop after the plain page.
            if (!c.Office)
                break;
        }
    }
    EXPECT_TRUE(controller->Questions.isEmpty());
    if (!office)
        FAIL() << MissingTool(QStringLiteral("soffice")).toStdString();
}

TEST_F(HTMTask, APageWithAStyleSheetAndObjectsRendersWellWithinTheJobsLimit)
{
    Write(QStringLiteral("s.css"), "p{color:#203040}");
    // The file has the right opening letters but cannot be played, so the object must fall back to
    // the text inside it.
    Write(QStringLiteral("movie.swf"), "FWS\x09 not a real movie");
    const QString page = Write(QStringLiteral("o.htm"),
                               "<html><head><link rel=stylesheet href=s.css></head><body><p>Before objects</p>"
                               "<object data=movie.swf type=application/x-shockwave-flash width=300 height=200>"
                               "<p>Object fallback</p></object><embed src=movie.swf width=300 height=200>"
                               "<p>After objects</p></body></html>");
    // The same 8000 ms serve as the task's limit and as the measured bound: a render that ends
    // just because the limit cut it off fails the test.
    props.SetTimeout(8000);
    for (const auto &[type, dest] : {std::pair{THTMLConvertProperties::htPDF, "o.pdf"},
                                     std::pair{THTMLConvertProperties::htTIFF, "o.tif"},
                                     std::pair{THTMLConvertProperties::htXLS, "o.xlsx"}}) {
        props.SetConvertType(type);
        THTMTask t(&props);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(t.Convert(page, Path(QLatin1String(dest)), nullptr), crOK) << dest;
        EXPECT_LT(clock.elapsed(), 8000) << dest;
        if (type == THTMLConvertProperties::htPDF) {
            const QString text = PDFText(Path(QLatin1String(dest)));
            for (const char *words : {"Before objects", "Object fallback", "After objects"})
                EXPECT_TRUE(text.contains(QLatin1String(words))) << words;
        }
    }
}

TEST_F(HTMTask, PdfOutputIsArchivedEncryptedAndSignedAsAskedOrNotDeliveredAtAll)
{
    RegisterOutputModules();
    const QString page = Write(QStringLiteral("p.htm"), "<p>Protected page</p>");
    const QString out = Path(QStringLiteral("p.pdf"));
    props.SetConvertType(THTMLConvertProperties::htPDF);
    // Belongs to the shared properties, so each setting stays for the steps below: the password
    // set for the refused run is the one the encrypted and the signed runs use.
    TPDFFileProperties *pdf = props.PDF();
    // qpdf throws when the password does not open the file, so opening with the user password is
    // itself a check of that password.
    auto open = [&](const char *Password = nullptr) {
        auto doc = std::make_unique<QPDF>();
        doc->processFile(QFile::encodeName(out).constData(), Password);
        return doc;
    };
    // Archived: the marks an archive checks for.
    pdf->SetPDFA(true);
    ASSERT_EQ(task.Convert(page, out, nullptr), crOK);
    {
        const auto doc = open();
        EXPECT_EQ(doc->getPDFVersion(), "1.7");
        ASSERT_TRUE(doc->getRoot().getKey("/Metadata").isStream());
        // Read without decoding, so the search succeeds only if the metadata is stored
        // uncompressed.
        const std::shared_ptr<Buffer> xmp = doc->getRoot().getKey("/Metadata").getRawStreamData();
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(xmp->getBuffer()), qsizetype(xmp->getSize()))
                        .contains("<pdfaid:part>2</pdfaid:part>"));
        EXPECT_TRUE(doc->getRoot().getKey("/OutputIntents").isArray());
    }
    // Archived and encrypted cannot be both: the file fails, nothing stays.
    pdf->Encrypt()->SetUserPassword(QStringLiteral("user pw"));
    // The archived file from the step before is removed, so that the last check speaks about this
    // run.
    QFile::remove(out);
    EXPECT_THROW(task.Convert(page, out, nullptr), EPDFFileError);
    EXPECT_FALSE(QFile::exists(out));
    // Encrypted.
    pdf->SetPDFA(false);
    ASSERT_EQ(task.Convert(page, out, nullptr), crOK);
    EXPECT_TRUE(open("user pw")->isEncrypted());
    // Signed (and encrypted), when pdfsig can tell.
    REQUIRE_TOOL("pdfsig");
    QTemporaryDir keys;
    const TTestIdentity identity;
    // The password used to write the PFX file must be the one set below; the last step breaks this
    // on purpose.
    pdf->Sign()->SetPFXFile(identity.WritePfx(keys.filePath(QStringLiteral("me.pfx")), "pfx secret"));
    pdf->Sign()->SetPFXPassword(QStringLiteral("pfx secret"));
    ASSERT_EQ(task.Convert(page, out, nullptr), crOK);
    // The file is still encrypted, so pdfsig needs the user password to reach the signature.
    const QString report = PdfSigReport(out, QStringLiteral("user pw"));
    EXPECT_TRUE(report.contains(QStringLiteral("Signature is Valid"))) << report.toStdString();
    EXPECT_TRUE(open("user pw")->isEncrypted());
    // A certificate that cannot be read fails the file.
    pdf->Sign()->SetPFXPassword(QStringLiteral("wrong"));
    EXPECT_THROW(task.Convert(page, out, nullptr), EPDFFileError);
    // The signed file of the run before was not removed by the test, so a failing run must not
    // leave an earlier result in its place either.
    EXPECT_FALSE(QFile::exists(out));
}
