/*
 * Pins the arithmetic that splits a screen into two tiles and the text work that turns a title and
 * an address into a start URL. The layout rows give absolute rectangles, so rounding and screen
 * origin both show. The URL rows compare encoded bytes and then decode the query again, which
 * proves that the prompt survives the trip.
 */
#include "companions/CompanionWindows.h"

#include <QtTest>
#include <QUrlQuery>

// The ChatGPT window's prompt and address, and the tiled layout beside it.
class CompanionRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void tiling_data();
    void tiling();
    void chatGptPrompt();
    void chatGptUrl_data();
    void chatGptUrl();
};

void CompanionRulesTest::tiling_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("companion");
    // An odd width gives the spare column to the companion: 1921 / 2 is 960 for the main window,
    // and 1921 - 960 leaves 961.
    QTest::newRow("1921 wide") << QRect(0, 0, 1921, 1040) << QRect(0, 0, 960, 1040)
                               << QRect(960, 0, 961, 1040);
    QTest::newRow("1920 wide") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 960, 1080)
                               << QRect(960, 0, 960, 1080);
    QTest::newRow("offset screen") << QRect(100, 30, 1280, 770) << QRect(100, 30, 640, 770)
                                   << QRect(740, 30, 640, 770);
    // The split is relative to the screen's left edge: the main window takes 1279 / 2 = 639
    // columns, so the companion starts at -1280 + 639 = -641 and takes the other 640.
    QTest::newRow("negative origin") << QRect(-1280, 0, 1279, 800) << QRect(-1280, 0, 639, 800)
                                     << QRect(-641, 0, 640, 800);
}

void CompanionRulesTest::tiling()
{
    QFETCH(QRect, available);
    const companion::TileLayout layout = companion::tileLayout(available);
    QTEST(layout.main, "main");
    QTEST(layout.companion, "companion");
}

void CompanionRulesTest::chatGptPrompt()
{
    QCOMPARE(companion::chatGptPrompt(QStringLiteral("Two Sum"), QStringLiteral("https://t/x")),
             QStringLiteral("I'm working on: Two Sum (https://t/x)"));
    // One pass: a title that looks like a placeholder stays as it is.
    QCOMPARE(companion::chatGptPrompt(QStringLiteral("%2 off"), QStringLiteral("u%1")),
             QStringLiteral("I'm working on: %2 off (u%1)"));
}

void CompanionRulesTest::chatGptUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("encoded");
    // The characters &, # and = inside the prompt must be escaped, or they would end the value or
    // be read as part of the URL's structure.
    QTest::newRow("site root") << "https://chatgpt.com"
                               << "I'm working on: Two Sum (https://t/p?a=1&b=2#x)"
                               << QByteArray(
                                      "https://chatgpt.com/?q=I%27m%20working%20on%3A%20Two%20Sum%20%28https"
                                      "%3A%2F%2Ft%2Fp%3Fa%3D1%26b%3D2%23x%29");
    QTest::newRow("root with slash") << "https://chatgpt.com/"
                                     << "a b" << QByteArray("https://chatgpt.com/?q=a%20b");
    // A base path is kept and gains a closing slash. The plus sign becomes %2B because form
    // decoders read a bare one as a space.
    QTest::newRow("base with path") << "https://localhost:8443/chatgpt"
                                    << "x+y=z~_.-"
                                    << QByteArray("https://localhost:8443/chatgpt/?q=x%2By%3Dz~_.-");
    QTest::newRow("non-ascii") << "https://chatgpt.com" << QStringLiteral("Über – 100%")
                               << QByteArray("https://chatgpt.com/?q=%C3%9Cber%20%E2%80%93%20100%25");
    // The base's own query and fragment give way to q.
    QTest::newRow("base query dropped") << "https://chatgpt.com/?model=x#frag"
                                        << "hi" << QByteArray("https://chatgpt.com/?q=hi");
}

void CompanionRulesTest::chatGptUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, prompt);
    const QUrl url = companion::chatGptStartUrl(QUrl(base), prompt);
    QTEST(url.toEncoded(), "encoded");
    QVERIFY(url.isValid());
    // Decoding must return the exact prompt, whatever the encoded form looks like.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), prompt);
}

QTEST_GUILESS_MAIN(CompanionRulesTest)
#include "tst_companionrules.moc"
