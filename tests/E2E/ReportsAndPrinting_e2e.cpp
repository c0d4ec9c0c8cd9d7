// Reports and printing as a new user meets them in the real main window:
// the Report button with no report definition of the user's, the report
// wizard driven with the mouse and keys, a report cancelled while it reads
// thousands of messages (the window repainting throughout), and printing to
// a PDF file on a machine without printers.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "list/FileStore.h"
#include "list/FileView.h"
#include "dmProject.h"
#include "list/frListBrowse.h"
#include "print/frPrintPreview.h"
#include "framework/NicePreview.h"
#include "PrintProp.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"
#include "xShell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace E2E;

namespace {

QByteArray Mail(int N)
{
    const QByteArray n = QByteArray::number(N);
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Report subject " + n +
           "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8"
           "\r\n\r\nBody of message " + n + "\r\n" + QByteArray(300, 'x') + "\r\n";
}

// A folder of Count messages m0001.eml, m0002.eml, ...
void WriteMails(const QString &Folder, int Count)
{
    QDir().mkpath(Folder);
    for (int i = 1; i <= Count; ++i) {
        QFile f(Folder + QStringLiteral("/m%1.eml").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Mail(i));
    }
}

// The records of a CSV text: a line break inside a quoted field (a
// message's body) belongs to its record.
QStringList CsvRecords(const QString &Text)
{
    QStringList records;
    QString record;
    bool quoted = false;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c == u'\r' && i + 1 < Text.size() && Text.at(i + 1) == u'\n') {
            records << record;
            record.clear();
            ++i;
            continue;
        }
        record += c;
    }
    if (!record.isEmpty())
        records << record;
    return records;
}

// A field of the calling thread's scheduler figures, in ms: 0 the time it
// ran on a processor, 1 the time it stood ready to run while every
// processor was busy with other work (the run-queue wait); -1 where the
// system does not tell it.
qint64 SchedStatMs(int Field)
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 ns = fields.value(Field).toLongLong(&ok);
    return ok ? ns / 1000000 : -1;
}
qint64 RunQueueWaitMs()
{
    return SchedStatMs(1);
}

// The longest wait of a timer that ticks on the GUI thread every 10 ms. A
// wait counts the GUI thread's own time: what it did or waited for; the
// time it stood ready while the machine's processors ran other programs is
// told beside it but is not the program's doing.
class TGapProbe
{
public:
    TGapProbe()
    {
        OnGui([this] {
            FTimer = new QTimer;
            FTimer->setInterval(10);
            QObject::connect(FTimer, &QTimer::timeout, [this] {
                const qint64 now = FClock.elapsed();
                const qint64 queued = RunQueueWaitMs();
                const qint64 ran = SchedStatMs(0);
                const qint64 starved = queued >= 0 && FLastQueued >= 0 ? queued - FLastQueued : 0;
                const qint64 wait = now - FLast - starved;
                if (wait > FLongest) {
                    FLongest = wait;
                    FLongestEnd = now - FStart;
                }
                if (now - FLast > 50) {
                    QMutexLocker lock(&FGapsLock);
                    FGaps << QStringLiteral("%1 ms (%2 ms of it ready while the processors were busy, %5 ms "
                                            "on a processor) ending %3 ms after the start (%4)")
                                 .arg(now - FLast)
                                 .arg(starved)
                                 .arg(now - FStart)
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(ran >= 0 && FLastRan >= 0 ? ran - FLastRan : -1);
                }
                FLast = now;
                FLastQueued = queued;
                FLastRan = ran;
            });
            FClock.start();
            FLast = 0;
            FLastQueued = RunQueueWaitMs();
            FLastRan = SchedStatMs(0);
            FTimer->start();
        });
    }
    ~TGapProbe()
    {
        OnGui([this] { delete FTimer; });
    }
    void Reset()
    {
        OnGui([this] {
            FLast = FClock.elapsed();
            FLastQueued = RunQueueWaitMs();
            FLastRan = SchedStatMs(0);
            FStart = FLast;
            FLongest = 0;
            FLongestEnd = 0;
            QMutexLocker lock(&FGapsLock);
            FGaps.clear();
            FGaps << QStringLiteral("start at %1").arg(QDateTime::currentMSecsSinceEpoch());
        });
    }
    // The longest wait less the time the GUI thread stood ready to run.
    qint64 Longest() const { return FLongest; }
    // When the longest wait ended, in ms after the reset.
    qint64 LongestEnd() const { return FLongestEnd; }
    // Every wait above 50 ms since the last reset, whole, with its end on
    // the system clock (to match the program's own timestamps).
    QString Gaps()
    {
        QMutexLocker lock(&FGapsLock);
        return FGaps.join(QStringLiteral("; "));
    }

private:
    QTimer *FTimer = nullptr;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLastQueued = -1;
    qint64 FLastRan = -1;
    qint64 FStart = 0;
    std::atomic<qint64> FLongest{0};
    std::atomic<qint64> FLongestEnd{0};
    QMutex FGapsLock;
    QStringList FGaps;
};

