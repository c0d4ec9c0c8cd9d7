/*
 * Checks how a job log turns into the error list shown to the user. The log is tested at three
 * levels: single entries read through TLogLineReader and TMessageInfo, the HTML that
 * MailErrorsHTML builds from the same reader, and the dialog opened through the GUI object manager
 * on a log file. Expected texts are compared after Qt has rendered the HTML, so markup coming from
 * a mail must show up as literal characters. The dialog answers 0 once shown and 1 when the log
 * cannot be read.
 */
#include "jobs/guiMailError.h"

#include "ConvMan.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "xLogFile.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// The text an HTML piece shows, with non-breaking blanks and line breaks
// kept as such.
QString Shown(const QString &Html)
{
    QTextDocument document;
    document.setHtml(Html);
    // toPlainText() would turn non-breaking blanks into ordinary ones and line separators into
    // newlines, and the expected strings could no longer tell them apart.
    return document.toRawText();
}

// A tab of the log shows as four non-breaking blanks: "error\tA" becomes "error", the four blanks
// and "A".
const QString Nbsp4 = QString(4, QChar::Nbsp);
const QChar Br = QChar::LineSeparator;

struct TEntry
{
    QString Error;
    QString Description;
    bool operator==(const TEntry &O) const { return Error == O.Error && Description == O.Description; }
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison of entries prints
// both texts.
void PrintTo(const TEntry &E, std::ostream *Out)
{
    *Out << "{" << E.Error.toStdString() << " | " << E.Description.toStdString() << "}";
}

// Takes the log by value because QTextStream needs a string it may modify.
QList<TEntry> Entries(QString Log)
{
    QTextStream stream(&Log);
    TLogLineReader reader(stream);
    QList<TEntry> entries;
    TMessageInfo info;
    // The same info is filled again by each Read(), so its texts are rendered and stored before
    // the next call. The loop ends when Read() finds no further error entry.
    while (info.Read(reader))
        entries << TEntry{Shown(info.Error), Shown(info.Description)};
    return entries;
}

} // namespace

// An entry starts at a line that begins with "error" in any case: "errors y" counts, "warning
// error z" does not. Lines led by a tab or a blank belong to the entry above them and are joined
// by line breaks; under a "message" line, after an empty line or before the first header they are
// dropped. Tags and ampersands from the log must come out as typed.
TEST(MailErrorGUIDialog, ErrorEntriesWithTheirDetailLines)
{
    const struct
    {
        const char *Name;
        QString Log;
        QList<TEntry> Expected;
    } rows[] = {
        {"entries and details",
         QStringLiteral("error\tA\r\n\tdetail one\r\n\tdetail two\r\nmessage\tM\r\n\tnot shown\r\nerror\tB\r\n"),
         {{QStringLiteral("error") + Nbsp4 + QStringLiteral("A"),
           Nbsp4 + QStringLiteral("detail one") + Br + Nbsp4 + QStringLiteral("detail two")},
          {QStringLiteral("error") + Nbsp4 + QStringLiteral("B"), {}}}},
        {"a prefix in any case",
         QStringLiteral("ERROR x\nerrors y\nwarning error z\nsuccess\n"),
         {{QStringLiteral("ERROR x"), {}}, {QStringLiteral("errors y"), {}}}},
        {"a detail led by a blank", QStringLiteral("error\tA\n  indented\n"),
         {{QStringLiteral("error") + Nbsp4 + QStringLiteral("A"), QStringLiteral("indented")}}},
        {"an empty line ends an entry", QStringLiteral("error\tA\n\n\tlost\n"),
         {{QStringLiteral("error") + Nbsp4 + QStringLiteral("A"), {}}}},
        {"details before any header", QStringLiteral("\torphan\nerror\tA\n"),
         {{QStringLiteral("error") + Nbsp4 + QStringLiteral("A"), {}}}},
        {"text from mail stays text",
         QStringLiteral("error\t\"/in/<b>offer</b>.eml\"\t\"Re: <img src=x> & \u201cGr\u00fc\u00dfe\u201d \u65e5\u672c\"\n"
                        "\tSubject=<script>alert(1)</script>\n"),
         {{QStringLiteral("error") + Nbsp4 + QStringLiteral("\"/in/<b>offer</b>.eml\"") + Nbsp4
               + QStringLiteral("\"Re: <img src=x> & \u201cGr\u00fc\u00dfe\u201d \u65e5\u672c\""),
           Nbsp4 + QStringLiteral("Subject=<script>alert(1)</script>")}}},
        {"no errors", QStringLiteral("message\tstarted\nsuccess\tdone\n"), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Entries(row.Log), row.Expected);
    }
}

