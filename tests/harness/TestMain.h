#pragma once

#include <QApplication>
#include <QtTest>

namespace testsupport {

enum class TestApplication
{
    // The program's organization and application names, so paths under the throw-away HOME (the
    // security event log, the settings) are the ones the program itself uses.
    ProgramNames,
    // The same, for a test that runs the web engine in this process: its OpenGL contexts must be
    // shared before the application object exists.
    InProcessWebEngine,
};

// What every test does before its first test function.
void prepareBeforeApplication(TestApplication kind);
void prepareApplication();

template <typename Test> int runTest(int argc, char **argv, TestApplication kind)
{
    prepareBeforeApplication(kind);
    QApplication app(argc, argv);
    prepareApplication();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace testsupport

// main() of a test of the real executable or of widgets: a QApplication with the program's names.
#define VELTRANA_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        return testsupport::runTest<TestClass>(argc, argv, testsupport::TestApplication::ProgramNames);      \
    }

// main() of a test that runs the web engine in this process.
#define VELTRANA_WEBENGINE_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        return testsupport::runTest<TestClass>(argc, argv,                                                   \
                                               testsupport::TestApplication::InProcessWebEngine);            \
    }