class ReportsAndPrinting : public TProgramTest
{
protected:
    // "Go..", the folder typed in, Enter; then the list shows its Count
    // messages with their details.
    void OpenFolder(const QString &Folder, int Count)
    {
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder));
        ASSERT_TRUE(WaitUntil([Count] { return ListSettled(Count); }, 120000))
            << "the list did not show the folder's " << Count << " messages";
    }
};

// Report is on the toolbar with no Report.xml anywhere in the user's
// folders; a CSV and a PDF report of 200 messages come out whole and are
// opened.
TEST_F(ReportsAndPrinting, ReportOfAFolderFromTheFirstStart)
{
    const QString userXml =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvenport/Quillmont/XML");
    EXPECT_FALSE(QFileInfo::exists(userXml + QStringLiteral("/Report.xml")));
    EXPECT_FALSE(QFileInfo::exists(XMLFolder + QStringLiteral("Report.xml")));

    const QString folder = FDir.path() + QStringLiteral("/mail");
    ASSERT_NO_FATAL_FAILURE(WriteMails(folder, 200));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 200));

    const QString csvFolder = FDir.path() + QStringLiteral("/csv");
    QDir().mkpath(csvFolder);
    const QString csv = csvFolder + QStringLiteral("/Report.csv");
    ASSERT_NO_FATAL_FAILURE(RunReportWizard(QStringLiteral("CSV"), csv, QStringLiteral("report-wizard")));
    // A written report is opened.
    ASSERT_TRUE(WaitUntil([&csv] { return WasOpened(csv); }, 120000))
        << "the report did not end: " << VisibleWindows().toStdString() << " opened: " << OpenedFiles().join(u',').toStdString();
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Making the report")));
    ASSERT_TRUE(WaitUntil(JobOver));
    EXPECT_EQ(FileNames(csvFolder), QStringList{QStringLiteral("Report.csv")});
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QStringList lines = CsvRecords(QString::fromUtf8(csvFile.readAll()));
    ASSERT_EQ(lines.size(), 201);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Subject")) && lines[0].contains(QStringLiteral("Body")))
        << lines[0].toStdString();
    for (int i : {1, 100, 200}) {
        const QString row = lines.filter(QStringLiteral("m%1.eml").arg(i, 4, 10, QLatin1Char('0'))).value(0);
        EXPECT_TRUE(row.contains(QStringLiteral("Report subject %1,").arg(i))) << row.toStdString();
        EXPECT_TRUE(row.contains(QStringLiteral("Body of message %1").arg(i))) << row.toStdString();
    }

    const QString pdfFolder = FDir.path() + QStringLiteral("/pdf");
    QDir().mkpath(pdfFolder);
    const QString pdf = pdfFolder + QStringLiteral("/Report.pdf");
    ASSERT_NO_FATAL_FAILURE(RunReportWizard(QStringLiteral("PDF"), pdf));
    ASSERT_TRUE(WaitUntil([&pdf] { return WasOpened(pdf); }, 120000))
        << "the report did not end: " << VisibleWindows().toStdString() << " opened: " << OpenedFiles().join(u',').toStdString();
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Making the report")));
    ASSERT_TRUE(WaitUntil(JobOver));
    EXPECT_EQ(FileNames(pdfFolder), QStringList{QStringLiteral("Report.pdf")});
    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    QString text;
    for (int page = 0; page < doc.pageCount(); ++page)
        text += doc.getAllText(page).text();
    for (int i : {1, 100, 200})
        EXPECT_TRUE(text.contains(QStringLiteral("Report subject %1").arg(i))) << i;
    EXPECT_EQ(OpenedFiles(), (QStringList{csv, pdf}));
}