TEST(MailErrorGUIDialog, EveryErrorIsARedHeadingAndARule)
{
    QString log = QStringLiteral("error\tfirst\n\tdetail\nerror\tsecond\n");
    QTextStream stream(&log);
    TLogLineReader reader(stream);
    const QString html = MailErrorsHTML(reader);
    // One rule for each of the two errors; the detail line adds none.
    EXPECT_EQ(html.count(QLatin1String("<hr>")), 2);
    QTextDocument document;
    document.setHtml(html);
    const QTextBlock heading = document.firstBlock();
    ASSERT_TRUE(heading.isValid());
    // The format is read from the first text fragment, since colour and size are set on the
    // characters and not on the block.
    const QTextCharFormat format = heading.begin().fragment().charFormat();
    EXPECT_EQ(format.foreground().color(), QColor(Qt::red));
    // Above 0 means larger than the surrounding text.
    EXPECT_GT(format.property(QTextFormat::FontSizeAdjustment).toInt(), 0);
}

TEST(MailErrorGUIDialog, ShowsTheLogAndClosesWithZero)
{
    QTemporaryDir dir;
    // A job log as the job writes it.
    const QString log = dir.path() + QStringLiteral("/Quillmont 0000.log");
    {
        // The writer lives in a block of its own, so it is destroyed before the dialog opens the
        // same file for reading.
        TxLogFile writer;
        writer.SetVerbosity(lvDetail);
        writer.SetFilename(log);
        writer.Add(liMessage, QString(), QStringLiteral("Job started"));
        // The file name itself spans several lines here, with an empty one in between. Both Source
        // and Destination must still reach the dialog.
        writer.Add(liError,
                   QStringLiteral("\r\n\tSource=/home/user/Mail/Angebot Gr\u00fc\u00dfe.eml\r\n\r\n"
                                  "\tDestination=/tmp/out/Angebot.pdf"),
                   QStringLiteral("Cannot read the attachment"));
        writer.Add(liSuccess, QStringLiteral("/home/user/Mail/b.eml"), QStringLiteral("done"));
        writer.Add(liError, QStringLiteral("/home/user/Mail/c.eml"), QStringLiteral("<b>broken</b> header"));
    }
    TGUIMailError data{log};
    // Copied out while the dialog is open, because it is checked after the call has returned.
    QString shown;
    TModalAnswers answers([&](QWidget *w) {
        auto *dialog = qobject_cast<TMailErrorGUIDialog *>(w);
        ASSERT_TRUE(dialog);
        shown = dialog->View()->toPlainText();
        Snapshot(w);
        w->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 13, &data), 0);
    EXPECT_EQ(answers.Count(), 1);
    EXPECT_TRUE(shown.contains(QStringLiteral("Source=/home/user/Mail/Angebot Gr\u00fc\u00dfe.eml")))
        << shown.toStdString();
    // The tags are visible in the plain text, so they were not taken as formatting.
    EXPECT_TRUE(shown.contains(QStringLiteral("\"<b>broken</b> header\""))) << shown.toStdString();
    // Message and success lines of the log stay out of the list.
    EXPECT_FALSE(shown.contains(QStringLiteral("Job started")));
    EXPECT_FALSE(shown.contains(QStringLiteral("done")));
    // The quote that closes the logged file name comes after its last line, so it follows the
    // destination.
    EXPECT_TRUE(shown.contains(QStringLiteral("Destination=/tmp/out/Angebot.pdf\"")));

    // Left alone, it closes itself, answering 0 all the same.
    TGuiTestServices services;
    TClockSpeed speed(1000);
    // This handler does nothing, so the call below returns only when the dialog closes by itself.
    TModalAnswers leftAlone([](QWidget *) {});
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 13, &data), 0);
}

// Three unreadable logs: no name, a file that does not exist and a folder in place of a file.
TEST(MailErrorGUIDialog, ALogThatCannotBeReadShowsNothing)
{
    QTemporaryDir dir;
    for (const QString &name : {QString(), dir.path() + QStringLiteral("/missing.log"), dir.path()}) {
        TGUIMailError data{name};
        // No dialog is expected; if one appeared, closing it would let the test go on and fail on
        // the count instead of hanging.
        TModalAnswers answers([](QWidget *w) { w->close(); });
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, 13, &data), 1) << name.toStdString();
        EXPECT_EQ(answers.Count(), 0);
    }
}
