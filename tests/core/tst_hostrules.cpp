/*
 * Runs two table-driven checks: whether a host falls under an allowed entry, and which address is
 * opened first for a given start page, host list, remember flag and stored page. Qt Test calls the
 * method ending in _data first to build a table, then runs the method of the same name once per
 * row. That method fetches the columns by name and compares the result of one call with the
 * expected column. Rows share no state, so a new case needs just a new row.
 */
#include "core/FirstPage.h"
#include "core/HostMatch.h"

#include <QtTest>

class HostRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void hostMatches_data();
    void hostMatches();
    void firstPage_data();
    void firstPage();
};

void HostRulesTest::hostMatches_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("match");
    QTest::newRow("equal") << "example.org"
                           << "example.org" << true;
    QTest::newRow("subdomain") << "app.example.org"
                               << "example.org" << true;
    QTest::newRow("deep subdomain") << "a.b.example.org"
                                    << "example.org" << true;
    // The text ends in "example.org", but the character before that tail is "d", not a dot. A bare
    // ends-with test would accept it, so the match has to fall on a label boundary.
    QTest::newRow("label tail") << "badexample.org"
                                << "example.org" << false;
    QTest::newRow("suffix host") << "example.org.other.net"
                                 << "example.org" << false;
    QTest::newRow("dash lookalike") << "evil-example.org"
                                    << "example.org" << false;
    // Nothing stands before the dot here, and the host still counts as lying under the entry.
    QTest::newRow("leading dot only") << ".example.org"
                                      << "example.org" << true;
    QTest::newRow("empty host") << ""
                                << "example.org" << false;
    // Any string ends in the empty string, so an empty entry needs its own refusal or it would
    // admit every host.
    QTest::newRow("empty entry") << "example.org"
                                 << "" << false;
    QTest::newRow("ipv4 literal") << "127.0.0.1"
                                  << "127.0.0.1" << true;
    QTest::newRow("ipv4 tail") << "10.127.0.0.1"
                               << "0.0.1" << false;
    QTest::newRow("ipv4 two-label tail") << "127.0.0.1"
                                         << "0.1" << false;
    QTest::newRow("ipv4 three-label tail") << "127.0.0.1"
                                           << "0.0.1" << false;
    // The reverse of the tails above: the entry is a whole address and the host is a name that
    // happens to end in it.
    QTest::newRow("ipv4 entry, name host") << "x.1.2.3.4"
                                           << "1.2.3.4" << false;
    QTest::newRow("ipv4 other address") << "127.0.0.2"
                                        << "127.0.0.1" << false;
    QTest::newRow("ipv6 literal") << "::1"
                                  << "::1" << true;
    // Two spellings of one address match, so IPv6 literals are compared by value and not as text.
    QTest::newRow("ipv6 long form") << "::1"
                                    << "0:0:0:0:0:0:0:1" << true;
    QTest::newRow("ipv6 tail") << "2001:db8::1"
                               << "::1" << false;
    QTest::newRow("ipv4-mapped tail") << "::ffff:127.0.0.1"
                                      << "0.0.1" << false;
    // The mapped form is not unwrapped to its IPv4 address before the comparison.
    QTest::newRow("ipv4-mapped is another host") << "::ffff:127.0.0.1"
                                                 << "127.0.0.1" << false;
    QTest::newRow("name entry, address host") << "127.0.0.1"
                                              << "localhost" << false;
    // The function does not fold case, so callers pass lower-cased text. QUrl already lower-cases
    // the host it parses.
    QTest::newRow("case sensitive by design") << "Example.org"
                                              << "example.org" << false;
}

void HostRulesTest::hostMatches()
{
    QFETCH(QString, host);
    QFETCH(QString, entry);
    QFETCH(bool, match);
    // The leading :: selects the free function. Without it the name would resolve to this slot,
    // which takes no arguments.
    QCOMPARE(::hostMatches(host, entry), match);
}

void HostRulesTest::firstPage_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // Two entries, so that a row can show the search going on past the first one.
    const QStringList hosts{QStringLiteral("example.org"), QStringLiteral("other.net")};
    QTest::newRow("no stored page") << "https://example.org/app" << hosts << true << ""
                                    << "https://example.org/app";
    // The stored host differs from the start host, so its query is left alone: embedded=0 stays
    // although the start page has embedded=1.
    QTest::newRow("stored on subdomain, query unchanged")
        << "https://example.org/app?embedded=1" << hosts << true
        << "https://practice.example.org/p?x=1&embedded=0"
        << "https://practice.example.org/p?x=1&embedded=0";
    QTest::newRow("stored lookalike not restored")
        << "https://example.org/app" << hosts << true << "https://badexample.org/p"
        << "https://example.org/app";
    QTest::newRow("stored on second entry")
        << "https://example.org/" << hosts << true << "https://a.other.net/z"
        << "https://a.other.net/z";
    QTest::newRow("remember off") << "https://example.org/app" << hosts << false
                                  << "https://app.example.org/p"
                                  << "https://example.org/app";
    // The bracket is never closed, so the stored text is no valid URL and the start page is used.
    QTest::newRow("stored invalid") << "https://example.org/app" << hosts << true << "http://[::1"
                                    << "https://example.org/app";
    QTest::newRow("stored http on allowed host is chosen")
        << "https://example.org/" << hosts << true << "http://example.org/old"
        << "http://example.org/old";
    QTest::newRow("embedded=1 becomes true") << "https://example.org/app?embedded=1" << hosts << true << ""
                                             << "https://example.org/app?embedded=true";
    // The item is removed and then appended as embedded=true, so a=1 ends up in front of it.
    QTest::newRow("embedded moves to the end")
        << "https://example.org/app?embedded=yes&a=1" << hosts << true << ""
        << "https://example.org/app?a=1&embedded=true";
    QTest::newRow("stored on start host loses embedded")
        << "https://example.org/app" << hosts << true << "https://example.org/p?embedded=true&k=2"
        << "https://example.org/p?k=2";
    // On the start host, the stored page follows the start page's embedded setting. A bare
    // "embedded" without a value already counts as set.
    QTest::newRow("stored on start host gains embedded")
        << "https://example.org/app?embedded" << hosts << true << "https://example.org/p?k=2"
        << "https://example.org/p?k=2&embedded=true";
    QTest::newRow("only the first embedded item is removed")
        << "https://example.org/app" << hosts << true << "https://example.org/p?embedded=1&embedded=2"
        << "https://example.org/p?embedded=2";
    // Both addresses write the host in different capitals, yet they count as one host and the
    // result carries it in lower case.
    QTest::newRow("start host compared lower-cased")
        << "https://EXAMPLE.org/app?embedded=1" << hosts << true << "https://Example.ORG/p"
        << "https://example.org/p?embedded=true";
}

void HostRulesTest::firstPage()
{
    QFETCH(QString, start);
    QFETCH(QStringList, hosts);
    QFETCH(bool, remember);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The comparison is made on text, so the order of query items and the case of the host matter
    // in the expected column.
    QCOMPARE(chooseFirstPage(QUrl(start), hosts, remember, stored).toString(), expected);
}

QTEST_GUILESS_MAIN(HostRulesTest)
#include "tst_hostrules.moc"
