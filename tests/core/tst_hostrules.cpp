/*
 * Checks how a host is matched against a list of allowed entries, and how the first page is chosen
 * from a start address and a stored one. One table of host and entry pairs drives both the free
 * function and a HostRule built from a single entry, so the two must agree. A second table tries
 * longer lists and compares the rule with asking entry by entry. Qt Test calls each _data method
 * before the test of the same name, then runs that test once per row, and the class keeps no state
 * between rows.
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
    void hostRuleOneEntry_data();
    void hostRuleOneEntry();
    void hostRuleList_data();
    void hostRuleList();
    void firstPage_data();
    void firstPage();
};

// A name entry matches itself and whatever ends in a dot plus the entry. An address entry matches
// the same address and has no subdomains.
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
    // The text ends in "example.org", but the character before it is "d" and not a dot, so this is
    // another domain.
    QTest::newRow("label tail") << "badexample.org"
                                << "example.org" << false;
    QTest::newRow("suffix host") << "example.org.other.net"
                                 << "example.org" << false;
    QTest::newRow("dash lookalike") << "evil-example.org"
                                    << "example.org" << false;
    QTest::newRow("leading dot only") << ".example.org"
                                      << "example.org" << true;
    QTest::newRow("empty host") << ""
                                << "example.org" << false;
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
    QTest::newRow("ipv4 entry, name host") << "x.1.2.3.4"
                                           << "1.2.3.4" << false;
    QTest::newRow("ipv4 other address") << "127.0.0.2"
                                        << "127.0.0.1" << false;
    QTest::newRow("ipv6 literal") << "::1"
                                  << "::1" << true;
    // Addresses are compared by value, not by spelling: both texts are the IPv6 loopback address.
    QTest::newRow("ipv6 long form") << "::1"
                                    << "0:0:0:0:0:0:0:1" << true;
    QTest::newRow("ipv6 tail") << "2001:db8::1"
                               << "::1" << false;
    QTest::newRow("ipv4-mapped tail") << "::ffff:127.0.0.1"
                                      << "0.0.1" << false;
    QTest::newRow("ipv4-mapped is another host") << "::ffff:127.0.0.1"
                                                 << "127.0.0.1" << false;
    QTest::newRow("name entry, address host") << "127.0.0.1"
                                              << "localhost" << false;
    // Neither side is lower-cased by the match, so callers must pass both in the same case.
    QTest::newRow("case sensitive by design") << "Example.org"
                                              << "example.org" << false;
}

void HostRulesTest::hostMatches()
{
    QFETCH(QString, host);
    QFETCH(QString, entry);
    QFETCH(bool, match);
    // The leading :: is needed because inside the class the plain name finds the test slot, which
    // takes no arguments.
    QCOMPARE(::hostMatches(host, entry), match);
}

// The prepared rule gives every answer of the one-entry rule.
void HostRulesTest::hostRuleOneEntry_data()
{
    // Filling the table through the other test's method means a row added there is tried on both
    // forms of the rule.
    hostMatches_data();
}

void HostRulesTest::hostRuleOneEntry()
{
    QFETCH(QString, host);
    QFETCH(QString, entry);
    QFETCH(bool, match);
    QCOMPARE(HostRule(QStringList{entry}).matches(host), match);
    const QUrl url(QStringLiteral("https://placeholder.test/p"));
    QUrl withHost = url;
    withHost.setHost(host);
    // QUrl may reject or rewrite a host: "Example.org" comes back as "example.org". Such rows skip
    // the URL comparison, since the URL would no longer carry the host under test. The others
    // compare the two URL checks with each other, not with the match column.
    if (withHost.isValid() && withHost.host(QUrl::FullyDecoded) == host)
        QCOMPARE(HostRule(QStringList{entry}).allowsHttps(withHost),
                 httpsUrlAllowed(withHost, QStringList{entry}));
}

void HostRulesTest::hostRuleList_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("match");
    QStringList many;
    // Entry i is "host<i>.example<i % 7>.org", so the last one is host999.example5.org, as 999 % 7
    // is 5. The "none of many" row uses 1000 % 7 = 6, the name that would come next.
    for (int i = 0; i < 1000; ++i)
        many << QStringLiteral("host%1.example%2.org").arg(i).arg(i % 7);
    // Names, addresses, a leading dot, an empty entry and a short numeric entry share one list, so
    // that handling one kind cannot disturb another.
    const QStringList mixed{
        QStringLiteral("example.org"), QStringLiteral("127.0.0.1"), QStringLiteral("0:0:0:0:0:0:0:1"),
        QStringLiteral(".dotted.net"), QStringLiteral(""),          QStringLiteral("cdn.other.com"),
        QStringLiteral("0.1")};
    QTest::newRow("none") << QStringList() << "example.org" << false;
    QTest::newRow("first of many") << many << "host0.example0.org" << true;
    QTest::newRow("last of many") << many << "host999.example5.org" << true;
    QTest::newRow("below the last of many") << many << "a.b.host999.example5.org" << true;
    QTest::newRow("parent of an entry") << many << "example5.org" << false;
    QTest::newRow("none of many") << many << "host1000.example6.org" << false;
    QTest::newRow("name among addresses") << mixed << "app.example.org" << true;
    QTest::newRow("address entry as written") << mixed << "127.0.0.1" << true;
    QTest::newRow("address entry in another form") << mixed << "::1" << true;
    // This host and the next two end in ".0.1", and "0.1" is in the list, but a numeric entry
    // gives no suffix match.
    QTest::newRow("address tail of an address") << mixed << "10.0.0.1" << false;
    QTest::newRow("address under a name entry's text") << mixed << "1.2.0.1" << false;
    QTest::newRow("name ending in an address entry") << mixed << "x.0.1" << false;
    // The entry's own dot is kept, so a host below ".dotted.net" must end in "..dotted.net". That
    // admits "a..dotted.net" and leaves out "a.dotted.net".
    QTest::newRow("entry with a leading dot, one dot more") << mixed << "a..dotted.net" << true;
    QTest::newRow("entry with a leading dot, plain subdomain") << mixed << "a.dotted.net" << false;
    QTest::newRow("entry with a leading dot, as written") << mixed << ".dotted.net" << true;
    // Both texts are equal here, but an empty host matches nothing.
    QTest::newRow("empty host, empty entry") << mixed << "" << false;
    QTest::newRow("sibling of an entry") << mixed << "img.other.com" << false;
    // This row and the next guard the empty entry: a plain test for a dot plus the entry would
    // accept any host that ends in a dot.
    QTest::newRow("trailing dot is another name") << mixed << "example.org." << false;
    QTest::newRow("a dot alone") << mixed << "." << false;
}

void HostRulesTest::hostRuleList()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, host);
    QFETCH(bool, match);
    const HostRule rule(entries);
    QCOMPARE(rule.matches(host), match);
    // The same answer as asking each entry in turn.
    bool any = false;
    for (const QString &entry : std::as_const(entries))
        any = any || ::hostMatches(host, entry);
    // The expected value is checked against both ways of asking, so a mistake common to the two
    // still fails. With no entries the loop leaves the result false.
    QCOMPARE(any, match);
}

// The stored page wins when remembering is on and its host matches an entry; otherwise the start
// page is used. If the chosen page is on the start page's host, its "embedded" item is then made
// to follow the start address.
void HostRulesTest::firstPage_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const QStringList hosts{QStringLiteral("example.org"), QStringLiteral("other.net")};
    QTest::newRow("no stored page") << "https://example.org/app" << hosts << true << ""
                                    << "https://example.org/app";
    // practice.example.org is allowed but is not the start host, so its query stays as stored,
    // even though the start address asks for embedded.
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
    // The bracket is never closed, so QUrl cannot parse the address and the start page is used.
    QTest::newRow("stored invalid") << "https://example.org/app" << hosts << true << "http://[::1"
                                    << "https://example.org/app";
    QTest::newRow("stored http on allowed host is chosen")
        << "https://example.org/" << hosts << true << "http://example.org/old"
        << "http://example.org/old";
    QTest::newRow("embedded=1 becomes true") << "https://example.org/app?embedded=1" << hosts << true << ""
                                             << "https://example.org/app?embedded=true";
    // The old item is removed and a new one appended, which is why "a=1" ends up first.
    QTest::newRow("embedded moves to the end")
        << "https://example.org/app?embedded=yes&a=1" << hosts << true << ""
        << "https://example.org/app?a=1&embedded=true";
    QTest::newRow("stored on start host loses embedded")
        << "https://example.org/app" << hosts << true << "https://example.org/p?embedded=true&k=2"
        << "https://example.org/p?k=2";
    // The presence of "embedded" in the start address is what counts: it has no value here, and
    // the result still gets "embedded=true".
    QTest::newRow("stored on start host gains embedded")
        << "https://example.org/app?embedded" << hosts << true << "https://example.org/p?k=2"
        << "https://example.org/p?k=2&embedded=true";
    QTest::newRow("only the first embedded item is removed")
        << "https://example.org/app" << hosts << true << "https://example.org/p?embedded=1&embedded=2"
        << "https://example.org/p?embedded=2";
    // QUrl lower-cases hosts while parsing, so the two spellings count as the same host and the
    // result shows the lower-case form.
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
    // The stored page is passed as text, so the function under test has to parse it and deal with
    // invalid input, while the start address is already a QUrl.
    QCOMPARE(chooseFirstPage(QUrl(start), hosts, remember, stored).toString(), expected);
}

QTEST_GUILESS_MAIN(HostRulesTest)
#include "tst_hostrules.moc"
