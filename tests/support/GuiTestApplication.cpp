// Linked into the test programs of layers that draw, measure text or decode
// pictures: their tests run on a GUI application (offscreen platform).
#include <QApplication>
#include <memory>

std::unique_ptr<QCoreApplication> CreateTestApplication(int &argc, char **argv)
{
    // Run by hand, the tests need no display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}