// Cancel while a report of 5,000 messages reads them: no report and no
// temporary file stay, nothing is opened, and a timer on the GUI thread
// never waited more than 200 ms from START to the end.
TEST_F(ReportsAndPrinting, CancelALargeReportWhileTheWindowRepaints)
{
    const QString folder = FDir.path() + QStringLiteral("/many");
    ASSERT_NO_FATAL_FAILURE(WriteMails(folder, 5000));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 5000));
    const QString out = FDir.path() + QStringLiteral("/out");
    QDir().mkpath(out);

    TGapProbe probe;
    ASSERT_NO_FATAL_FAILURE(RunReportWizard(QStringLiteral("PDF"), out + QStringLiteral("/Report.pdf"), QString(), [&probe] { probe.Reset(); }));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Making the report"))) << VisibleWindows().toStdString();
    SnapshotScreen(QStringLiteral("report-progress"));
    Pause(500);
    ASSERT_TRUE(ClickButton(QStringLiteral("Cancel"), 3000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Making the report"), 60000))
        << "the report did not stop: " << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil(JobOver));
    // Bound from the click on START: the wizard closing, the job's start
    // and the listing of the folder count as much as the reading.
    EXPECT_LE(probe.Longest(), 200) << "from START to the end: " << probe.Gaps().toStdString();
    std::cout << "longest GUI-thread wait of its own from START to the end: " << probe.Longest() << " ms (ending "
              << probe.LongestEnd() << " ms after START); waits above 50 ms: " << probe.Gaps().toStdString()
              << std::endl;
    EXPECT_TRUE(FileNames(out).isEmpty()) << FileNames(out).join(u',').toStdString();
    EXPECT_TRUE(OpenedFiles().isEmpty());
}

// The label of the active progress window that names the step.
QString ReportStep()
{
    QString step;
    OnGui([&step] {
        QWidget *active = QApplication::activeWindow();
        auto *label = active ? active->findChild<QLabel *>(QStringLiteral("lblAction")) : nullptr;
        step = label ? label->text() : QString();
    });
    return step;
}

// Cancel while a large report is written (every mail read, the report being
// made): the job stops within half a second of the click, no file is left
// under the report's name or beside it, the earlier report of that name is
// as it was, and nothing is opened. PDF and Excel, the two slowest writers.
TEST_F(ReportsAndPrinting, CancelWhileALargeReportIsWritten)
{
    const QString folder = FDir.path() + QStringLiteral("/large");
    ASSERT_NO_FATAL_FAILURE(WriteMails(folder, 5000));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 5000));
    const std::pair<QString, QString> types[] = {{QStringLiteral("PDF"), QStringLiteral("pdf")},
                                                 {QStringLiteral("Excel"), QStringLiteral("xlsx")}};
    for (const auto &[type, ext] : types) {
        SCOPED_TRACE(type.toStdString());
        const QString out = FDir.path() + QStringLiteral("/written-") + ext;
        QDir().mkpath(out);
        const QString dest = out + QStringLiteral("/Report.") + ext;
        {
            QFile earlier(dest);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("the earlier report");
        }
        ASSERT_NO_FATAL_FAILURE(RunReportWizard(type, dest));
        // The name is taken: the user says to replace it.
        ASSERT_TRUE(WaitUntil([] { return ActiveWindowTexts().join(u' ').contains(QStringLiteral("already exists")); }))
            << VisibleWindows().toStdString();
        ASSERT_TRUE(ClickButton(QStringLiteral("Yes")));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Making the report"), 60000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil([] { return ReportStep() == u"Writing the report"; }, 300000))
            << "the report was not written: " << ReportStep().toStdString();
        SnapshotScreen(QStringLiteral("writing-") + ext);
        // The click and the end of the job, as the GUI thread sees them.
        QElapsedTimer clock;
        std::atomic<qint64> clicked{-1};
        std::atomic<qint64> ended{-1};
        ASSERT_TRUE(OnGui([&] {
            clock.start();
            QWidget *dialog = QApplication::activeWindow();
            auto *cancel = dialog ? dialog->findChild<QAbstractButton *>(QStringLiteral("btnCancel")) : nullptr;
            if (!cancel)
                return;
            QObject::connect(cancel, &QAbstractButton::clicked, [&] { clicked = clock.elapsed(); });
            QObject::connect(dialog, &QObject::destroyed, [&] { ended = clock.elapsed(); });
        }));
        ASSERT_TRUE(ClickButton(QStringLiteral("Cancel"), 3000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Making the report"), 60000))
            << "the report did not stop: " << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil(JobOver));
        ASSERT_TRUE(WaitUntil([&] { return ended >= 0; }, 5000));
        ASSERT_GE(clicked, 0);
        std::cout << type.toStdString() << ": the job ended " << ended - clicked << " ms after the click on Cancel"
                  << std::endl;
        EXPECT_LE(ended - clicked, 500);
        EXPECT_EQ(FileNames(out), QStringList{QStringLiteral("Report.") + ext});
        QFile earlier(dest);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("the earlier report"));
        EXPECT_TRUE(OpenedFiles().isEmpty()) << OpenedFiles().join(u',').toStdString();
    }
}

