/*
 * Merges small generated PDFs through the combine step and reads page counts, outlines, links and
 * versions back from the result. The fixture gives each test its own temporary folder, a job whose
 * log lines are collected as text, and a task whose Setup hook adjusts the combine instructions
 * during a merge. Most tests call the merge routine directly with a parameter set; the first goes
 * through a task's own list of files and its end-of-combine call. Page numbers in the expected
 * strings count from 1 in the finished document, so they include any cover and contents pages put
 * before the sources.
 */
#include "DefPDFCombine.h"

#include "PDFFileOperations.h"
#include "PDFLinks.h"
#include "PdfTestInspect.h"
#include "PdfTestWriter.h"
#include "MergeReportRecorder.h"
#include "TestSupport.h"
#include "cmProp.h"
#include "xFileUtil.h"

#include <QDir>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The smallest job with a ConvertType property: the getter answers ctPDF whatever was set, and the
// setter drops its value. Q_OBJECT in a .cpp file is why the .moc file is included at the very
// end; without it the class has no meta-object and does not link.
class TCombineJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { ctPDF };
    Q_ENUM(TJobType)

private:
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)

public:
    TJobType ConvertType() const { return ctPDF; }
    void SetConvertType(TJobType) {}
};

// The using declaration makes AddCombineFile callable from a test body. Convert answers crOK
// without writing anything, since the tests hand over PDFs that are already made.
class TCombineTask : public TCustomTask
{
public:
    using TCustomTask::AddCombineFile;
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &, const QString &, TCustomInfo *) override { return crOK; }
    void ProcessCombineInstructions(TCombineInstructions *Instructions) override
    {
        // An empty Setup leaves the instructions as they come. The cast is unchecked, so this task
        // fits only a PDF combine, where the instructions are of that type.
        if (Setup)
            Setup(*static_cast<TPDFCombineInstuctions *>(Instructions));
    }
    std::function<void(TPDFCombineInstuctions &)> Setup;
};

// Converted outputs merged by the combine step, read back with qpdf.
class DefPDFCombine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        RegisterOutputModules();
        // Each kept line is "level|file name|message", with other log levels dropped so that tests
        // can count lines. The tests below expect 0 as the level of a failed file and 2 as that of
        // a merged one.
        FJob.OnLog = [this](TCustomProperties *, TLogInfo Info, const QString &File, const QString &Msg) {
            if (Info == liError || Info == liSuccess)
                Log << QString::number(int(Info)) + u'|' + ExtractNameAnySlash(File) + u'|' + Msg;
        };
    }
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    // A PDF of Pages numbered pages with top-level outlines (title, page).
    QString Make(const QString &Name, int Pages, const QList<QPair<QString, int>> &Outlines = {},
                 QSizeF Size = QSizeF(200, 200))
    {
        const QString path = Path(Name);
        EXPECT_TRUE(MakeNumberedPdf(path, Pages, Size));
        if (!Outlines.isEmpty()) {
            EXPECT_TRUE(EditTestPdf(path, {}, Outlines));
        }
        return path;
    }
    // Params is taken by value: FileList is replaced in the copy only, so a test can use one
    // parameter set for several merges. A FileList set by the caller is overwritten.
    TConvertResult Combine(const QStringList &Files, const QString &Dest, TPDFCombineParams Params = DefaultParams())
    {
        Params.FileList = Files;
        return CombinePDFFiles(FTask, Dest, Params);
    }
    static TPDFCombineParams DefaultParams()
    {
        TPDFCombineParams params;
        InitPDFCombineDefaults(params);
        return params;
    }

    QTemporaryDir FDir;
    TCombineJob FJob;
    // FTask takes the address of FJob, so FJob has to be declared before it; members are then also
    // destroyed in the safe order, the task before its job. FDir comes first and so outlives both,
    // removing the folder last.
    TCombineTask FTask{&FJob};
    QStringList Log;
};

