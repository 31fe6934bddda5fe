/*
 * Checks how Qt Quick's scene graph backend is picked from the name of the OpenGL renderer and
 * from the environment. The name test is tried alone on fixed strings, and the choice then runs in
 * the real process. A variable that already names a backend leaves the setting as it was, a
 * software rasterizer leads to the software backend, and a display without OpenGL changes nothing.
 * The tests compare the backend before and after the call, so one that changes it must not run
 * ahead of the others.
 */
#include "browser/RenderingBackend.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtTest>

using rendering::SceneGraphChoice;

class RenderingBackendTest : public QObject
{
    Q_OBJECT
private slots:
    void softwareRasterizers_data();
    void softwareRasterizers();
    void environmentDecides_data();
    void environmentDecides();
    void choiceOnThisDisplay();
};

void RenderingBackendTest::softwareRasterizers_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("mesa llvmpipe") << QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    // Letter case must not matter to the match.
    QTest::newRow("upper case") << QStringLiteral("LLVMPIPE (LLVM 11.0.1, 128 bits)") << true;
    QTest::newRow("softpipe") << QStringLiteral("softpipe") << true;
    QTest::newRow("old swrast") << QStringLiteral("Mesa X11 swrast") << true;
    QTest::newRow("classic software") << QStringLiteral("Software Rasterizer") << true;
    QTest::newRow("windows gdi") << QStringLiteral("GDI Generic") << true;
    QTest::newRow("windows warp") << QStringLiteral("D3D12 (Microsoft Basic Render Driver)") << true;
    QTest::newRow("intel") << QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    QTest::newRow("nvidia") << QStringLiteral("NVIDIA GeForce GTX 1050/PCIe/SSE2") << false;
    // This name contains LLVM but is a real GPU, so "llvm" alone cannot be the sign of software
    // rendering; "llvmpipe" can.
    QTest::newRow("amd") << QStringLiteral("AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)")
                         << false;
    QTest::newRow("virtual gpu") << QStringLiteral("SVGA3D; build: RELEASE; LLVM;") << false;
    // An empty name means that no renderer could be asked, which does not count as software.
    QTest::newRow("empty") << QString() << false;
}

void RenderingBackendTest::softwareRasterizers()
{
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(rendering::isSoftwareRasterizer(renderer), software);
}

void RenderingBackendTest::environmentDecides_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::newRow("quick backend") << QByteArray("QT_QUICK_BACKEND");
    QTest::newRow("rhi backend") << QByteArray("QSG_RHI_BACKEND");
}

void RenderingBackendTest::environmentDecides()
{
    QFETCH(QByteArray, variable);
    const QString before = QQuickWindow::sceneGraphBackend();
    qputenv(variable.constData(), "opengl");
    const SceneGraphChoice choice = rendering::chooseSceneGraphBackend();
    // Removed before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the variable set for the tests that follow.
    qunsetenv(variable.constData());
    QCOMPARE(choice, SceneGraphChoice::KeptFromEnvironment);
    QCOMPARE(QQuickWindow::sceneGraphBackend(), before);
}

// Runs last: the choice is process-wide. On an X display without a GPU (the test display) the
// software renderer is chosen; the offscreen platform has no OpenGL and nothing is changed.
void RenderingBackendTest::choiceOnThisDisplay()
{
    const QString before = QQuickWindow::sceneGraphBackend();
    const QString renderer = rendering::openGlRendererName();
    const SceneGraphChoice choice = rendering::chooseSceneGraphBackend();
    // The expected outcome depends on the platform plugin the test was started with, so both
    // outcomes are spelled out.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QVERIFY(renderer.isEmpty());
        QCOMPARE(choice, SceneGraphChoice::NoOpenGl);
        QCOMPARE(QQuickWindow::sceneGraphBackend(), before);
        return;
    }
    QVERIFY2(rendering::isSoftwareRasterizer(renderer), qPrintable(renderer));
    QCOMPARE(choice, SceneGraphChoice::SoftwareRasterizer);
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}

// The full main is needed here: platformName() and the OpenGL query depend on a running GUI
// application.
QTEST_MAIN(RenderingBackendTest)
#include "tst_renderingbackend.moc"
