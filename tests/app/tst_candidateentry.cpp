// The candidate entry as a keyboard user and a reader meet it: Enter or the button submits, a
// refused ID shows its message in readable contrast and keeps what was typed, and every control
// has an accessible name.
#include "app/CandidateEntry.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance as WCAG defines it: each channel is brought to 0..1 and made linear, then
// weighted. The weights add up to 1, so black gives 0 and white 1.
double luminance(QRgb colour)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// Lighter over darker, so the order of the arguments does not matter. Black on white gives 1.05 /
// 0.05 = 21, two equal colours give 1.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of `area` makes with the area's most common colour (the ground).
double strongestContrast(const QImage &image, const QRect &area)
{
    // Colours are gathered first, so the contrast below is computed once per colour and not once
    // per pixel.
    QHash<QRgb, int> counts;
    // QRect's bottom and right are the last row and column inside the area, hence <=. The area has
    // to lie within the image, as pixel must not be asked outside it.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    double best = 1.0;
    // Anti-aliased edges blend text and ground and score lower; the maximum picks the fully inked
    // pixels. An area of a single colour gives 1.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(it.key(), ground));
    return best;
}

} // namespace

class CandidateEntryTest : public QObject
{
    Q_OBJECT
private slots:
    void keyboardOnly_data();
    void keyboardOnly();
    void controlsAreNamed();
    void textsAreReadable();
};

void CandidateEntryTest::keyboardOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("throughButton");
    QTest::addColumn<QString>("accepted"); // empty: refused, the entry stays
    QTest::newRow("Enter submits") << "kiosk-5" << false << "kiosk-5";
    QTest::newRow("Tab to the button, Space submits") << "kiosk-6" << true << "kiosk-6";
    QTest::newRow("blanks around are dropped") << "  kiosk-7  " << false << "kiosk-7";
    QTest::newRow("refused by Enter") << "guest" << false << QString();
    // The pattern asks for at least one digit after the dash, so this is refused although it
    // starts well.
    QTest::newRow("refused through the button") << "kiosk-" << true << QString();
    QTest::newRow("nothing typed") << QString() << false << QString();
    QTest::newRow("markup typed") << "<b>kiosk-1</b>" << false << QString();
}

void CandidateEntryTest::keyboardOnly()
{
    QFETCH(QString, typed);
    QFETCH(bool, throughButton);
    QFETCH(QString, accepted);
    CandidateEntry entry(QStringLiteral("kiosk-[0-9]+"));
    QSignalSpy finished(&entry, &CandidateEntry::finished);
    entry.show();
    entry.activateWindow();
    // Keyboard focus belongs to the active window, and both activation and focus can arrive
    // through the event loop, so they are waited for.
    QVERIFY(QTest::qWaitForWindowActive(&entry));
    auto *field = entry.findChild<QLineEdit *>();
    QVERIFY(field);
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, typed);
    if (throughButton) {
        // Space goes to whatever has the focus after Tab, not to a button looked up by type, so
        // the row also fails when the tab order changes.
        QTest::keyClick(field, Qt::Key_Tab);
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY2(button, "Tab does not reach the button");
        QTest::keyClick(button, Qt::Key_Space);
    } else {
        QTest::keyClick(field, Qt::Key_Return);
    }
    if (!accepted.isEmpty()) {
        QCOMPARE(entry.candidateId(), accepted);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!entry.isVisible());
        QVERIFY(entry.shownMessage().isEmpty());
        return;
    }
    QVERIFY(entry.candidateId().isEmpty());
    QCOMPARE(finished.count(), 0);
    QVERIFY(entry.isVisible());
    QString refusal;
    // The expected message is taken from the function itself: this test fixes that the entry shows
    // that text, and a change of wording does not break it.
    QVERIFY(!enteredCandidateAccepted(typed, QStringLiteral("kiosk-[0-9]+"), &refusal));
    QCOMPARE(entry.shownMessage(), refusal);
    // Shown as typed, never as markup.
    const auto *message = entry.findChild<QLabel *>(QStringLiteral("message"));
    QVERIFY(message);
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QVERIFY(!entry.shownMessage().isEmpty());
    // What was typed stays, and the next key goes into the field again.
    QCOMPARE(field->text(), typed);
    QTRY_COMPARE(QApplication::focusWidget(), field);
}

void CandidateEntryTest::controlsAreNamed()
{
    // Braces, because CandidateEntry entry(QString()) would declare a function.
    CandidateEntry entry{QString()};
    entry.show();
    auto *field = entry.findChild<QLineEdit *>();
    auto *button = entry.findChild<QPushButton *>();
    QVERIFY(field && button);
    QCOMPARE(field->accessibleName(), QStringLiteral("Candidate ID"));
    QVERIFY(!field->accessibleDescription().isEmpty());
    QCOMPARE(button->accessibleName(), QStringLiteral("Start session"));
    // The visible label names the field too.
    bool labelled = false;
    // A QLabel's buddy is the control it stands for; one label pointing at the field is enough.
    for (const QLabel *label : entry.findChildren<QLabel *>())
        labelled = labelled || label->buddy() == field;
    QVERIFY(labelled);
    QCOMPARE(entry.windowTitle(), QStringLiteral("Candidate entry"));
}

// Every text of the entry, the refusal message included, at 4.5:1 or more against its ground.
void CandidateEntryTest::textsAreReadable()
{
    CandidateEntry entry(QStringLiteral("kiosk-[0-9]+"));
    entry.resize(1280, 800);
    entry.show();
    QVERIFY(QTest::qWaitForWindowExposed(&entry));
    auto *field = entry.findChild<QLineEdit *>();
    // A refused ID is entered first, so that the message is on screen when the picture is taken.
    QTest::keyClicks(field, QStringLiteral("guest"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!entry.shownMessage().isEmpty());
    const QImage image = entry.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab is in device pixels while widget positions are logical: at a ratio of 2 the 1280
    // wide entry gives a 2560 wide image, and the label areas are scaled by 2 to match.
    const qreal scale = image.width() / qreal(entry.width());
    const QList<QLabel *> texts = entry.findChildren<QLabel *>();
    // Without a minimum the loop would pass on an empty list.
    QVERIFY(texts.size() >= 4);
    for (const QLabel *text : texts) {
        if (text->isHidden())
            continue;
        const QRect area(QPoint(qRound(text->mapTo(&entry, QPoint(0, 0)).x() * scale),
                                qRound(text->mapTo(&entry, QPoint(0, 0)).y() * scale)),
                         text->size() * scale);
        // Rounding can carry the scaled area past the image's edge, so it is cut to the image
        // before its pixels are read.
        const double ratio = strongestContrast(image, area.intersected(image.rect()));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(text->objectName()).arg(ratio)));
    }
    const QWidget *button = entry.findChild<QPushButton *>();
    const QRect buttonArea(button->mapTo(&entry, QPoint(0, 0)) * scale, button->size() * scale);
    QVERIFY(strongestContrast(image, buttonArea) >= 4.5);
}

QTEST_MAIN(CandidateEntryTest)
#include "tst_candidateentry.moc"
