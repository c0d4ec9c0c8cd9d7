/*
 * Tests the small helpers the windows share: menu items, pictures by name, bus subjects and
 * payloads, file sizes, colours, guarded calls and work put off until after the first paint. Most
 * tests compare plain results, some from a table of rows. Others swap process-wide state, such as
 * the default locale or ShowMessageProc, and put it back or clear it before they end. The last two
 * need a turning event loop, which WaitUntil provides, and record the order of calls in a list.
 */
#include "framework/GuiUtils.h"
#include "framework/GuiFileText.h"

#include "ConvMan.h"
#include "FilterProp.h"
#include "GuiTestSupport.h"
#include "MessageBus.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QLocale>
#include <gtest/gtest.h>

TEST(GuiUtils, MenuItemsMadeInCode)
{
    QObject owner;
    QMenu menu;
    int clicks = 0;
    // The item gets two links: the owner holds it as its parent object, the menu merely lists it.
    // The callable at the end runs when the action is triggered.
    QAction *item = AddMenuItem(&owner, &menu, QStringLiteral("&Copy"), QStringLiteral("miCopy"),
                                QKeySequence(QStringLiteral("Ctrl+C")), [&] { ++clicks; });
    EXPECT_EQ(item->parent(), &owner);
    EXPECT_EQ(item->objectName(), QStringLiteral("miCopy"));
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(menu.actions(), QList<QAction *>{item});
    item->trigger();
    EXPECT_EQ(clicks, 1);

    // Without a parent the item belongs to no menu.
    QAction *free = AddMenuItem(&owner, nullptr, QStringLiteral("Free"));
    // The owner is still the parent, so the item is freed with it although no menu shows it.
    EXPECT_TRUE(free->associatedObjects().isEmpty());
    EXPECT_TRUE(free->objectName().isEmpty());
    EXPECT_EQ(free->parent(), &owner);

    // Another item class; the parent owns it when no owner is named.
    class TOwnItem : public QAction
    {
    public:
        using QAction::QAction;
    };
    QToolBar bar;
    TOwnItem *own = AddMenuItem<TOwnItem>(nullptr, &bar, QStringLiteral("Own"));
    EXPECT_EQ(own->parent(), &bar);
    QAction *separator = AddSeparatorItem(&bar);
    EXPECT_TRUE(separator->isSeparator());
    // Items are appended in the order of the calls. The list stands in parentheses because the
    // macro would take the comma between the braces for one between its own arguments.
    EXPECT_EQ(bar.actions(), (QList<QAction *>{own, separator}));
}

TEST(GuiUtils, PicturesByNameIgnoreLetterCase)
{
    TPngCollection pictures;
    // Even an entry with an empty icon keeps its place, so "Report" is found at index 0.
    pictures.Add(QStringLiteral("Report"), QIcon());
    QPixmap red(4, 4);
    red.fill(Qt::red);
    pictures.Add(QStringLiteral("Print"), QIcon(red));
    // The same name but for its case, at index 2. The first match wins: "PRINT" gives 1, and the
    // search for "pRiNt" returns the red picture, not this empty one.
    pictures.Add(QStringLiteral("print"), QIcon());
    EXPECT_EQ(IndexOfPngName(pictures, QStringLiteral("PRINT")), 1);
    EXPECT_EQ(IndexOfPngName(pictures, QStringLiteral("report")), 0);
    EXPECT_EQ(IndexOfPngName(pictures, QStringLiteral("Automate")), -1);
    EXPECT_FALSE(FindPngByName(pictures, QStringLiteral("pRiNt")).isNull());
    EXPECT_TRUE(FindPngByName(pictures, QStringLiteral("none")).isNull());
}

