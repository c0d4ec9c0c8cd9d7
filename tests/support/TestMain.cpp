// Shared main of every test program: each run gets a private home with its
// own XDG and temporary folders, UTC and a UTF-8 locale, so that no test
// reads or writes the developer's own files; each test gets a per-user data
// folder of its own.
#include "TestSupport.h"
#include "SmallDisk.h"
#include "OutsideTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#ifdef TARROWIND_GUI_TESTS
// GUI test programs drive real widgets: one application for the whole run,
// in the program's look.
#include "GuiTestSupport.h"
#include "preview/MailWebView.h"
#include <QApplication>
using TTestApplication = QApplication;
#elif defined(TARROWIND_GUIAPP_TESTS)
// Test programs of layers that measure text and decode pictures: a GUI
// application without the program's windows.
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#else
using TTestApplication = QCoreApplication;
#endif

#ifdef TARROWIND_GUI_TESTS
// The web engine's own library mixes sized deletes and keeps objects (and
// the font library's) until the process ends: the sanitizer's type check
// of deletes is off and those leaks are suppressed by library, so that
// ours are still reported. Read by the sanitizer at start-up; the one list
// of suppressions of the GUI suite.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    // QtPdf 6.4 also leaks what it allocated for a file it could not open.
    return "leak:libQt6WebEngineCore\nleak:QtWebEngineProcess\nleak:libfontconfig\nleak:libQt6Pdf.so\n";
}
#endif

QString FixturePath(const QString &relative)
{
    return QStringLiteral(TARROWIND_FIXTURES_DIR) + QLatin1Char('/') + relative;
}

qint64 ProcessBytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

bool WaitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool GrowsLinearly(int size, const std::function<std::function<void()>(int size)> &prepare)
{
    // CPU time of this thread, not wall time: other processes on a busy
    // machine (a parallel ctest, a build) then cannot make a run look slow.
    const auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    const auto timed = [&](const std::function<void()> &work) {
        const qint64 start = cpuNow();
        work();
        return cpuNow() - start;
    };
    const std::function<void()> smallWork = prepare(size);
    const std::function<void()> largeWork = prepare(4 * size);
    // Even the CPU time of a thread grows while other processes share the
    // core's caches and its sibling, and such spells come and go. The two
    // sizes take turns, so that a spell slows both alike, and the best time
    // of each counts. A result over the bound is measured afresh before it
    // counts: a spell rarely lasts that long, while quadratic work is over
    // the bound every time.
    constexpr int Rounds = 5;
    constexpr int Attempts = 3;
    qint64 small = -1, large = -1;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        small = large = -1;
        for (int round = 0; round < Rounds; ++round) {
            const qint64 s = timed(smallWork);
            const qint64 l = timed(largeWork);
            small = small < 0 ? s : std::min(small, s);
            large = large < 0 ? l : std::min(large, l);
        }
        if (large <= 8 * small + 50 * 1000 * 1000)
            return true;
        std::fprintf(stderr, "size %d: %lld ms, size %d: %lld ms\n", size, static_cast<long long>(small / 1000000),
                     4 * size, static_cast<long long>(large / 1000000));
    }
    return false;
}

bool CompileCatalog(const QString &root, const QString &lang, const QString &domain, const QByteArray &po)
{
    const QString dir = root + u'/' + lang + QStringLiteral("/LC_MESSAGES");
    QDir().mkpath(dir);
    QFile src(dir + u'/' + domain + QStringLiteral(".po"));
    if (!src.open(QIODevice::WriteOnly))
        return false;
    src.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + po);
    src.close();
    if (const QString missing = MissingTool(QStringLiteral("msgfmt")); !missing.isEmpty()) {
        ADD_FAILURE() << missing.toStdString();
        return false;
    }
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"),
                 {QStringLiteral("-o"), dir + u'/' + domain + QStringLiteral(".mo"), src.fileName()});
    return msgfmt.waitForFinished(30000) && msgfmt.exitCode() == 0;
}

namespace {

// Gives every test a per-user data folder of its own (XDG_DATA_HOME, where
// the program keeps "desktop.xml" and the like), made before the test's
// fixture and removed after it, so that no test sees what an earlier one in
// the same process left there.
class TPerTestDataHome : public ::testing::EmptyTestEventListener
{
public:
    explicit TPerTestDataHome(QString Root) : FRoot(std::move(Root)) {}

    void OnTestStart(const ::testing::TestInfo &Info) override
    {
        QString name = QString::fromUtf8(Info.test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(Info.name());
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        FFolder = FRoot + QStringLiteral("/data-") + name;
        QDir().mkpath(FFolder);
        setenv("XDG_DATA_HOME", QFile::encodeName(FFolder).constData(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        setenv("XDG_DATA_HOME", QFile::encodeName(FRoot + QStringLiteral("/data")).constData(), 1);
        // By bytes: a test may leave a name that is no UTF-8 (the trash of a
        // file so named), which Qt's removal cannot name and would leave.
        if (!FFolder.isEmpty()) {
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(FFolder).toStdString()), error);
        }
        FFolder.clear();
    }

private:
    QString FRoot;
    QString FFolder;
};

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists: a test that mounts runs in a child that
    // has a mount namespace of its own (SmallDisk.h).
    EnterPrivateMountsIfAsked();
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = QFile::encodeName(home.path());
    for (const char *sub : {"data", "config", "cache", "tmp", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("TMPDIR", (root + "/tmp").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);

#if defined(TARROWIND_GUI_TESTS) || defined(TARROWIND_GUIAPP_TESTS)
    // No display is needed, also when the tests are only listed or run by
    // hand; ctest sets the same.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine of the mail preview: no sandbox (tests may run as
    // root) and no graphics card.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TPerTestDataHome(home.path()));
#ifdef TARROWIND_GUI_TESTS
    // The preview's URL schemes exist before the application does.
    RegisterMailWebSchemes();
#endif
    TTestApplication app(argc, argv);
#ifdef TARROWIND_GUI_TESTS
    PrepareGuiTestApplication(app);
#endif
    return RUN_ALL_TESTS();
}