// A destination typed on the wizard's last page stays over << Back and
// Next >>; a change of the format changes only its extension; the report is
// written under that name.
TEST_F(ReportsAndPrinting, TheTypedDestinationStaysOverBackAndNext)
{
    const QString folder = FDir.path() + QStringLiteral("/few");
    ASSERT_NO_FATAL_FAILURE(WriteMails(folder, 3));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 3));
    const QString out = FDir.path() + QStringLiteral("/typed");
    QDir().mkpath(out);
    const QString typed = out + QStringLiteral("/March mail.pdf");
    const auto destination = [] {
        QString text;
        OnGui([&text] {
            QWidget *active = QApplication::activeWindow();
            auto *edit = active ? active->findChild<QLineEdit *>(QStringLiteral("edFileName")) : nullptr;
            text = edit && edit->isVisible() ? QDir::cleanPath(edit->text()) : QString();
        });
        return text;
    };
    // Report, PDF (the last run may have left another type), the columns,
    // the destination typed.
    ASSERT_NO_FATAL_FAILURE(OpenReportDestination(QStringLiteral("PDF")));
    ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) {
        return Active->findChild<QWidget *>(QStringLiteral("edFileName"));
    }));
    ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(TypeText(typed));
    ASSERT_TRUE(WaitUntil([&] { return destination() == QDir::cleanPath(typed); }));
    SnapshotScreen(QStringLiteral("typed-destination"));
    // << Back, Next >>: the name as typed.
    ASSERT_TRUE(ClickButton(QStringLiteral("<< Back")));
    ASSERT_TRUE(OnWizardPage("gbColumns"));
    ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
    ASSERT_TRUE(OnWizardPage("edFileName"));
    EXPECT_EQ(destination().toStdString(), QDir::cleanPath(typed).toStdString());
    SnapshotScreen(QStringLiteral("typed-destination-after-back"));
    // Back to the format, CSV, forward again: the typed name as CSV.
    ASSERT_TRUE(ClickButton(QStringLiteral("<< Back")));
    ASSERT_TRUE(OnWizardPage("gbColumns"));
    ASSERT_TRUE(ClickButton(QStringLiteral("<< Back")));
    ASSERT_TRUE(OnWizardPage("rgFormat"));
    ASSERT_TRUE(ChooseReportType(QStringLiteral("CSV")));
    ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
    ASSERT_TRUE(OnWizardPage("gbColumns"));
    ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
    ASSERT_TRUE(OnWizardPage("edFileName"));
    const QString csv = out + QStringLiteral("/March mail.csv");
    EXPECT_EQ(destination().toStdString(), QDir::cleanPath(csv).toStdString());
    SnapshotScreen(QStringLiteral("typed-destination-as-csv"));
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));
    ASSERT_TRUE(WaitUntil([&csv] { return WasOpened(csv); }, 120000))
        << "the report did not end: " << VisibleWindows().toStdString() << " opened: " << OpenedFiles().join(u',').toStdString();
    ASSERT_TRUE(WaitUntil(JobOver));
    EXPECT_EQ(FileNames(out), QStringList{QStringLiteral("March mail.csv")});
}

