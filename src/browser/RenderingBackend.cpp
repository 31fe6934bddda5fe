/*
 * Chooses the Qt Quick scene graph from the renderer that OpenGL reports. An override in the
 * environment ends the choice before any context is made; otherwise chooseSceneGraphBackend passes
 * the string from openGlRendererName to isSoftwareRasterizer. Only a match there changes the
 * graphics API, and an empty string leaves it alone.
 */
#include "browser/RenderingBackend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace rendering {

bool isSoftwareRasterizer(QStringView glRenderer)
{
    // Entries must be lower case: the renderer string is lowered before the substring search, so
    // "llvmpipe (LLVM, 256 bits)" matches "llvmpipe".
    static const char *const softwareNames[] = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic", "basic render driver",
    };
    const QString lowered = glRenderer.toString().toLower();
    for (const char *name : softwareNames) {
        if (lowered.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

QString openGlRendererName()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // glGetString may return null, and its text belongs to the driver, so it is copied while the
    // context is still current.
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

SceneGraphChoice chooseSceneGraphBackend()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return SceneGraphChoice::KeptFromEnvironment;
    const QString renderer = openGlRendererName();
    if (renderer.isEmpty())
        return SceneGraphChoice::NoOpenGl;
    if (!isSoftwareRasterizer(renderer))
        return SceneGraphChoice::HardwareOpenGl;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return SceneGraphChoice::SoftwareRasterizer;
}

} // namespace rendering
