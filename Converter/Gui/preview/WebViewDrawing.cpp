#include "preview/WebViewDrawing.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <memory>

namespace {

// GL_RENDERER of the OpenGL the views would draw through; empty when there
// is none.
QByteArray OpenGLRenderer()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    std::unique_ptr<QOpenGLContext> own;
    if (!context) {
        own = std::make_unique<QOpenGLContext>();
        if (!own->create())
            return {};
        context = own.get();
    }
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return {};
    const auto *renderer = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    QByteArray name(renderer ? renderer : "");
    context->doneCurrent();
    return name;
}

} // namespace

bool IsProcessorDrawnRenderer(const QByteArray &Renderer)
{
    // Mesa's software drivers, and the software renderers of other systems
    // (Windows' own and its remote desktop's).
    static const char *const software[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                           "microsoft basic render driver", "gdi generic"};
    const QByteArray name = Renderer.toLower();
    for (const char *word : software)
        if (name.contains(word))
            return true;
    return false;
}

bool ChooseWebViewDrawing()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE"))
        return QQuickWindow::sceneGraphBackend() != QLatin1String("software");
    const QByteArray renderer = OpenGLRenderer();
    // No OpenGL at all: the software renderer is the only one that draws.
    if (!renderer.isEmpty() && !IsProcessorDrawnRenderer(renderer))
        return true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The engine's own compositor would emulate OpenGL on the processor too.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    return false;
}
