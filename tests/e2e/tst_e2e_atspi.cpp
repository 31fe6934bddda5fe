// Reading what the real executable's message box says, through the accessibility bus.
#include "TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QtTest>

class AtspiE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void startupErrorText();
    void ownDialogsAreNotRead();
};

void AtspiE2eTest::startupErrorText()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(testsupport::veltranaPath(), QStringList());
    QVERIFY(process.waitForStarted(10000));

    const QString title = QStringLiteral("Startup error");
    const QString text = testsupport::readMessageBoxText(title);
    QVERIFY2(!text.isNull(), "no readable message box");
    QCOMPARE(text, QStringLiteral("--candidate is required"));
    // A title nobody shows is reported as missing, while another dialog is open.
    QVERIFY(testsupport::readMessageBoxText(QStringLiteral("Security requirement failed"), 500).isNull());
    // Reading leaves the box open for the answer.
    QVERIFY(testsupport::answerWindow(title));

    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
}

void AtspiE2eTest::ownDialogsAreNotRead()
{
    // The test process is on the accessibility bus too, but it is busy waiting for the reader.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Own box"),
                    QStringLiteral("not for the reader"));
    box.setModal(false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(testsupport::readMessageBoxText(QStringLiteral("Own box"), 1000).isNull());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    AtspiE2eTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_e2e_atspi.moc"
