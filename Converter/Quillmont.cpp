// Program entry: module registrations, the data modules with their checks,
// the main window, the message loop, and shut-down in reverse.
#include "ConvMan.h"
#include "DataStore.h"
#include "GuiStartUp.h"
#include "PDFFileOperations.h"
#include "ReportStartUp.h"
#include "StartUp.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Registrations run before anything else exists; the product name is
    // still empty then.
    RegisterModules();
    RegisterOutputModules();
    RegisterReportModules();
    RegisterGuiModules();
    ProductName = QStringLiteral("Quillmont");

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarrowind"));

    ShowMessageProc = [](const QString &Text, int MsgType) {
        std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
        // Messages break their lines with a carriage return.
        QString text = Text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        const auto icon = MsgType == 1 ? QMessageBox::Critical
                          : MsgType == 2 ? QMessageBox::Information
                          : MsgType == 3 ? QMessageBox::Question
                                         : QMessageBox::Warning;
        QMessageBox box(icon, QStringLiteral("Tarrowind"), text, QMessageBox::Ok);
        box.exec();
    };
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
    auto window = std::make_unique<QMainWindow>();
    SetMainForm(window.get());
    window->setWindowTitle(QStringLiteral("Tarrowind %1").arg(TARROWIND_VERSION_MAJOR));
    window->resize(1000, 700);
    window->show();
    const int rc = app.exec();

    FreeDataModules(modules, [&window] { window.reset(); });
    // The registries go last: windows and modules released what they held.
    FinalizeDataStoreManager();
    return rc;
}
