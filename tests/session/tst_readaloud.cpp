// What read aloud chooses to speak.
#include "session/ReadAloud.h"

#include <QtTest>

class ReadAloudTest : public QObject
{
    Q_OBJECT
private slots:
    void textToSpeak_data();
    void textToSpeak();
};

// Each row gives the selected text, the focused element's text and the string expected back; the
// test function runs once per row.
void ReadAloudTest::textToSpeak_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("selection first") << "Two sum"
                                     << "Search"
                                     << "Two sum";
    // A selection of nothing but white space counts as no selection, so the focused text is
    // spoken. Its two spaces and its newline each come out as one space.
    QTest::newRow("blank selection: the focused element") << " \n\t"
                                                          << "Answer  box\n42"
                                                          << "Answer box 42";
    // U+2029, the paragraph separator, counts as white space like the newlines do.
    QTest::newRow("runs of white space become one") << "Given an array\n\n  of integers,\u2029return"
                                                    << ""
                                                    << "Given an array of integers, return";
    QTest::newRow("nothing at all") << ""
                                    << ""
                                    << "";
    // Ten characters over the limit: the result is exactly maximumLength characters, with no
    // ellipsis added.
    QTest::newRow("long text is cut") << QString(ReadAloud::maximumLength + 10, QLatin1Char('a')) << ""
                                      << QString(ReadAloud::maximumLength, QLatin1Char('a'));
}

void ReadAloudTest::textToSpeak()
{
    QFETCH(QString, selected);
    QFETCH(QString, focused);
    QFETCH(QString, spoken);
    QCOMPARE(ReadAloud::textToSpeak(selected, focused), spoken);
}

QTEST_GUILESS_MAIN(ReadAloudTest)
#include "tst_readaloud.moc"
