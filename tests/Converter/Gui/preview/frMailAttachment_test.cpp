/*
 * Tests how an attachment of a mail is shown on its own page and handled on the tape above it.
 * TMailAttachmentFrame::Open picks a nested info frame by name or content, falls back to the
 * host's preview handler, or shows an error; the tape saves and prints the chosen attachment. Much
 * of the checking is about temporary copies: where they lie, how long they live, and that an
 * attached message needs none. Other tests cut mails and items short at chosen places and require
 * the page to give the reason. Pages fill in part after Open returns, so results are waited for.
 */
#include "preview/frMailAttachment.h"
#include "OutsideTools.h"

#include "TnefTestWriter.h"
#include "message/FileMailMsg.h"
#include "GuiTestSupport.h"
#include "model/MailFileName.h"
#include "model/MailSource.h"
#include "message/CleverMailMsg.h"
#include "preview/MailTestMessages.h"
#include "PdfTestWriter.h"
#include "PictureTestFiles.h"
#include "preview/TapeGrid.h"
#include "TestSupport.h"
#include "preview/frEMLInfo.h"
#include "preview/frImageInfo.h"
#include "preview/frMailInfo.h"
#include "preview/frPDFView.h"
#include "xFileUtil.h"
#include "xPDF7.h"
#include "tasks/xWordUtils.h"

#include <QLayout>
#include <QToolBar>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <tuple>