TEST_F(DefPDFCombine, RegisteredRoutineCopiesTheFilesOwnOutlinesShifted)
{
    TCombineJob job;
    job.WriteCombineFiles(true);
    job.SetPropertyOptions(job.PropertyOptions() & ~TCustomProperties::potControlCombine);
    TCombineTask task(&job);
    // Two outlines are copied; a single outline titled like its file stands
    // for the file; a single other outline is only the file's title.
    task.AddCombineFile(Make(QStringLiteral("a.pdf"), 2, {{"A one", 1}, {"A two", 2}}), QStringLiteral("/in/a.eml"));
    task.AddCombineFile(Make(QStringLiteral("b.pdf"), 3, {{"Lone", 2}}), QStringLiteral("/in/b.eml"));
    task.AddCombineFile(Make(QStringLiteral("c.pdf"), 1, {{"C", 1}}), QStringLiteral("/in/c.eml"));
    task.AddCombineFile(Make(QStringLiteral("d.pdf"), 2, {{"D1", 1}, {"D2", 2}}), QStringLiteral("/in/d.eml"));
    // The folder "out" is not made by the test, so the merge has to create it.
    const QString dest = Path(QStringLiteral("out/all.pdf"));
    ASSERT_EQ(task.EndCombine(dest), crOK);
    EXPECT_EQ(TestPageCount(dest), 8);
    // The files start at pages 1, 3, 6 and 7 (2, 3, 1 and 2 pages), so D2, on page 2 of its file,
    // lands on page 8. "Lone" is absent, yet the three pages of its file still shift what follows.
    EXPECT_EQ(TestOutlines(dest), (QStringList{"A one:1", "A two:2", "C:6", "D1:7", "D2:8"}));
    // The merged files are the job's temporary outputs: they stay for the
    // task to remove.
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a.pdf"))));
}

TEST_F(DefPDFCombine, ContentsPagesCountCoverAndThemselves)
{
    struct TCase
    {
        int Files;
        bool AddOddPage;
        // With pages of 200 by 200 points six entries run over to a second contents page, while
        // two fit on one. The last case has two entries as well, but the odd-page option brings
        // the contents to two pages.
        int ContentsPages;
    } cases[] = {{6, false, 2}, {2, false, 1}, {2, true, 2}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Files);
        // Each case starts from an empty folder, as an all.pdf or source left by the case before
        // could affect the result. An empty name makes Path return the temporary folder itself.
        QDir(Path(QString())).removeRecursively();
        QDir().mkpath(Path(QString()));
        QStringList files;
        for (int i = 1; i <= c.Files; ++i)
            files << Make(QStringLiteral("f%1.pdf").arg(i), 1);
        const QString cover = Make(QStringLiteral("cover.pdf"), 1);
        // The hook refers to this round's c and cover, which end with the round. The next round
        // sets a new hook before it merges, so the old one is not called again.
        FTask.Setup = [&](TPDFCombineInstuctions &I) {
            I.Content()->SetVisible(true);
            I.Content()->SetAddOddPage(c.AddOddPage);
            I.Content()->Cover()->SetCmdFilePath(cover);
        };
        TPDFCombineParams params = DefaultParams();
        // With no bookmark options set, the outlines expected below are one for each file, titled
        // with its name without the extension.
        params.FileBookmarks = {};
        const QString dest = Path(QStringLiteral("all.pdf"));
        ASSERT_EQ(Combine(files, dest, params), crOK);
        // The first merged page follows one cover page and the contents pages. For six files that
        // is 1 + 2 + 1 = 4, and the document has 3 + 6 = 9 pages; for two files without the odd
        // page it is 3, with 4 pages in all.
        const int first = 1 + c.ContentsPages + 1;
        ASSERT_EQ(TestPageCount(dest), first - 1 + c.Files);
        QStringList outlines{QStringLiteral("Table of Contents:2")};
        QStringList links;
        for (int i = 1; i <= c.Files; ++i)
            outlines << QStringLiteral("f%1:%2").arg(i).arg(first + i - 1);
        EXPECT_EQ(TestOutlines(dest), outlines);
        // Each entry links to the page it shows, from the contents page it
        // stands on.
        const QStringList internal = TestInternalLinks(dest);
        ASSERT_EQ(internal.size(), c.Files);
        for (const QString &link : internal) {
            // A link reads "from->to". A source page below 2 would be the cover, and one from
            // first onwards would be a merged page, so both bounds together leave just the
            // contents pages.
            const int from = link.section(QStringLiteral("->"), 0, 0).toInt();
            EXPECT_TRUE(from >= 2 && from < first) << link.toStdString();
        }
        // The last entry opens the last file: page 9 for six files, page 4 or 5 for two.
        EXPECT_EQ(internal.last().section(QStringLiteral("->"), 1), QString::number(first + c.Files - 1));
        QPdfDocument doc;
        ASSERT_EQ(doc.load(dest), QPdfDocument::Error::None);
        // QPdfDocument counts pages from 0, so index 1 is page 2, the first contents page, and
        // index 2 below is page 3.
        const QString contents = doc.getAllText(1).text();
        EXPECT_TRUE(contents.contains(QStringLiteral("f1"))) << contents.toStdString();
        EXPECT_TRUE(contents.contains(QString::number(first))) << contents.toStdString();
        if (c.Files == 6) {
            // The fifth merged page is page 8 of the finished document.
            const QString second = doc.getAllText(2).text();
            // Files start at page 4, so f5 is on page 4 + 4 = 8. Its entry is on the second
            // contents page, which gives the link "3->8".
            EXPECT_TRUE(second.contains(QStringLiteral("f5")) && second.contains(u'8')) << second.toStdString();
            EXPECT_TRUE(internal.contains(QStringLiteral("3->8"))) << internal.join(u' ').toStdString();
        }
    }
}

