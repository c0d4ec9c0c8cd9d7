// Program entry: module registrations, the data modules with their checks,
// the main window, the message loop, and shut-down in reverse.
#include "BrannocMain.h"
#include "ConvMan.h"
#include "DataStore.h"
#include "GuiStartUp.h"
#include "PDFFileOperations.h"
#include "ReportStartUp.h"
#include "StartUp.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    // Registrations run before anything else exists; the product name is
    // still empty then.
    RegisterModules();
    RegisterOutputModules();
    RegisterReportModules();
    RegisterGuiModules();
    ProductName = QStringLiteral("Quillmont");

#ifdef Q_OS_UNIX
    // The HTML engine refuses to start its sandbox for the root user and
    // ends the whole program instead; the preview shows only our own pages
    // with scripts off, so root runs it without that sandbox.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fputs("Running as root: the HTML preview runs without its sandbox.\n", stderr);
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    // The HTML views share one GL context set up before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarrowind"));

    ShowMessageProc = &ShowProgramMessage;
    TDataModules modules;
    try {
        CreateDataModules(modules);
    } catch (const EAbort &) {
        // A check that stopped the start-up has told the user why.
        FreeDataModules(modules, {});
        return 1;
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(e.what()), 1);
        FreeDataModules(modules, {});
        return 1;
    }

    // The look of every window: the project's skin.
    ApplyProjectSkin(app);
    // The first parameter that is no command key names a folder to open or
    // a mail file to preview.
    QString parameter;
    for (const QString &argument : app.arguments().mid(1))
        if (!argument.startsWith(u'-')) {
            parameter = argument;
            break;
        }
    std::unique_ptr<TBrannocMainForm> window;
    try {
        window = std::make_unique<TBrannocMainForm>(parameter);
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(e.what()), 1);
        FreeDataModules(modules, {});
        return 1;
    }
    window->show();
    const int rc = app.exec();

    FreeDataModules(modules, [&window] { window.reset(); });
    // The registries go last: windows and modules released what they held.
    FinalizeDataStoreManager();
    return rc;
}
