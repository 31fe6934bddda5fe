#pragma once

#include <QString>
#include <QStringView>

// Without a GPU every repaint of an overlay recomposites the whole full-screen window through a
// software OpenGL rasteriser (about a tenth of a second of CPU per frame at 1920 x 1080). Qt Quick's
// software renderer draws only the damaged rectangles instead, so it is chosen on such machines.
namespace rendering {

enum class SceneGraphChoice
{
    KeptFromEnvironment, // QT_QUICK_BACKEND or QSG_RHI_BACKEND decides
    HardwareOpenGl,      // the default scene graph stays
    SoftwareRasterizer,  // OpenGL is emulated on the CPU: software scene graph chosen
    NoOpenGl,            // no context could be made; Qt falls back on its own
};

// True for the renderer strings of the CPU-only OpenGL implementations (Mesa's llvmpipe, softpipe
// and swrast, Windows' GDI Generic and Basic Render Driver).
bool isSoftwareRasterizer(QStringView glRenderer);

// GL_RENDERER of a throw-away context, or an empty string when none can be made.
QString openGlRendererName();

// Must run after the application object exists and before the first web view or profile.
SceneGraphChoice chooseSceneGraphBackend();

} // namespace rendering