// Print on a machine without printers: the print window offers the PDF
// file printer with its preview; three messages go into the typed file,
// one page each.
TEST_F(ReportsAndPrinting, PrintThreeMessagesToAPdfFileWithoutPrinters)
{
    ASSERT_FALSE(TPrintProperties::PrinterAvailable()) << "this machine has printers";
    const QString folder = FDir.path() + QStringLiteral("/three");
    ASSERT_NO_FATAL_FAILURE(WriteMails(folder, 3));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 3));
    // Every row checked: a click on the first, Ctrl+A.
    ASSERT_NO_FATAL_FAILURE(CheckAllRows());

    ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print preview"), 60000)) << VisibleWindows().toStdString();
    // The preview shows the three pages once the messages are converted.
    int pages = 0;
    ASSERT_TRUE(WaitUntil([&pages] {
        QWidget *active = QApplication::activeWindow();
        auto *preview = active ? active->findChild<TPrintPreviewFrame *>() : nullptr;
        pages = preview ? preview->View()->PageCount() : 0;
        return pages > 0;
    }, 60000));
    EXPECT_EQ(pages, 3);
    // No printer: the PDF file printer is the one chosen.
    EXPECT_TRUE(WaitUntil([] {
        QWidget *active = QApplication::activeWindow();
        auto *printer = active ? active->findChild<QAbstractButton *>(QStringLiteral("btnPrinter")) : nullptr;
        return printer && printer->text().startsWith(QStringLiteral("Print to File (PDF)"));
    }, 3000));
    SnapshotScreen(QStringLiteral("print-window"));

    const QString out = FDir.path() + QStringLiteral("/printed/three messages.pdf");
    QDir().mkpath(QFileInfo(out).absolutePath());
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edtFileName"), out));
    ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Print preview"), 30000)) << VisibleWindows().toStdString();
    QPdfDocument doc;
    ASSERT_EQ(doc.load(out), QPdfDocument::Error::None);
    ASSERT_EQ(doc.pageCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(doc.getAllText(i).text().contains(QStringLiteral("Report subject %1").arg(i + 1))) << i;
    EXPECT_EQ(FileNames(QFileInfo(out).absolutePath()), QStringList{QStringLiteral("three messages.pdf")});
}

// The text of the line edit Name of the active window.
QString ActiveFieldText(const char *Name)
{
    QString text = QStringLiteral("<no box>");
    OnGui([&] {
        QWidget *active = QApplication::activeWindow();
        if (auto *edit = active ? active->findChild<QLineEdit *>(QLatin1String(Name)) : nullptr)
            text = edit->text();
    });
    return text;
}