TEST_F(DefPDFCombine, ContentsDrawCaptionsBeyondASCII)
{
    const QStringList names{QString::fromUtf8("Отчёт за март"), QString::fromUtf8("Ελληνικά και Café")};
    FTask.Setup = [](TPDFCombineInstuctions &I) {
        I.Content()->SetVisible(true);
        I.Content()->SetLineStyle(TPDFContentProperties::lsSolid);
    };
    TPDFCombineParams params = DefaultParams();
    params.FileBookmarks = {};
    params.DisplayNames = names;
    const QString dest = Path(QStringLiteral("all.pdf"));
    const QSizeF a4(595, 842);
    ASSERT_EQ(Combine({Make(QStringLiteral("a.pdf"), 1, {}, a4), Make(QStringLiteral("b.pdf"), 1, {}, a4)}, dest, params),
              crOK);
    // Without a cover the contents are page 1 and the files pages 2 and 3. The outlines carry the
    // display names in place of the file names.
    EXPECT_EQ(TestOutlines(dest), (QStringList{"Table of Contents:1", names[0] + ":2", names[1] + ":3"}));
    QPdfDocument doc;
    ASSERT_EQ(doc.load(dest), QPdfDocument::Error::None);
    const QString text = doc.getAllText(0).text();
    for (const QString &name : names)
        EXPECT_TRUE(text.contains(name)) << text.toStdString();
}

TEST_F(DefPDFCombine, NothingMergedKeepsTheDestination)
{
    const QString dest = WriteTestFile(Path(QStringLiteral("all.pdf")), "old content");
    const QString bad1 = WriteTestFile(Path(QStringLiteral("bad1.pdf")), "not a pdf");
    // This one starts with a PDF header, so a check of the first bytes alone would let it through;
    // it has to fail on reading as well.
    const QString bad2 = WriteTestFile(Path(QStringLiteral("bad2.pdf")), "%PDF-1.4 broken");
    TPDFCombineParams params = DefaultParams();
    QStringList failed;
    params.OnFileError = [&](const QString &File, const QString &, const QString &) { failed << ExtractNameAnySlash(File); };
    // No source could be read, so the answer is crSkip and the old destination keeps its bytes.
    // The log then has one error line for the destination itself.
    EXPECT_EQ(Combine({bad1, bad2}, dest, params), crSkip);
    EXPECT_EQ(ReadTestFile(dest), QByteArray("old content"));
    EXPECT_EQ(failed, (QStringList{"bad1.pdf", "bad2.pdf"}));
    EXPECT_EQ(Log.filter(QStringLiteral("0|all.pdf|")).size(), 1) << Log.join(u'\n').toStdString();
    // The three files are all.pdf, bad1.pdf and bad2.pdf; a fourth would be a temporary file left
    // behind by the failed merge.
    EXPECT_EQ(QDir(Path(QString())).entryList(QDir::Files).size(), 3);
}

