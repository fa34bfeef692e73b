/*
 * Pins the runtime's random generator to known outputs for a fresh state, for a negative argument
 * (restart), zero (repeat), a positive argument (step), and rtcRandomize (reseed). Every case
 * shares the RuntimeRandom singleton. init resets it before each test, so no result depends on the
 * order the tests run in. The argument given to rtcRandomNext picks the behaviour. rtcRandomize
 * replaces only part of the state.
 */
#include "RuntimeRandom.h"

#include <QTest>

#include <cmath>

class tst_RuntimeRandom : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test function, so each test starts from the reset state.
    void init() { RuntimeRandom::instance().reset(); }

    void freshProcessSequence();
    void negativeArgumentRestarts_data();
    void negativeArgumentRestarts();
    void negativeArgumentIgnoresEarlierState();
    void zeroRepeatsWithoutStepping_data();
    void zeroRepeatsWithoutStepping();
    void positiveArgumentSteps();
    void randomizeAfterRestart();
    void randomizeKeepsLowByte();
};

void tst_RuntimeRandom::freshProcessSequence()
{
    QCOMPARE(RuntimeRandom::instance().state(), 0x50000u);
    // Known to seven significant digits from the original runtime.
    const double expected[] = {0.7055475, 0.533424,   0.5795186, 0.2895625, 0.301948,
                               0.7747401, 0.01401764, 0.7607236, 0.81449,   0.7090379};
    for (double want : expected) {
        // A relative tolerance of 5e-7 matches the seven significant digits the expected values
        // have.
        const double got = rtcRandomNext();
        QVERIFY2(std::abs(got - want) <= 5e-7 * want,
                 qPrintable(QStringLiteral("%1 != %2").arg(got, 0, 'g', 10).arg(want)));
    }
}

void tst_RuntimeRandom::negativeArgumentRestarts_data()
{
    QTest::addColumn<float>("argument");
    QTest::addColumn<double>("expected");
    // Different negative arguments restart at different points; -1 and -0.5 land exactly 0.5
    // apart.
    QTest::newRow("-1") << -1.0f << 0.2240070104598999;
    QTest::newRow("-2") << -2.0f << 0.7133256793022156;
    QTest::newRow("-0.5") << -0.5f << 0.7240070104598999;
}

void tst_RuntimeRandom::negativeArgumentRestarts()
{
    QFETCH(float, argument);
    QFETCH(double, expected);
    // Exact: the float result widened to double must match bit for bit.
    QCOMPARE(double(rtcRandomNext(argument)), expected);
}

void tst_RuntimeRandom::negativeArgumentIgnoresEarlierState()
{
    rtcRandomNext(-1.0f);
    const float a = rtcRandomNext();
    const float b = rtcRandomNext();

    // Seventeen more steps and a reseed must not change where -1 restarts.
    for (int i = 0; i < 17; ++i)
        rtcRandomNext();
    rtcRandomize(12345.678);
    rtcRandomNext(-1.0f);
    QCOMPARE(rtcRandomNext(), a);
    QCOMPARE(rtcRandomNext(), b);
}

void tst_RuntimeRandom::zeroRepeatsWithoutStepping_data()
{
    QTest::addColumn<float>("zero");
    QTest::newRow("0") << 0.0f;
    // Negative zero must act as zero, not as a negative restart.
    QTest::newRow("-0.0, as a key character of code 0 gives") << -0.0f;
}

void tst_RuntimeRandom::zeroRepeatsWithoutStepping()
{
    QFETCH(float, zero);
    rtcRandomNext();
    const float last = rtcRandomNext();
    const quint32 state = RuntimeRandom::instance().state();
    // Zero returns the previous value again, twice running, and the state does not move.
    QCOMPARE(rtcRandomNext(zero), last);
    QCOMPARE(rtcRandomNext(zero), last);
    QCOMPARE(RuntimeRandom::instance().state(), state);
}

void tst_RuntimeRandom::positiveArgumentSteps()
{
    const float first = rtcRandomNext();
    const float second = rtcRandomNext();
    RuntimeRandom::instance().reset();
    // Any positive argument, 3.5 or 1, steps exactly as a call with no argument does.
    QCOMPARE(rtcRandomNext(3.5f), first);
    QCOMPARE(rtcRandomNext(1.0f), second);
}

void tst_RuntimeRandom::randomizeAfterRestart()
{
    rtcRandomNext(-1.0f);
    rtcRandomize(42);
    // A reseed right after a restart gives this fixed sequence.
    QCOMPARE(double(rtcRandomNext()), 0.907809317111969);
    QCOMPARE(double(rtcRandomNext()), 0.6110868453979492);
    QCOMPARE(double(rtcRandomNext()), 0.16818541288375854);
}

void tst_RuntimeRandom::randomizeKeepsLowByte()
{
    // 42.0 is 0x4045000000000000: high half 0x40450000 mixes to 0x4045, which
    // replaces the middle two bytes.
    RuntimeRandom::instance().setState(0xABCDEF);
    rtcRandomize(42);
    // EF survives in the low byte; AB and CD give way to 0x4045.
    QCOMPARE(RuntimeRandom::instance().state(), 0x4045EFu);
}

QTEST_GUILESS_MAIN(tst_RuntimeRandom)
#include "tst_runtimerandom.moc"