TEST(GuiUtils, SubjectParts)
{
    // Parts count from 1. An empty part between two dots counts too, so "b" is part 3 of "a..b"; N
    // of 0 or past the last part gives an empty string.
    const struct
    {
        const char *Subject;
        int N;
        const char *Part;
    } rows[] = {
        {"files.file.update", 1, "files"}, {"files.file.update", 2, "file"}, {"files.file.update", 3, "update"},
        {"files.file.update", 4, ""},      {"browse", 1, "browse"},          {"browse", 2, ""},
        {"a..b", 2, ""},                   {"a..b", 3, "b"},                 {"x", 0, ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(GetSubjectPart(QString::fromLatin1(row.Subject), row.N), QString::fromLatin1(row.Part))
            << row.Subject << " " << row.N;
}

TEST(GuiUtils, FileSizesInHumanUnits)
{
    // The expected texts hold a group separator and a decimal point, as in "1,023 bytes" and "1.5
    // KB", which depend on the default locale. It is fixed for the test and given back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Units step by 1024, with one decimal below 10: 1536 / 1024 is "1.5 KB", while 12 * 1024 is
    // "12 KB". One byte short of a megabyte, 1048575 would round to 1024 KB, so it moves up to
    // "1.0 MB". The last size is cast first because shifting a plain int by 40 would overflow.
    const struct
    {
        qint64 Size;
        const char *Text;
    } rows[] = {
        {0, "0 bytes"},          {1, "1 byte"},           {303, "303 bytes"},         {1023, "1,023 bytes"},
        {1024, "1.0 KB"},        {1536, "1.5 KB"},        {12 * 1024, "12 KB"},       {1048575, "1.0 MB"},
        {3565158, "3.4 MB"},     {1288490189, "1.2 GB"},  {qint64(5) << 40, "5.0 TB"},
    };
    // A wrong row does not end the test here, so the locale below is restored all the same.
    for (const auto &row : rows)
        EXPECT_EQ(HumanFileSize(row.Size), QString::fromLatin1(row.Text)) << row.Size;
    QLocale::setDefault(saved);
}

TEST(GuiUtils, BusPayloadsCarryWholePointers)
{
    TGuiTestServices services;
    TFilterProperties options;
    // An object: the variant holds the whole pointer, whatever its width.
    const QVariant v = ObjectToVariant(&options);
    EXPECT_EQ(VariantToObject<TFilterProperties>(v), &options);
    EXPECT_EQ(VariantToObject<QAction>(v), nullptr); // not that class
    // An address squeezed into an int is not an object variant, so it is refused and never turned
    // back into a pointer.
    EXPECT_EQ(VariantToObject<TFilterProperties>(QVariant(int(reinterpret_cast<quintptr>(&options)))), nullptr);

    // A reply cell filled by a subscriber.
    class TAnswer : public QObject
    {
    public:
        void OnRequest(IMessageBusEx *, const QString &, const QVariant &Data)
        {
            // A payload that is no reply cell gives null here, as the check with QVariant(5) below
            // shows, and is passed over.
            if (auto out = VariantToOutputValue(Data))
                out->SetValue(42);
        }
        // The raw pointer carries no type to check: the cast holds only because publisher and
        // subscriber agree on what this subject carries.
        void OnFilter(IMessageBusEx *, const QString &, void *Data)
        {
            static_cast<TFilterRequest *>(Data)->Filter = Filter;
        }
        TFilterProperties *Filter = nullptr;
    } answer;
    answer.Filter = &options;
    MessageBus->Subscribe(QStringLiteral("store.recno"), TMessageBusClientEvent(&answer, &TAnswer::OnRequest));
    // Starts at -1, so the 42 read below can only come from the subscriber. It is read straight
    // after Publish, with no event loop between: the subscriber has run by the time Publish
    // returns.
    auto cell = MessageBus->CreateOutputValue(-1);
    MessageBus->Publish(QStringLiteral("store.recno"), QVariant::fromValue(cell));
    EXPECT_EQ(cell->GetValue().toInt(), 42);
    EXPECT_EQ(VariantToOutputValue(QVariant(5)), nullptr);

    // The filter request: a cell the publisher keeps.
    MessageBus->Subscribe(QStringLiteral("filter.request"), TMessageBusClientDataEvent(&answer, &TAnswer::OnFilter));
    // The test owns the request throughout; the bus gets just the bare pointer, and the subscriber
    // writes into the same object.
    const std::unique_ptr<TFilterRequest> request = NewFilterRequest();
    EXPECT_EQ(request->Filter, nullptr);
    MessageBus->Publish(QStringLiteral("filter.request"), request.get(), false);
    EXPECT_EQ(request->Filter, &options);
}

TEST(GuiUtils, ColoursAtTheEdge)
{
    EXPECT_EQ(PanelBorderColor(), QColor(0xD3, 0xD3, 0xD3));
    EXPECT_EQ(ColorToQColor(RGBToColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), RGBToColor(1, 2, 3));
    // A system colour (the button face) resolves through the skin.
    EXPECT_EQ(ColorToQColor(TColor(0xFF00000F)), QApplication::palette().color(QPalette::Button));

    QImage image(10, 4, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the pixels of the image are read.
        QPainter painter(&image);
        TPainterFillCanvas canvas(painter);
        GradientFillRect(canvas, Rect(0, 0, 10, 4), RGBToColor(255, 0, 0), 255, 2, RGBToColor(0, 0, 255));
    }
    // Painted left to right from red to blue.
    const QColor left(image.pixel(0, 2));
    // The outermost columns, 0 and 9, are compared with room of 55 in each channel, as they need
    // not have exactly the end colours.
    const QColor right(image.pixel(9, 2));
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 55);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 55);
}

