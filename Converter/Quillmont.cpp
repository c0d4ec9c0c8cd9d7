// Program entry. Start-up runs the module registrations and the project data
// modules; until those land it shows the main window frame with its title.
#include <QApplication>
#include <QMainWindow>
#include <QString>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmont"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarrowind %1").arg(TARROWIND_VERSION_MAJOR));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