namespace {

std::shared_ptr<IMailAttach> Attach(const QString &Name, const QByteArray &Data)
{
    return std::make_shared<TFakeAttach>(Name, &Data);
}
// The null data pointer stands for an attachment without content, which the pages and the tape
// must tell the user about.
std::shared_ptr<IMailAttach> EmptyAttach(const QString &Name)
{
    return std::make_shared<TFakeAttach>(Name, nullptr);
}

// What the run's temporary folder holds (not what its folders hold).
QStringList TempFiles()
{
    // The tests compare this list before and after an action, so a copy in a folder of its own
    // counts as one entry.
    return QDir(GetRunTempDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Base64 lines of 3 MB: a part that runs past the start of a large mail
// the preview reads (PreviewStart).
QByteArray PastTheStartBase64()
{
    // Each line has 78 bytes with its line end, so 40000 of them make 3,120,000. That is past the
    // 1,048,576 of PreviewStart and also past the 2,097,152 to which one test cuts its file. 76 is
    // a multiple of 4, so the lines need no padding, and the last line end lets a boundary follow
    // directly.
    const QByteArray line = QByteArray(76, 'A') + "\r\n";
    QByteArray lines;
    for (int i = 0; i < 40000; ++i)
        lines += line;
    return lines;
}

// The first megabyte of a mail file as the preview reads a large one, the
// file's state kept for the rest.
std::shared_ptr<TMailSource> PreviewStart(const QString &File)
{
    // The rest is read from the same file later, by ReadWholeParts, so the file has to stay in
    // place for as long as the message made from this start needs it.
    const auto head = TMailSource::ReadFile(File, -1, qint64(1) << 20, true);
    head->NormaliseLineEnds();
    return head;
}

class AttachmentTest : public ::testing::Test
{
protected:
    void SetUp() override { InitializeMailModules(); }
    QByteArray Pdf()
    {
        // The same path is written again at each call; the caller gets the bytes and does not
        // depend on the file.
        const QString path = Dir.filePath(QStringLiteral("source.pdf"));
        MakeNumberedPdf(path, 1, QSizeF(300, 400));
        return LoadFileToBytes(path);
    }
    static void Settle(int Ms)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
    }
    // The colour in the middle of the first page of a printed file.
    static QColor PrintedColour(const QString &Pdf)
    {
        TxPDF pdf;
        // LoadFromFile gives 1 for success. After a failure the colour is invalid, with red, green
        // and blue all 0, and so fails the checks for more than 240.
        if (pdf.LoadFromFile(Pdf) != 1)
            return {};
        const QImage page = pdf.RenderPage(1, 36);
        // Half-way across but only a third of the way down, so the printed picture has to cover
        // that point of the page.
        return page.pixelColor(page.width() / 2, page.height() / 3);
    }

    TGuiTestServices Services;
    TClockSpeed Speed{10};
    QTemporaryDir Dir;
};

} // namespace

TEST(MailAttachment, PreviewKindsAndCopyExtensions)
{
    // Extensions count without regard to case, and only after a dot: ".gif" has a kind, "pdf" has
    // none. A .dat file is a mail item only under the whole name winmail.dat, so "winmail.dat.txt"
    // has no kind.
    const std::pair<const char *, const char *> kinds[] = {
        {"X.PDF", "PDFView"},       {"WINMAIL.DAT", "EMLInfo"}, {"winmail.dat", "EMLInfo"}, {"note.Eml", "EMLInfo"},
        {"a.msg", "EMLInfo"},       {"card.VCF", "EMLInfo"},    {"Photo.JPEG", "ImageView"}, {"scan.tiff", "ImageView"},
        {"icon.ico", "ImageView"},  {"report.docx", ""},        {"winmail.dat.txt", ""},     {"pdf", ""},
        {"anim.gif", "ImageView"},  {"still.PBM", "ImageView"}, {"vector.svg", ""},           {"meeting.ics", "EMLInfo"},
        {".gif", "ImageView"},      {"data.bin", ""},
    };
    for (const auto &[name, kind] : kinds)
        EXPECT_EQ(NestedPreviewKind(QString::fromUtf8(name)), QString::fromLatin1(kind)) << name;
    // A TNEF stream is a mail item whatever its name.
    EXPECT_EQ(NestedPreviewKind(QStringLiteral("data.bin"), TTnefTestWriter().Data()), QStringLiteral("EMLInfo"));

    // Saved names are never hidden files.
    const std::tuple<const char *, int, const char *> saved[] = {
        {".gif", 0, "attachment 1.gif"}, {".bashrc", 2, "attachment 3.bashrc"}, {"", 1, "attachment 2"},
        {"../x/report.pdf", 0, "report.pdf"}, {"  ", 4, "attachment 5"},
    };
    // The index counts from 0 and the name from 1: index 2 with ".bashrc" gives "attachment
    // 3.bashrc". A blank name is treated like an empty one, and folders in front of the name are
    // dropped, so "../x/report.pdf" becomes "report.pdf".
    for (const auto &[name, index, expected] : saved)
        EXPECT_EQ(AttachmentSaveName(QString::fromUtf8(name), index), QString::fromUtf8(expected)) << name;

    // The part after the last dot is put in lower case, characters such as "$", the space and "ü"
    // are left out, and at most 16 characters stay: the 18 digits of the last row lose their final
    // two. A name with no dot, or with nothing after it, gives an empty extension.
    const std::pair<const char *, const char *> extensions[] = {
        {"a.PDF", "pdf"},        {"b.tar.gz", "gz"},       {"c", ""},          {"d.p$d f", "pdf"},
        {"e.ümlaut", "mlaut"},   {"f.", ""},               {"g.123456789012345678", "1234567890123456"},
    };
    for (const auto &[name, ext] : extensions)
        EXPECT_EQ(TempCopyExtension(QString::fromUtf8(name)), QString::fromLatin1(ext)) << name;
}

TEST_F(AttachmentTest, EachKindOpensInItsPage)
{
    TTnefTestWriter tnef;
    tnef.Message({TTnefTestWriter::Str8(0x0037001E, "Quarterly figures"),
                  TTnefTestWriter::Str8(0x1000001E, "The figures are attached.")});
    const QByteArray png = EncodePicture(TwoColourPicture(200, 120), "PNG");

    {
        TMailAttachmentFrame frame;
        frame.resize(640, 480);
        frame.show();
        frame.Open(Attach(QStringLiteral("WINMAIL.DAT"), tnef.Data()));
        auto *mail = qobject_cast<TEMLInfoFrame *>(frame.InfoFrame());
        ASSERT_NE(mail, nullptr);
        ASSERT_NE(mail->Message(), nullptr);
        EXPECT_EQ(mail->Message()->Subject(), "Quarterly figures");
        // This name is put in lower case as a whole, unlike X.PDF below, where only the extension
        // changes.
        EXPECT_TRUE(frame.TempFile().endsWith(QLatin1String("/winmail.dat")));
        // The mask covers Qt's read, write and execute bits for the group (0x0070) and for others
        // (0x0007). Owner and user bits lie above it, so a folder with 0x7700 gives 0 and passes.
        EXPECT_EQ(int(QFileInfo(QFileInfo(frame.TempFile()).path()).permissions()) & 0x0077, 0) << "a private folder";
        EXPECT_FALSE(frame.ErrorShown());
        // The message is there when Open returns, but its body loads afterwards; the picture of
        // the window is taken only once that has happened.
        ASSERT_TRUE(WaitUntil([&] { return mail->BodyLoads() > 0; }, 60000));
        Settle(500);
        Snapshot(&frame, QStringLiteral("mail"));
    }
    {
        TMailAttachmentFrame frame;
        frame.resize(640, 480);
        frame.show();
        frame.Open(Attach(QStringLiteral("X.PDF"), Pdf()));
        auto *pdf = qobject_cast<TPDFViewFrame *>(frame.InfoFrame());
        ASSERT_NE(pdf, nullptr);
        EXPECT_EQ(pdf->View()->PageCount(), 1);
        EXPECT_EQ(pdf->ErrorLabel(), nullptr);
        EXPECT_TRUE(frame.TempFile().endsWith(QLatin1String("/X.pdf")));
        Snapshot(&frame, QStringLiteral("pdf"));
    }
    {
        TMailAttachmentFrame frame;
        frame.resize(640, 560);
        frame.show();
        frame.Open(Attach(QStringLiteral("Photo.PNG"), png));
        auto *picture = qobject_cast<TImageInfoFrame *>(frame.InfoFrame());
        ASSERT_NE(picture, nullptr);
        // The size is known at once, while the thumbnail is waited for below.
        EXPECT_EQ(picture->Value(QStringLiteral("lbImageSize"))->text(), "200 x 120");
        auto *main = qobject_cast<TImageDetailMainFrame *>(picture->DetailFrame());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return main->Shown() > 0; }, 20000));
        Snapshot(&frame, QStringLiteral("picture"));
    }
    {
        TMailAttachmentFrame frame;
        frame.resize(640, 480);
        frame.show();
        frame.Open(Attach(QStringLiteral("notes.txt"), "Line one\nLine two\n"));
        // A page has either an info frame of the program or a preview of the host, so for a text
        // file the one is set and the other null.
        ASSERT_NE(frame.Preview(), nullptr);
        EXPECT_EQ(frame.InfoFrame(), nullptr);
        EXPECT_EQ(frame.Preview()->Kind(), THostPreviewHandler::pkText);
        EXPECT_TRUE(frame.Preview()->TextView()->toPlainText().contains("Line two"));
        Snapshot(&frame, QStringLiteral("text"));
    }
    // Neither a preview of ours nor of the host, or no content at all.
    for (const auto &attach : {Attach(QStringLiteral("data.xyz"), QByteArray("\x01\x02\x03\x00\xFF", 5)),
                               EmptyAttach(QStringLiteral("empty.pdf"))}) {
        // The five bytes of data.xyz are given with their length because one of them is zero,
        // where a plain string would end.
        TMailAttachmentFrame frame;
        frame.resize(640, 480);
        frame.show();
        frame.Open(attach);
        // Loaded tells that the page has been opened, not that it could show something: it is true
        // together with ErrorShown.
        EXPECT_TRUE(frame.Loaded());
        EXPECT_TRUE(frame.ErrorShown()) << attach->FileName().toStdString();
        EXPECT_EQ(frame.InfoFrame(), nullptr);
        EXPECT_EQ(frame.Preview(), nullptr);
        EXPECT_TRUE(frame.TempFile().isEmpty());
        Snapshot(&frame, QStringLiteral("none"));
    }
}

