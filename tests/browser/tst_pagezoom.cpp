// Which keys and wheel turns zoom the page, and the levels they step through.
#include "browser/PageZoom.h"

#include <QtTest>

// Lets a Step travel in a QVariant, which the test table's columns need. The macro has to stand at
// global scope, ahead of the first use in addColumn.
Q_DECLARE_METATYPE(pagezoom::Step)

using pagezoom::Step;

class PageZoomTest : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void wheel_data();
    void wheel();
    void levels_data();
    void levels();
};

void PageZoomTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Step>("step");
    // Typed as the flags and not the bare enumerator, because a value streamed into a row must
    // have exactly the column's type.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Shift and the keypad flag do not stand in the way of a zoom key, since many keyboards need
    // Shift to produce a plus. Alt does: with it the same key gives Step::None.
    QTest::newRow("Ctrl+Plus (Shift+=)") << int(Qt::Key_Plus) << (ctrl | Qt::ShiftModifier) << Step::In;
    QTest::newRow("Ctrl+= without Shift") << int(Qt::Key_Equal) << ctrl << Step::In;
    QTest::newRow("keypad plus") << int(Qt::Key_Plus) << (ctrl | Qt::KeypadModifier) << Step::In;
    QTest::newRow("Ctrl+Minus") << int(Qt::Key_Minus) << ctrl << Step::Out;
    QTest::newRow("Ctrl+Shift+Minus") << int(Qt::Key_Underscore) << (ctrl | Qt::ShiftModifier) << Step::Out;
    QTest::newRow("Ctrl+0") << int(Qt::Key_0) << ctrl << Step::Reset;
    QTest::newRow("keypad 0") << int(Qt::Key_0) << (ctrl | Qt::KeypadModifier) << Step::Reset;
    QTest::newRow("plus alone types") << int(Qt::Key_Plus) << Qt::KeyboardModifiers() << Step::None;
    QTest::newRow("Ctrl+Alt is the session's") << int(Qt::Key_Plus) << (ctrl | Qt::AltModifier) << Step::None;
    QTest::newRow("Ctrl+1 is not zoom") << int(Qt::Key_1) << ctrl << Step::None;
}

void PageZoomTest::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Step, step);
    QCOMPARE(pagezoom::stepForKey(key, modifiers), step);
}

void PageZoomTest::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Step>("step");
    QTest::newRow("Ctrl+wheel up") << 120 << Qt::KeyboardModifiers(Qt::ControlModifier) << Step::In;
    // The sign alone decides: -15 is an eighth of the usual 120 notch and still makes one full
    // step.
    QTest::newRow("Ctrl+wheel down") << -15 << Qt::KeyboardModifiers(Qt::ControlModifier) << Step::Out;
    QTest::newRow("plain wheel scrolls") << 120 << Qt::KeyboardModifiers() << Step::None;
    // A sideways turn has no vertical delta, so 0 must not be taken for either direction.
    QTest::newRow("sideways only") << 0 << Qt::KeyboardModifiers(Qt::ControlModifier) << Step::None;
}

void PageZoomTest::wheel()
{
    QFETCH(int, delta);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Step, step);
    QCOMPARE(pagezoom::stepForWheel(delta, modifiers), step);
}

// A step goes to the nearest level beyond the current factor, so a factor between levels first
// lands on a neighbour: 1.3 goes in to 1.5 and out to 1.25.
void PageZoomTest::levels_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<Step>("step");
    QTest::addColumn<double>("next");
    QTest::newRow("in from 100 %") << 1.0 << Step::In << 1.1;
    QTest::newRow("out from 100 %") << 1.0 << Step::Out << 0.9;
    QTest::newRow("in from 175 %") << 1.75 << Step::In << 2.0;
    QTest::newRow("held at 300 %") << 3.0 << Step::In << 3.0;
    QTest::newRow("held at 50 %") << 0.5 << Step::Out << 0.5;
    // Has to count as 1.1 already. A strict comparison would step in from 1.0999999 to 1.1, and
    // the user would see no change.
    QTest::newRow("engine's inexact factor") << 1.0999999 << Step::In << 1.25;
    QTest::newRow("between levels, in") << 1.3 << Step::In << 1.5;
    QTest::newRow("between levels, out") << 1.3 << Step::Out << 1.25;
    QTest::newRow("above the range comes down") << 5.0 << Step::Out << 3.0;
    QTest::newRow("below the range comes up") << 0.25 << Step::In << 0.5;
    QTest::newRow("reset") << 2.5 << Step::Reset << 1.0;
    // Even without a step the result is clamped to the range of 0.5 to 3.0.
    QTest::newRow("none keeps it in range") << 4.0 << Step::None << 3.0;
}

void PageZoomTest::levels()
{
    QFETCH(double, current);
    QFETCH(Step, step);
    QFETCH(double, next);
    // QCOMPARE compares doubles with a small relative tolerance, so rounding in the last digits
    // does not fail a row.
    QCOMPARE(pagezoom::nextFactor(current, step), next);
}

// The functions under test only compute, so no widgets and no display are needed.
QTEST_GUILESS_MAIN(PageZoomTest)
#include "tst_pagezoom.moc"