TEST_F(DefPDFCombine, PartialMergeIsReportedWithTheStatusOfEachSource)
{
    const QString a = Make(QStringLiteral("a.pdf"), 1, {{"A1", 1}, {"A2", 1}});
    const QString bad = WriteTestFile(Path(QStringLiteral("bad.pdf")), "not a pdf");
    const QString b = Make(QStringLiteral("b.pdf"), 2);
    const QString missing = Path(QStringLiteral("missing.pdf"));
    const QString dest = Path(QStringLiteral("all.pdf"));
    // Without a controller the partial merge is still no success.
    TPDFCombineParams params = DefaultParams();
    params.DisplayNames = QStringList{"First", "Broken", "Second", "Gone"};
    EXPECT_EQ(Combine({a, bad, b, missing}, dest, params), crSkip);
    // One page of a.pdf and two of b.pdf are merged; the two unreadable sources add none.
    EXPECT_EQ(TestPageCount(dest), 3);
    EXPECT_TRUE(TestOutlines(dest).isEmpty());
    // Four sources give three lines: "Gone", the missing file, is logged neither as an error nor
    // as a success.
    ASSERT_EQ(Log.size(), 3) << Log.join(u'\n').toStdString();
    EXPECT_TRUE(Log[0].startsWith(QStringLiteral("2|First|")));
    EXPECT_TRUE(Log[1].startsWith(QStringLiteral("0|Broken|")));
    EXPECT_TRUE(Log[2].startsWith(QStringLiteral("2|Second|")));

    // With a controller the report goes to it, lines matching.
    auto controller = std::make_shared<TMergeReportRecorder>();
    FTask.SetController(controller);
    EXPECT_EQ(Combine({bad, a}, dest, params), crSkip);
    ASSERT_EQ(controller->Reports.size(), 1);
    const TGUIPDFMergeChunk &chunk = controller->Reports[0].Data.value(0);
    // Display names go by position, not by file. The list still starts with "First" and "Broken",
    // so here "First" is the unreadable bad.pdf and "Broken" is the good a.pdf, which explains the
    // order of the two status lines.
    EXPECT_EQ(chunk.Files, QStringLiteral("First\nBroken"));
    const QStringList status = chunk.Status.split(u'\n');
    ASSERT_EQ(status.size(), 2);
    EXPECT_FALSE(status[0].contains(QStringLiteral("successfully")));
    EXPECT_TRUE(status[1].contains(QStringLiteral("successfully")));
    EXPECT_EQ(chunk.MergeFileCount, 1);
    // The destination had three pages from the merge before; without Append it is replaced, not
    // added to.
    EXPECT_EQ(TestPageCount(dest), 1);

    // A report handler takes the place of the controller.
    int handled = 0;
    params.OnReport = [&](TGUIPDFMergeData &) { ++handled; };
    EXPECT_EQ(Combine({bad, a}, dest, params), crSkip);
    EXPECT_EQ(handled, 1);
    // The count stays at 1, the report of the merge before, as the handler took this one.
    EXPECT_EQ(controller->Reports.size(), 1);
}

TEST_F(DefPDFCombine, VersionIsTheHighestOfSourcesAndDestination)
{
    const QString a = Make(QStringLiteral("a.pdf"), 1);
    const QString b = Make(QStringLiteral("b.pdf"), 1);
    ASSERT_TRUE(AddTestLinks(b, {}, "1.6"));
    const QString dest = Path(QStringLiteral("all.pdf"));
    ASSERT_EQ(Combine({a, b}, dest), crOK);
    EXPECT_EQ(TestVersion(dest), QStringLiteral("1.6"));
    // Called with no links, the helper is used only to raise the version of the existing
    // destination. The second merge replaces its pages, still two, but must not lower its version
    // to the 1.6 of the sources.
    ASSERT_TRUE(AddTestLinks(dest, {}, "1.7"));
    ASSERT_EQ(Combine({a, b}, dest), crOK);
    EXPECT_EQ(TestVersion(dest), QStringLiteral("1.7"));
    EXPECT_EQ(TestPageCount(dest), 2);
}