TEST_F(AttachmentTest, PagesOpenOnceAndTheTapeFollowsTheChosenAttachment)
{
    TMailInfoFrame preview;
    preview.resize(820, 640);
    preview.show();
    QCoreApplication::processEvents();
    auto msg = std::make_shared<TFakeMessage>(std::vector<std::shared_ptr<IMailAttach>>{
        Attach(QStringLiteral("Invoice.PDF"), Pdf()), Attach(QStringLiteral("readme.txt"), "read me\n")});
    preview.Navigate(msg);
    ASSERT_EQ(preview.AttachmentPageCount(), 2);
    // Navigate makes a page for each attachment but opens none; that waits until the attachment is
    // chosen.
    EXPECT_FALSE(preview.AttachmentPage(0)->Loaded());
    EXPECT_TRUE(preview.PageStrip()->Active());

    // Taken after Navigate, so that only what choosing the attachments adds is counted.
    const QStringList before = TempFiles();
    preview.SelectAttachment(0);
    TMailAttachmentFrame *page = preview.AttachmentPage(0);
    ASSERT_TRUE(page->Loaded());
    const QString copy = page->TempFile();
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(preview.AttachmentTape()->isVisible());
    EXPECT_EQ(preview.AttachmentTape()->View()->Item(0).Caption, "Invoice.PDF");
    EXPECT_EQ(preview.AttachmentTape()->View()->Item(0).Format, "PDF");
    // Only one of the two strips looks active at a time: choosing an attachment moves the look to
    // the tape, and a click on a page cell moves it back.
    EXPECT_TRUE(preview.AttachmentTape()->View()->Active());
    EXPECT_FALSE(preview.PageStrip()->Active());
    Settle(300);
    Snapshot(&preview, QStringLiteral("pdf-page"));

    preview.SelectAttachment(1);
    EXPECT_EQ(preview.AttachmentTape()->View()->Item(0).Caption, "readme.txt");
    preview.SelectAttachment(0);
    EXPECT_EQ(page->TempFile(), copy);
    // Opening both attachments and coming back to the first adds one entry in all, so a page shown
    // again uses the copy it has.
    EXPECT_EQ(TempFiles().size(), before.size() + 1);

    // Save all on the tape is the preview's: it asks for a folder.
    {
        // Has to be in place before the trigger, because the folder dialog is modal and the call
        // would not return until it is closed. The block ends it before the clicks that follow.
        TModalAnswers answers([](QWidget *Window) { Window->close(); });
        preview.AttachmentTape()->miSaveAll()->trigger();
        EXPECT_EQ(answers.Count(), 1);
    }

    // A page cell takes the selected look and hides the tape.
    QTest::mouseClick(preview.PageStrip(), Qt::LeftButton, {}, preview.PageStrip()->CellRect(2).center());
    EXPECT_FALSE(preview.AttachmentTape()->isVisible());
    EXPECT_EQ(preview.CurrentPage(), TMailInfoFrame::pgHeaders);
    EXPECT_TRUE(preview.PageStrip()->Active());

    // The pages and their copies go with the message.
    preview.Navigate(nullptr);
    EXPECT_EQ(preview.AttachmentPageCount(), 0);
    // Deferred deletes are sent by hand, since handling pending events does not by itself carry
    // them out. The test's own msg is still alive here, so the copy is tied to the page and not to
    // the message object.
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !QFileInfo::exists(copy);
    }, 10000));
    // The private folder made for the copy has to go as well, not just the file in it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path()));
}