TEST(GuiUtils, GuardedCallShowsTheErrorAndGoesOn)
{
    QStringList shown;
    // Type and text are joined so that one string checks both: "1Cannot do it" is type 1 followed
    // by the message.
    ShowMessageProc = [&](const QString &Text, int Type) { shown << QString::number(Type) + Text; };
    bool after = false;
    GuardedCall([] { throw Exception(QStringLiteral("Cannot do it")); });
    // An abort ends work quietly: its reason was shown where it arose.
    GuardedCall([] { throw EAbort(QStringLiteral("invalid file name")); });
    GuardedCall([&] { after = true; });
    // The hook refers to the local list, so it must be gone before the test returns.
    ShowMessageProc = {};
    // A list of exactly one entry also shows that the EAbort was not reported.
    EXPECT_EQ(shown, QStringList{QStringLiteral("1Cannot do it")});
    EXPECT_TRUE(after);
}

TEST(GuiUtils, FontSizesInPoints)
{
    // Three quarters of a point to a pixel, as at 96 pixels to the inch: 13 * 72 / 96 = 9.75.
    EXPECT_DOUBLE_EQ(PixelsToPoints(13), 9.75);
    EXPECT_DOUBLE_EQ(PixelsToPoints(11), 8.25);
}

// The works waiting for a window's first paint run one a turn of the event
// loop, in the order given: what the first posts (a click, a repaint) is
// taken before the second begins.
TEST(GuiUtils, WorksAfterTheFirstPaintRunOneATurnInOrder)
{
    QWidget window;
    window.resize(200, 100);
    QStringList order;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { order << QStringLiteral("timer"); });
    // Both works are handed in before the window is shown, so neither has run yet when show is
    // called.
    RunAfterFirstPaint(&window, [&] {
        order << QStringLiteral("first");
        QMetaObject::invokeMethod(qApp, [&] { order << QStringLiteral("posted"); }, Qt::QueuedConnection);
        // A timer that falls due while a work runs is not kept waiting by
        // the next work.
        timer.start(0);
    });
    RunAfterFirstPaint(&window, [&] { order << QStringLiteral("second"); });
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("posted"), QStringLiteral("timer"),
                                  QStringLiteral("second")}));
}

// The steps a first-paint work hands in run next, in order, a turn each,
// before the works still waiting; away from those works a step is posted.
TEST(GuiUtils, StepsOfAFirstPaintWorkRunInTheNextTurnsBeforeTheWorksWaiting)
{
    QWidget window;
    window.resize(200, 100);
    QStringList order;
    RunAfterFirstPaint(&window, [&] {
        order << QStringLiteral("first");
        // Inside a first-paint work the step is queued, not called at once: "first" ends before
        // "step 1" begins. What step 1 posts still comes before step 2.
        RunInTurn(&window, [&] {
            order << QStringLiteral("step 1");
            QMetaObject::invokeMethod(qApp, [&] { order << QStringLiteral("posted by step 1"); }, Qt::QueuedConnection);
        });
        RunInTurn(&window, [&] { order << QStringLiteral("step 2"); });
    });
    // Already waiting when the steps above are handed in, yet it runs after both of them.
    RunAfterFirstPaint(&window, [&] {
        order << QStringLiteral("second");
        RunInTurn(&window, [&] { order << QStringLiteral("step of second"); });
    });
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("step 1"), QStringLiteral("posted by step 1"),
                                  QStringLiteral("step 2"), QStringLiteral("second"), QStringLiteral("step of second")}));
    // No first-paint work is running now, so the step is simply posted: the flag is still false
    // when RunInTurn returns and turns true once WaitUntil lets the event loop run.
    bool later = false;
    RunInTurn(&window, [&] { later = true; });
    EXPECT_FALSE(later);
    ASSERT_TRUE(WaitUntil([&] { return later; }));
}