TEST_F(DefPDFCombine, LinksKeepTheirPagesAndRepairedLinksOpenTheirPart)
{
    const QString a = Make(QStringLiteral("a.pdf"), 2);
    ASSERT_TRUE(AddTestLinks(a, {{1, 0, {}, "b.pdf"}, {1, 0, {}, "missing.pdf"}, {2, 0, {}, "https://example.org/c.pdf"}}));
    const QString b = Make(QStringLiteral("b.pdf"), 3);
    // A jump to a later page, one through a named destination, one whose
    // page is gone.
    ASSERT_TRUE(AddTestLinks(b, {{1, 3, {}, {}}, {2, 3, "third", {}}, {3, 0, {}, {}}}));
    const QString dest = Path(QStringLiteral("all.pdf"));
    TPDFCombineParams params = DefaultParams();
    QList<TPDFMergedPart> parts;
    params.OnBeforeSave = [&](const TPDFCombineParams &, TPDFCombineInstuctions &, IPDFMergedDocument &Pdf) {
        // The list is copied here because Pdf is the document of the running merge, while the
        // parts are checked after it has ended.
        parts = Pdf.Parts();
        EXPECT_EQ(Pdf.RepairPartLinks(), 1);
    };
    params.DisplayNames = QStringList{"a.pdf", "b.pdf"};
    ASSERT_EQ(Combine({a, b}, dest, params), crOK);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].FirstPage, 3);
    EXPECT_EQ(parts[1].PageCount, 3);
    // b.pdf starts at page 3, so its links 1 to 3 and 2 to 3 become 3->5 and 4->5. The link to
    // b.pdf opens that part's first page (1->3), and the link whose page is gone opens the first
    // page of its own part (5->3). The link to missing.pdf becomes no internal link.
    EXPECT_EQ(TestInternalLinks(dest), (QStringList{"1->3", "3->5", "4->5", "5->3"}));
    QStringList uris;
    for (const TPDFLinkInfo &link : ReadPDFLinks(dest))
        if (link.Action == QLatin1String("URI"))
            uris << link.Target;
    EXPECT_EQ(uris, QStringList{"https://example.org/c.pdf"});
}

TEST_F(DefPDFCombine, ManyFilesAreMergedWithFewFilesOpen)
{
    const QString one = Make(QStringLiteral("one.pdf"), 1);
    QStringList files;
    for (int i = 0; i < 80; ++i) {
        files << Path(QStringLiteral("f%1.pdf").arg(i));
        ASSERT_TRUE(QFile::copy(one, files.last()));
    }
    // On Linux this folder has one entry for each open descriptor of the process. The listing's
    // own descriptor is in both counts and cancels out in the difference.
    auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openFiles();
    qsizetype during = 0;
    TPDFCombineParams params = DefaultParams();
    params.OnBeforeSave = [&](const TPDFCombineParams &, TPDFCombineInstuctions &, IPDFMergedDocument &Pdf) {
        during = openFiles();
        EXPECT_EQ(Pdf.Parts().size(), 80);
    };
    const QString dest = Path(QStringLiteral("all.pdf"));
    ASSERT_EQ(Combine(files, dest, params), crOK);
    EXPECT_EQ(TestPageCount(dest), 80);
    // Measured when all 80 parts are in the document but it is not yet saved: one descriptor held
    // for each source would give a difference of about 80.
    EXPECT_LT(during - before, 60);
}

TEST_F(DefPDFCombine, SingleFileIsMovedUnlessTheDestinationGoesFirst)
{
    const QString dest = Path(QStringLiteral("all.pdf"));
    const QString a = Make(QStringLiteral("a.pdf"), 2);
    ASSERT_EQ(Combine({a}, dest), crOK);
    // A lone source with nothing before it is moved to the destination, so the caller loses the
    // source file; merges of several files leave theirs in place.
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(TestPageCount(dest), 2);

    // Appended: the existing destination comes first, the file's outlines
    // after its pages.
    const QString b = Make(QStringLiteral("b.pdf"), 2, {{"B1", 1}, {"B2", 2}});
    TPDFCombineParams params = DefaultParams();
    params.Append = true;
    ASSERT_EQ(Combine({b}, dest, params), crOK);
    EXPECT_EQ(TestPageCount(dest), 4);
    // The destination's two pages come first, so outlines on pages 1 and 2 of b.pdf move to 3 and
    // 4.
    EXPECT_EQ(TestOutlines(dest), (QStringList{"B1:3", "B2:4"}));

    // A file that cannot be moved is shown as an error; the answer is the
    // result.
    EXPECT_EQ(Combine({Path(QStringLiteral("none.pdf"))}, dest), crSkip);
    // The failed move must leave the earlier destination whole. An empty list, by contrast, counts
    // as done and gives crOK.
    EXPECT_EQ(TestPageCount(dest), 4);
    EXPECT_EQ(Combine({}, dest), crOK);
}

} // namespace

#include "DefPDFCombine_test.moc"