// Print to File of a message whose name is no UTF-8 (Latin-1 "caf\xE9"):
// the File field proposes its name as the list shows it; beside only the
// U+FFFD look-alike of that name the PDF is written without a question and
// the look-alike is left alone; printed again, the question is asked of
// the file itself ("No" keeps it, "Yes" replaces it).
TEST_F(ReportsAndPrinting, PrintToFileAsksOfTheNamedFileNeverOfItsLookAlike)
{
    ASSERT_FALSE(TPrintProperties::PrinterAvailable()) << "this machine has printers";
    const QString src = FDir.path() + QStringLiteral("/latin");
    const QString out = FDir.path() + QStringLiteral("/printed");
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(out));
    ASSERT_TRUE(WriteRawFile(RawPath(src, "caf\xe9.eml"), Mail(1)));
    const QByteArray pdf = RawPath(out, "caf\xe9.pdf"), lookAlike = RawPath(out, "caf\xef\xbf\xbd.pdf");
    const QByteArray usersLookAlike(50, 'L'), usersFile(50, 'U');
    ASSERT_TRUE(WriteRawFile(lookAlike, usersLookAlike));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(FDir.path())); });
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, 1));

    const QString typed = out + QStringLiteral("/caf\\xE9.pdf");
    // Print, the preview made, the File field typed, Print in the window.
    const auto print = [&](bool CheckProposal) {
        ASSERT_NO_FATAL_FAILURE(CheckAllRows());
        ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print preview"), 60000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil([] {
            QWidget *active = QApplication::activeWindow();
            auto *preview = active ? active->findChild<TPrintPreviewFrame *>() : nullptr;
            return preview && preview->View()->PageCount() == 1;
        }, 60000));
        if (CheckProposal) {
            const QString proposed = ActiveFieldText("edtFileName");
            EXPECT_TRUE(proposed.endsWith(QStringLiteral("/caf\\xE9.pdf"))) << proposed.toStdString();
            EXPECT_FALSE(proposed.contains(QChar(0xFFFD))) << proposed.toStdString();
            SnapshotScreen(QStringLiteral("print-window-latin1-name"));
        }
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edtFileName"), typed));
        ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
    };

    // Beside the look-alike alone: no question, the named file written.
    ASSERT_NO_FATAL_FAILURE(print(true));
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Print preview"), 30000))
        << "asked of the look-alike? " << ActiveWindowTexts().join(u'|').toStdString();
    EXPECT_TRUE(ReadRawFile(pdf).startsWith("%PDF-"));
    EXPECT_EQ(ReadRawFile(lookAlike), usersLookAlike);

    // The named file exists (the user's own): asked of it by its shown name.
    ASSERT_TRUE(WriteRawFile(pdf, usersFile));
    ASSERT_NO_FATAL_FAILURE(print(false));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print to file"), 10000))
        << "replaced without a question: " << VisibleWindows().toStdString();
    const QString question = WindowTexts().join(u'|');
    EXPECT_TRUE(question.contains(QStringLiteral("caf\\xE9.pdf\" already exists"))) << question.toStdString();
    SnapshotScreen(QStringLiteral("print-replace-question-latin1-name"));
    ASSERT_TRUE(ClickButton(QStringLiteral("No")));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print preview"))) << VisibleWindows().toStdString();
    EXPECT_EQ(ReadRawFile(pdf), usersFile);
    ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print to file"), 10000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(ClickButton(QStringLiteral("Yes")));
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Print preview"), 30000)) << VisibleWindows().toStdString();
    EXPECT_TRUE(ReadRawFile(pdf).startsWith("%PDF-"));
    EXPECT_EQ(ReadRawFile(lookAlike), usersLookAlike);
    EXPECT_EQ(RawFolderNames(QFile::encodeName(out)), (QList<QByteArray>{"caf\xe9.pdf", "caf\xef\xbf\xbd.pdf"}));
}

// A report into a folder whose name is no UTF-8 ("dossier-\xE9") where its
// U+FFFD look-alike is a file: the File name field shows the folder as the
// list does, the wizard finds files can be made there (the folder itself
// judged, not the look-alike), and the report is written into it.
TEST_F(ReportsAndPrinting, AReportGoesIntoAFolderWhoseNameIsNoUtf8)
{
    const QByteArray raw = RawPath(FDir.path(), "dossier-\xe9"), lookAlike = RawPath(FDir.path(), "dossier-\xef\xbf\xbd");
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    ASSERT_TRUE(WriteRawFile(lookAlike, "the user's file"));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(FDir.path())); });
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(WriteRawFile(raw + "/m" + QByteArray::number(i) + ".eml", Mail(i)));
    const QString shownFolder = DisplayFileName(DecodeFileName(raw));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(shownFolder, 3));

    ASSERT_NO_FATAL_FAILURE(OpenReportDestination(QStringLiteral("CSV")));
    // "." puts the listed folder into the field, shown as the list shows it.
    ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) {
        return Active->findChild<QWidget *>(QStringLiteral("btnCurrentFolder"));
    }));
    QString shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown = ActiveFieldText("edFileName");
        return shown.startsWith(shownFolder + u'/');
    })) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0xFFFD))) << shown.toStdString();
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edFileName"), shownFolder + QStringLiteral("/Report.csv")));
    SnapshotScreen(QStringLiteral("report-into-latin1-folder"));
    // The check found the folder fit: no reason shown, START takes the click.
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));
    ASSERT_TRUE(WaitUntil([&] { return RawExists(raw + "/Report.csv"); }, 120000))
        << "no report: " << ActiveWindowTexts().join(u'|').toStdString();
    ASSERT_TRUE(WaitUntil(JobOver, 120000)) << VisibleWindows().toStdString();
    EXPECT_TRUE(ReadRawFile(raw + "/Report.csv").contains("Report subject 2"));
    EXPECT_EQ(ReadRawFile(lookAlike), "the user's file");
}

} // namespace