TEST_F(AttachmentTest, TapeSavesUnderTheSafeNameAndPrintsTheChosenAttachment)
{
    TMailAttachmentTapeFrame tape;
    tape.resize(700, 64);
    tape.show();
    QStringList printed;
    QStringList errors;
    // Called from within Print to set the printer up; true lets the print go on. The name takes
    // the count before the new entry is added, so the files are print0.pdf and print1.pdf.
    tape.SetOnPreparePrinter([&](QPrinter &Printer) {
        printed << Dir.filePath(QStringLiteral("print%1.pdf").arg(printed.size()));
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(printed.last());
        return true;
    });
    // Adds one entry for each finished print, empty if it went well, so the size of the list tells
    // how many have ended, with or without an error.
    tape.SetOnPrinted([&](bool Ok, const QString &Error) { errors << (Ok ? QString() : Error); });

    // Plain colours let a single pixel of the printed page tell which of the two attachments was
    // printed.
    QImage red(1200, 1200, QImage::Format_RGB32), blue(1200, 1200, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    // The name carries folder steps on purpose: the tape shows it as it is, but what it proposes
    // for saving must hold no slash.
    const auto first = Attach(QStringLiteral("../../red/../first picture.png"), EncodePicture(red, "PNG"));
    tape.Build(first);
    // The card cuts a long name; its tooltip has the whole name and size.
    EXPECT_TRUE(tape.View()->toolTip().startsWith(first->FileName() + QStringLiteral(" ("))) << tape.View()->toolTip().toStdString();
    EXPECT_TRUE(tape.View()->toolTip().endsWith(QStringLiteral("B)"))) << tape.View()->toolTip().toStdString();
    EXPECT_FALSE(tape.LeftButton()->isVisible());
    EXPECT_EQ(tape.ProposedName(), SanitizeFileName(first->FileName()));
    EXPECT_FALSE(tape.ProposedName().contains(u'/'));
    Snapshot(&tape, QStringLiteral("tape"));

    const QString saved = Dir.filePath(QStringLiteral("saved.png"));
    // The target already holds 100000 other bytes. The comparison after SaveTo shows that they are
    // replaced as a whole and that no tail of them stays behind.
    WriteTestFile(saved, QByteArray(100000, 'x'));
    tape.SaveTo(saved);
    EXPECT_EQ(LoadFileToBytes(saved), EncodePicture(red, "PNG"));

    tape.Print();
    // The next attachment is set without waiting for the first print, which must still come out
    // red.
    tape.Build(Attach(QStringLiteral("second.png"), EncodePicture(blue, "PNG")));
    tape.Print();
    // The printers are set up before Print returns, so both names are there at once; the results
    // come later and are waited for.
    ASSERT_EQ(printed.size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return errors.size() == 2; }, 30000));
    EXPECT_EQ(errors, QStringList({QString(), QString()}));
    const QColor one = PrintedColour(printed[0]), two = PrintedColour(printed[1]);
    EXPECT_TRUE(one.red() > 240 && one.green() < 16 && one.blue() < 16) << one.name().toStdString();
    EXPECT_TRUE(two.blue() > 240 && two.red() < 16 && two.green() < 16) << two.name().toStdString();

    // Without content there is nothing to print: the user is told so.
    tape.Build(EmptyAttach(QStringLiteral("gone.pdf")));
    // The handler must exist before Print is called, as the message box blocks until it is
    // accepted.
    TModalAnswers answers([](QWidget *Window) {
        auto *box = qobject_cast<QMessageBox *>(Window);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Cannot print document");
        box->accept();
    });
    tape.Print();
    EXPECT_EQ(answers.Count(), 1);
    // Still two: without content the printer is not even set up.
    EXPECT_EQ(printed.size(), 2);

    // Narrower than one card: both scroll buttons.
    tape.resize(270, 64);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tape.LeftButton()->isVisible());
    EXPECT_TRUE(tape.RightButton()->isVisible());
    Snapshot(&tape, QStringLiteral("narrow"));
    // Too narrow for them beside the toolbar (a preview pane of a small
    // window, whose layout gives the tape less than it asks): they go, and
    // Print stays whole.
    tape.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Without lifting the layout's constraint and the minimum width, the resizes below would stop
    // at the tape's own minimum; the check on the width makes sure that they took effect.
    tape.setMinimumWidth(0);
    for (const int width : {250, 200}) {
        tape.resize(width, 64);
        QCoreApplication::processEvents();
        ASSERT_EQ(tape.width(), width);
        EXPECT_FALSE(tape.LeftButton()->isVisible()) << width;
        EXPECT_FALSE(tape.RightButton()->isVisible()) << width;
        QWidget *print = tape.findChild<QToolBar *>()->widgetForAction(tape.miPrint());
        ASSERT_NE(print, nullptr);
        EXPECT_TRUE(print->isVisible()) << width;
        // Maps the point just right of the button's last pixel into the tape. If it is no greater
        // than the tape's width, no part of the button is cut off.
        EXPECT_LE(print->mapTo(&tape, QPoint(print->width(), 0)).x(), tape.width()) << width;
    }
    Snapshot(&tape, QStringLiteral("narrower"));
}

