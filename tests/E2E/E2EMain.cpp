// The end-to-end test program: its own X server, the program started as
// its start-up body starts it (registrations, data modules, skin, main
// window), and the tests driving that window from a thread of their own.
#include "main/BrannocMain.h"
#include "DataStore.h"
#include "E2EHarness.h"
#include "main/GuiStartUp.h"
#include "framework/GuiUtils.h"
#include "preview/MailWebView.h"
#include "preview/WebViewDrawing.h"
#include "PDFFileOperations.h"
#include "ReportStartUp.h"
#include "tasks/StartUp.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The web engine's own library keeps objects until the process ends, as in
// the GUI suite. Leaks are not checked at the end of this program: it runs
// the whole program with the platform's plugins, and a plugin unloaded
// before the check leaves frames that cannot be named or suppressed (two
// blocks of 56 bytes after printing). The unit suites check our own code.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore\nleak:QtWebEngineProcess\nleak:libfontconfig\nleak:libQt6Pdf.so\n"
           "leak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus-1\nleak:libicui18n\nleak:libcrypto\n";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no program.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // A home of the run's own: settings, trash, logs and caches of the
    // program go there and nowhere else.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = QFile::encodeName(home.path());
    for (const char *sub : {"data", "config", "cache", "state", "tmp", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
    setenv("TMPDIR", (root + "/tmp").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);

    E2E::TXServer server;
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // The real windowing system of X, no desktop theme of the developer's.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_STYLE_OVERRIDE");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");

    E2E::RecordConsoleWarnings();
    RegisterModules();
    RegisterOutputModules();
    RegisterReportModules();
    RegisterGuiModules();
    ProductName = QStringLiteral("Quillmont");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarrowind"));
    // The tests end the run, not the last window closed; in a run whose
    // test quits the program, the program ends as it does alone.
    QApplication::setQuitOnLastWindowClosed(qEnvironmentVariableIsSet(E2E::QuittingRunVariable));
    ShowMessageProc = &ShowProgramMessage;
    // The HTML views draw as the program's do on this display.
    ChooseWebViewDrawing();
    TDataModules modules;
    CreateDataModules(modules);
    ApplyProjectSkin(app);

    int result = 1;
    {
        auto window = std::make_unique<TBrannocMainForm>(QString());
        window->show();
        window->activateWindow();
        E2E::SetMainWindow(window.get());
        // A restart: File > Exit (the window closes, saving its settings)
        // unless the test did it, the data freed, made again from the saved
        // files, and a new window.
        E2E::SetRestartProc([&window, &modules](const QString &Parameter, const std::function<void()> &WhileStopped) {
            E2E::SetMainWindow(nullptr);
            if (window && window->isVisible())
                window->close();
            FreeDataModules(modules, [&window] { window.reset(); });
            if (WhileStopped)
                WhileStopped();
            CreateDataModules(modules);
            // As the program starts: the preview's HTML views made after
            // the window's first paint.
            HoldWebViews();
            // The parameter as the command line gives it.
            window = std::make_unique<TBrannocMainForm>(
                TBrannocMainForm::ParameterOfArguments(Parameter.isEmpty() ? QStringList() : QStringList{Parameter}));
            RunAfterFirstPaint(window.get(), [] { ReleaseWebViews(); });
            window->show();
            window->activateWindow();
            E2E::SetMainWindow(window.get());
        });
        result = E2E::RunTestsBesideEventLoop();
        E2E::SetRestartProc({});
        E2E::SetMainWindow(nullptr);
        FreeDataModules(modules, [&window] { window.reset(); });
    }
    FinalizeDataStoreManager();
    return result;
}
