/*
 * Sets process-wide Qt state on both sides of the application object's construction: context
 * sharing before it, the program's names after it.
 */
#include "TestMain.h"

#include <QCoreApplication>

namespace testsupport {

void prepareBeforeApplication(TestApplication kind)
{
    if (kind == TestApplication::InProcessWebEngine)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
}

} // namespace testsupport