// An office document prints after its conversion; meanwhile the next
// attachment on the tape must not delete the copy the print reads.
TEST_F(AttachmentTest, CopyStaysUntilItsPrintHasFinished)
{
    REQUIRE_TOOL("soffice");
    TMailAttachmentTapeFrame tape;
    tape.resize(700, 64);
    tape.show();
    const QString output = Dir.filePath(QStringLiteral("letter.pdf"));
    tape.SetOnPreparePrinter([&](QPrinter &Printer) {
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(output);
        return true;
    });
    int done = 0;
    bool ok = false;
    tape.SetOnPrinted([&](bool Ok, const QString &) {
        ok = Ok;
        ++done;
    });
    tape.Build(Attach(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi Dear reader,\\par the figures follow.}"));
    tape.Print();
    // The path is noted while the print runs, because the next Build makes TempFile empty.
    const QString copy = tape.TempFile();
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_EQ(tape.RunningPrints(), 1);
    tape.Build(Attach(QStringLiteral("other.txt"), "other"));
    EXPECT_TRUE(tape.TempFile().isEmpty());
    // The tape has let go of the copy, but the running print still needs it on disk.
    EXPECT_TRUE(QFileInfo::exists(copy));
    ASSERT_TRUE(WaitUntil([&] { return done == 1; }, 180000));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(QFileInfo::exists(output));
    // Looked at only after the finish was reported: the end of the print, not the change of
    // attachment, removes the copy.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(tape.RunningPrints(), 0);
}

// The page of an attached message of a mail read where it lies (the start
// of a large file shown, the rest read beside the window) shows the message
// from the outer file: no copy of it is made in the temporary folder.
TEST_F(AttachmentTest, AnAttachedMessageOfALargeMailIsShownWithoutACopy)
{
    // The 3 MB part sits inside the attached message, so the first megabyte of the outer file ends
    // in the middle of that message and the rest has to be read from the file.
    const QByteArray inner = "From: Carl <carl@example.org>\r\nSubject: Inner one\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\nContent-Type: text/plain\r\n\r\n"
                       "Inner text.\r\n--in\r\nContent-Type: application/octet-stream; name=\"large.bin\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n"
                       + PastTheStartBase64() + "--in--\r\n";
    const QString file = WriteTestFile(
        Dir.filePath(QStringLiteral("outer.eml")),
        "From: Ann <ann@example.org>\r\nSubject: Outer\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\nContent-Type: text/plain\r\n\r\nSee it.\r\n"
        "--out\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"inner.eml\"\r\n\r\n"
            + inner + "--out--\r\n");
    TCleverMailMessage outer({}, PreviewStart(file), true, true);
    QString error;
    // Reading and adopting are two steps in this order: ReadWholeParts fetches the rest of the cut
    // parts and reports an error, then AdoptWholeParts puts the result into the message.
    ASSERT_TRUE(outer.ReadWholeParts(error)) << qPrintable(error);
    outer.AdoptWholeParts();
    ASSERT_EQ(outer.Attaches()->Count(), 1);
    // Taken after the outer mail has been read, so that a difference at the end can come only from
    // the page.
    const QStringList tempBefore = TempFiles();

    TMailAttachmentFrame frame;
    frame.resize(640, 480);
    frame.show();
    frame.Open(outer.Attaches()->GetAttach(0));
    // The info frame is asked for anew each time, as the page may get it, and the frame its
    // message, only after Open has returned.
    ASSERT_TRUE(WaitUntil([&] {
        auto *mail = qobject_cast<TEMLInfoFrame *>(frame.InfoFrame());
        return mail && mail->Message();
    }, 60000));
    auto *mail = qobject_cast<TEMLInfoFrame *>(frame.InfoFrame());
    EXPECT_EQ(mail->Message()->Subject(), QStringLiteral("Inner one"));
    ASSERT_EQ(mail->Message()->Attaches()->Count(), 1);
    EXPECT_EQ(mail->Message()->Attaches()->GetAttach(0)->FileName(), QStringLiteral("large.bin"));
    EXPECT_FALSE(frame.ErrorShown());
    EXPECT_TRUE(frame.TempFile().isEmpty());
    EXPECT_EQ(TempFiles(), tempBefore);
}

// An attachment the start of a large mail cuts, of a mail cut short while
// its rest was to be read: its page says that it cannot be read, and why,
// instead of waiting for a size that is never counted.
TEST_F(AttachmentTest, AnAttachmentOfAMailCutBeforeItsRestWasReadTellsWhy)
{
    const QByteArray mail = "From: Ann <ann@example.org>\r\nSubject: Cut\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\nContent-Type: text/plain\r\n\r\n"
                      "See it.\r\n--out\r\nContent-Type: application/octet-stream; name=\"large.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n"
                      + PastTheStartBase64() + "--out--\r\n";
    const QString file = WriteTestFile(Dir.filePath(QStringLiteral("cut.eml")), mail);
    TCleverMailMessage outer({}, PreviewStart(file), true, true);
    ASSERT_TRUE(outer.WholePartsPending());
    // 2,097,152 bytes lie past the megabyte already read and before the end of about 3.1 million.
    // The start stays valid while the rest of the part can no longer be read whole.
    ASSERT_TRUE(QFile::resize(file, qint64(2) << 20)); // a download cut off
    QString error;
    ASSERT_FALSE(outer.ReadWholeParts(error));
    EXPECT_TRUE(error.contains(QLatin1String("cut short"))) << qPrintable(error);
    // The attachment stays listed after the failed read, so that its page can give the reason.
    ASSERT_EQ(outer.Attaches()->Count(), 1);

    TMailAttachmentFrame frame;
    frame.resize(640, 480);
    frame.show();
    frame.Open(outer.Attaches()->GetAttach(0));
    ASSERT_TRUE(WaitUntil([&] { return frame.ErrorShown(); }, 60000));
    EXPECT_TRUE(frame.ErrorText().contains(QLatin1String("cut short"))) << qPrintable(frame.ErrorText());
    EXPECT_TRUE(frame.TempFile().isEmpty());
    // Its card names no size that was never counted.
    TMailAttachmentTapeFrame tape;
    tape.Build(outer.Attaches()->GetAttach(0));
    // The name alone, without the size in brackets that the tooltip of a readable attachment ends
    // with.
    EXPECT_EQ(tape.View()->toolTip(), QStringLiteral("large.bin"));

    // A part the file ends inside: its card says why in place of a size,
    // as the header's list does.
    const QString ended = WriteTestFile(Dir.filePath(QStringLiteral("ended.eml")), mail.left(mail.size() / 2));
    const auto msg = TFileMailMsgRequest::Create(ended, true)->OpenMessage();
    ASSERT_EQ(msg->Attaches()->Count(), 1);
    tape.Build(msg->Attaches()->GetAttach(0));
    EXPECT_TRUE(tape.View()->toolTip().startsWith(QLatin1String("large.bin (damaged: "))) << qPrintable(tape.View()->toolTip());
}

// The same for a mail read whole: the attached message's page is made from
// the outer mail's bytes, its attachment read from there.
TEST_F(AttachmentTest, AnAttachedMessageOfASmallMailIsShownWithoutACopy)
{
    // The subject of the inner mail is split into two encoded words. The blank between such words
    // is not part of the text, so it has to read "Inner one" with a single space.
    const QString file = WriteTestFile(
        Dir.filePath(QStringLiteral("outer.eml")),
        "From: Ann <ann@example.org>\r\nSubject: Outer\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\nContent-Type: text/plain\r\n\r\nSee it.\r\n"
        "--out\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"inner.eml\"\r\n\r\n"
        "From: Carl <carl@example.org>\r\nSubject: =?UTF-8?B?SW5uZXIg?= =?UTF-8?B?b25l?=\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\nContent-Type: text/plain\r\n\r\nInner text.\r\n"
        "--in\r\nContent-Type: application/octet-stream; name=\"small.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAECAwQF\r\n--in--\r\n--out--\r\n");
    const auto preview = TFileMailMsgRequest::CreatePreviewRequest(file, false);
    const auto outer = preview->OpenMessage();
    ASSERT_EQ(outer->Attaches()->Count(), 1);
    const QStringList tempBefore = TempFiles();

    TMailAttachmentFrame frame;
    frame.resize(640, 480);
    frame.show();
    frame.Open(outer->Attaches()->GetAttach(0));
    ASSERT_TRUE(WaitUntil([&] {
        auto *mail = qobject_cast<TEMLInfoFrame *>(frame.InfoFrame());
        return mail && mail->Message();
    }, 60000));
    auto *mail = qobject_cast<TEMLInfoFrame *>(frame.InfoFrame());
    EXPECT_EQ(mail->Message()->Subject(), QStringLiteral("Inner one"));
    ASSERT_EQ(mail->Message()->Attaches()->Count(), 1);
    const auto inner = mail->Message()->Attaches()->GetAttach(0);
    EXPECT_EQ(inner->FileName(), QStringLiteral("small.bin"));
    const std::shared_ptr<QIODevice> content = inner->Content();
    ASSERT_TRUE(content);
    // The length is given because the first byte is zero; taken as a plain string, the expected
    // value would be empty.
    EXPECT_EQ(content->readAll(), QByteArray("\x00\x01\x02\x03\x04\x05", 6));
    EXPECT_FALSE(frame.ErrorShown());
    EXPECT_TRUE(frame.TempFile().isEmpty());
    EXPECT_EQ(TempFiles(), tempBefore);
}

namespace {

// An item with a note and a picture attached, of a few blocks.
QByteArray ItemWithAttachments()
{
    // Used whole and with its end cut off. The two attachments alone bring 29000 bytes, so a cut
    // of 5000 takes only a small share of the item. Their content is a repeated letter, as what
    // counts here is the size and not the picture.
    TMapiPropertySet msg;
    msg.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    msg.SetString(0x0037001F, QStringLiteral("Site survey"));
    msg.SetString(0x1000001F, QStringLiteral("The survey notes are attached."));
    for (const auto &[name, size] : {std::pair{QStringLiteral("notes.txt"), 9000}, std::pair{QStringLiteral("photo.jpg"), 20000}}) {
        auto a = std::make_shared<TMapiPropertySet>();
        a->SetString(0x3707001F, name);
        a->SetInt32(0x37050003, 1);
        a->Set(0x37010102, QByteArray(size, 'n'));
        msg.Attachments.push_back(a);
    }
    return WriteMsgFile(msg, {});
}

QByteArray MailForwarding(const QByteArray &Item)
{
    QByteArray encoded;
    const QByteArray base64 = Item.toBase64();
    // Lines of 76 characters, the last one shorter if need be, since mid stops at the end of the
    // data. Each ends with a line end, so the closing boundary starts a line of its own.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        encoded += base64.mid(i, 76) + "\r\n";
    return "From: Ann <ann@example.org>\r\nSubject: Fw: Site survey\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\nContent-Type: text/plain\r\n\r\nSee it.\r\n"
           "--out\r\nContent-Type: application/vnd.ms-outlook; name=\"fwd.msg\"\r\n"
           "Content-Disposition: attachment; filename=\"fwd.msg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + encoded + "--out--\r\n";
}

// What a page shows: its own error, or the page of the message it holds.
QString PageText(TMailAttachmentFrame &Frame)
{
    // The page's own error comes first. While there is neither an error nor a message page the
    // result is empty, so it can be asked again and again in a wait.
    if (Frame.ErrorShown())
        return Frame.ErrorText();
    if (auto *mail = qobject_cast<TEMLInfoFrame *>(Frame.InfoFrame()))
        return mail->BodyHtmlShown();
    return QString();
}

} // namespace

// A forwarded item cut short, in a mail, in a mail attached to a mail, and
// in an item: the item's page says why it is not shown (that it is cut
// short), not only that there is no mail to view; a mail cut inside the
// part that holds the message says that.
TEST_F(AttachmentTest, ACutAttachedItemsPageTellsWhy)
{
    const QByteArray item = ItemWithAttachments();
    // Only the item is shortened. The mail built around it is complete, with its closing boundary,
    // so the fault can be noticed only when the item itself is read.
    const QByteArray cut = item.left(item.size() - 5000);
    TMapiPropertySet outer;
    // An item that holds the cut one as an attachment, to reach the same damage without a mail in
    // between.
    outer.SetString(0x001A001F, QStringLiteral("IPM.Note"));
    outer.SetString(0x0037001F, QStringLiteral("Fw: Site survey"));
    auto byValue = std::make_shared<TMapiPropertySet>();
    byValue->SetString(0x3707001F, QStringLiteral("fwd.msg"));
    byValue->SetInt32(0x37050003, 1);
    byValue->Set(0x37010102, cut);
    outer.Attachments.push_back(byValue);
    // One level deeper: a mail whose attached mail forwards the cut item, which takes two steps to
    // reach.
    const QByteArray digest = "From: Cy <cy@example.org>\r\nSubject: Fw: Fw\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"top\"\r\n\r\n--top\r\n"
                              "Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"inner.eml\"\r\n\r\n"
                              + MailForwarding(cut) + "--top--\r\n";
    // Here the item is whole and the mail around it is halved, so the file stops within the base64
    // of fwd.msg. That is why this case expects "ends inside" and not "cut short".
    const QByteArray whole = MailForwarding(item);
    struct TCase
    {
        const char *Name;
        QByteArray File;
        QStringList Path; // the attachments that lead to the page
        // A piece of the text the page has to show, not the whole sentence.
        const char *Reason;
    };
    const std::vector<TCase> cases{
        {"mail.eml", MailForwarding(cut), {QStringLiteral("fwd.msg")}, "cut short"},
        {"outer.msg", WriteMsgFile(outer, {}), {QStringLiteral("fwd.msg")}, "cut short"},
        {"digest.eml", digest, {QStringLiteral("inner.eml"), QStringLiteral("fwd.msg")}, "cut short"},
        {"ended.eml", whole.left(whole.size() / 2), {QStringLiteral("fwd.msg")}, "ends inside"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = WriteTestFile(Dir.filePath(QLatin1String(c.Name)), c.File);
        std::shared_ptr<IMailMessage> msg = TFileMailMsgRequest::CreatePreviewRequest(file, false)->OpenMessage();
        std::shared_ptr<IMailAttach> attach;
        // Walks down the path by name. Each name but the last is opened as a message, in which the
        // next one is looked for; the last stays in attach for the page.
        for (const QString &name : c.Path) {
            ASSERT_TRUE(msg);
            // Cleared at each level, so that a name that is not found fails the check below
            // instead of passing with the attachment of the level above.
            attach.reset();
            for (int i = 0; i < msg->Attaches()->Count(); ++i)
                if (msg->Attaches()->GetAttach(i)->FileName() == name)
                    attach = msg->Attaches()->GetAttach(i);
            ASSERT_TRUE(attach) << name.toStdString();
            // Compares names and not positions, so a path must not have its last name at an
            // earlier step too.
            if (name != c.Path.last())
                msg = attach->AsMailMessage();
        }
        TMailAttachmentFrame frame;
        frame.resize(640, 480);
        frame.show();
        frame.Open(attach);
        ASSERT_TRUE(WaitUntil([&] { return PageText(frame).contains(QLatin1String(c.Reason)); }, 20000))
            << qPrintable(PageText(frame));
        // And stays so once what the new page queued has run.
        Settle(500);
        // Checked a second time because a load that runs late could replace the reason with an
        // empty page.
        EXPECT_TRUE(PageText(frame).contains(QLatin1String(c.Reason))) << qPrintable(PageText(frame));
        EXPECT_FALSE(PageText(frame).contains(QLatin1String("No mail to view")));
        // The page names the attachment as the tape does, never the path
        // of a copy the user never saw.
        const auto says = [&](const QString &Text) {
            // The text may come from an error label or from the HTML of a message page, so both
            // the plain and the encoded form are accepted.
            return PageText(frame).contains(Text) || PageText(frame).contains(HTMLEncode(Text, 0));
        };
        EXPECT_TRUE(says(c.Path.last())) << qPrintable(PageText(frame));
        EXPECT_FALSE(says(QDir::tempPath())) << qPrintable(PageText(frame));
        Snapshot(&frame, QStringLiteral("cut-") + QLatin1String(c.Name));
    }
}

// A damaged attachment's page names the attachment and gives the reason
// in the window's own size, wrapped: a long reason reads whole in a small
// pane, below the heading and not run into it.
TEST_F(AttachmentTest, ADamagedAttachmentsPageNamesItAndReadsWhole)
{
    // Adds the interface with the reason to the fake attachment. The page takes its text from
    // CutReason, although the attachment has content that could be read.
    class TCutAttach : public TFakeAttach, public IMailAttachWhole
    {
    public:
        using TFakeAttach::TFakeAttach;
        QString CutReason() override
        {
            return QStringLiteral("The TNEF data ends inside this attachment: the mail file was cut short before "
                                  "the attachment's data was read whole, and what was read of it is not the "
                                  "attachment; save the mail again from where it came, whole, to read it");
        }
        qint64 WholeSize() override { return -1; }
        QString SourceChange() override { return QString(); }
    };
    const QByteArray start("only the start");
    const auto attach = std::make_shared<TCutAttach>("Minutes of the harbour board.doc", &start);
    TMailAttachmentFrame frame;
    frame.resize(520, 300);
    frame.show();
    frame.Open(attach);
    ASSERT_TRUE(WaitUntil([&] { return frame.ErrorShown(); }, 20000));
    const QString text = frame.ErrorText();
    // Heading, name and reason stand on a line each. Exactly three lines also means that the
    // reason has no line break of its own; it is only wrapped by the label.
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 3) << qPrintable(text);
    EXPECT_EQ(lines[0], QStringLiteral("Cannot preview attachment"));
    EXPECT_EQ(lines[1], attach->FileName());
    EXPECT_EQ(lines[2], attach->CutReason());
    // Every word of it within the page.
    auto *label = frame.findChild<QLabel *>(QStringLiteral("lbError"));
    ASSERT_TRUE(label);
    // The label holds markup, so the name is looked for in its escaped form there, while ErrorText
    // above gave it plain.
    EXPECT_TRUE(label->text().contains(attach->FileName().toHtmlEscaped()));
    // The height the label needs when wrapped at the page's width must not exceed the page, 520 by
    // 300 here; otherwise the end of the reason would be cut off.
    EXPECT_LE(label->heightForWidth(frame.width()), frame.height()) << qPrintable(label->text());
    Settle(200);
    Snapshot(&frame, QStringLiteral("damaged-page"));
}
