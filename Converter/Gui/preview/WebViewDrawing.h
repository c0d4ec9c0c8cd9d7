#pragma once
// How the preview's HTML views draw, and with them the main window.
//
// The views are Qt Quick scenes. Drawn through OpenGL they make the whole
// main window draw through OpenGL too: every repaint of it is composed as a
// texture. That is cheap where a graphics processor draws OpenGL, and dear
// where OpenGL is itself drawn by the processor (Mesa's llvmpipe and
// softpipe: virtual machines, remote and virtual displays), where each
// repaint of the window took 20 to 70 ms and the window stalled while a
// folder was listed. There the views draw with Qt Quick's software renderer,
// the browser engine draws without a graphics processor, and the window
// stays a plain raster window.
#include <QByteArray>

// Decides once, after the application object is made and before the first
// HTML view: returns whether the views draw through OpenGL (the main window
// must then draw that way from its first show). A renderer the user chose
// (QT_QUICK_BACKEND) is kept.
bool ChooseWebViewDrawing();
// Whether an OpenGL renderer string (GL_RENDERER) names one that the
// processor draws.
bool IsProcessorDrawnRenderer(const QByteArray &Renderer);
