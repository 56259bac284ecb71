/*
 * Checks the pure logic behind the meter's readout, curve and trend views through data-driven
 * slots, each run once per row of the matching *_data table. Many rows feed a raw count and a
 * status byte into planReadout, curveSample or decodeReading, then check the digits, labels,
 * amperes and texts derived from them. The curve tests push points into CurveSamples, a fixed list
 * of 51 places with the newest at index 0, then check its value range and titles. The trend tests
 * share one TrendSeries from sampleSeries, which holds a gap, an overload and a reading without a
 * value, and run valueAt, rangeStatistics and cursorFigures over it.
 */
#include <QtTest>
#include <cmath>
#include <limits>

#include "present/curve_math.h"
#include "present/readout_plan.h"
#include "present/segments.h"
#include "present/spoken_readout.h"
#include "present/trend_window.h"
#include "protocol/clamp_meter_model.h"
#include "protocol/echo_text.h"

using DigitCodes = std::array<int, 4>;

namespace {

// Digit codes past 0 to 9, used in the expected digitCodes; segmentMask knows 0 to 12 and refuses
// other codes.
constexpr int B = 10;  // blank
constexpr int M = 11;  // minus
constexpr int L = 12;  // letter L

[[nodiscard]] CurveSamples emptySamples() {
    return CurveSamples{};
}

// A plain reading already in amperes, for filling lists without going through curveSample.
[[nodiscard]] CurvePoint value(double amperes) {
    return {CurvePoint::Value, amperes};
}

}  // namespace

class TestDisplayLogic : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void trendWindowEndsAtTheNewestReading_data();
    void trendWindowEndsAtTheNewestReading();
    void readOutUnderTheMouse_data();
    void readOutUnderTheMouse();
    void statisticsCoverTheRangeShown_data();
    void statisticsCoverTheRangeShown();
    void cursorsMeasureBetweenThem_data();
    void cursorsMeasureBetweenThem();

    void readoutPlan_data();
    void readoutPlan();

    void segmentTable_data();
    void segmentTable();
    void segmentMaskRejectsUnknownCodes_data();
    void segmentMaskRejectsUnknownCodes();
    void unusedBitLightsNothing();

    void curveSampleScale_data();
    void curveSampleScale();
    void curveSampleNeverNegativeZero();

    void openingEmptiesTwentyNewestAndKeepsOlder();
    void pushKeepsEmptyPlacesAndGaps();
    void listHoldsTheFiftyOneNewest();
    void valueRangeEndsOnRoundSteps_data();
    void valueRangeEndsOnRoundSteps();

    void formatSampleShort_data();
    void formatSampleShort();
    void curveTitles_data();
    void curveTitles();
    void openingTitle();

    void spokenReadout_data();
    void spokenReadout();

    void hexText_data();
    void hexText();
    void echoText_data();
    void echoText();
};

// Status bits follow the note in spokenReadout_data: places in the low two bits, 0x08 minus, 0x10
// A, 0x20 mA, 0x40 DC. Digits are the count right-aligned, with leading zeros blanked down to the
// digit before the point, and the point index is 3 minus the places, or -1 with none. For example,
// 1234 with 0x11 has one place, so digits 1 2 3 4 with the point at index 2 read 123.4. Exactly
// 10000 is the overload B 0 L B. Counts above it, negative counts and NaN fill all four digits
// with minus codes.
void TestDisplayLogic::readoutPlan_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<DigitCodes>("digits");
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("unit");  // empty: the unit label is left unchanged
    QTest::addColumn<bool>("minus");
    QTest::addColumn<QString>("acdc");

    // clang-format off
    QTest::newRow("start-up 0 with 0x22 reads 0.00 mA AC") << 0.0 << 0x22 << DigitCodes{B, 0, 0, 0} << 1 << "mA" << false << "AC";
    QTest::newRow("0 without places shows one 0")         << 0.0 << 0x10 << DigitCodes{B, B, B, 0} << -1 << "A" << false << "AC";
    QTest::newRow("5 without places")                     << 5.0 << 0x10 << DigitCodes{B, B, B, 5} << -1 << "A" << false << "AC";
    QTest::newRow("99 without places")                    << 99.0 << 0x10 << DigitCodes{B, B, 9, 9} << -1 << "A" << false << "AC";
    QTest::newRow("1000 without places keeps inner zeros") << 1000.0 << 0x10 << DigitCodes{1, 0, 0, 0} << -1 << "A" << false << "AC";
    QTest::newRow("7 with one place reads 0.7")           << 7.0 << 0x11 << DigitCodes{B, B, 0, 7} << 2 << "A" << false << "AC";
    QTest::newRow("1234 with one place reads 123.4")      << 1234.0 << 0x11 << DigitCodes{1, 2, 3, 4} << 2 << "A" << false << "AC";
    QTest::newRow("100 with two places reads 1.00")       << 100.0 << 0x22 << DigitCodes{B, 1, 0, 0} << 1 << "mA" << false << "AC";
    QTest::newRow("9999 with three places reads 9.999")   << 9999.0 << 0x13 << DigitCodes{9, 9, 9, 9} << 0 << "A" << false << "AC";
    QTest::newRow("5 with three places reads 0.005")      << 5.0 << 0x13 << DigitCodes{0, 0, 0, 5} << 0 << "A" << false << "AC";
    // Overload still updates the labels: 0x6A gives mA, the minus bar and DC while the digits show
    // only 0L.
    QTest::newRow("10000 is overload 0L, labels follow")  << 10000.0 << 0x6A << DigitCodes{B, 0, L, B} << -1 << "mA" << true << "DC";
    QTest::newRow("12345 shows four minus signs")         << 12345.0 << 0x11 << DigitCodes{M, M, M, M} << -1 << "A" << false << "AC";
    QTest::newRow("10001 shows four minus signs")         << 10001.0 << 0x22 << DigitCodes{M, M, M, M} << -1 << "mA" << false << "AC";
    QTest::newRow("65535 shows four minus signs")         << 65535.0 << 0x63 << DigitCodes{M, M, M, M} << -1 << "mA" << false << "DC";
    QTest::newRow("negative count shows minus signs")     << -1.0 << 0x11 << DigitCodes{M, M, M, M} << -1 << "A" << false << "AC";
    QTest::newRow("not a number shows minus signs")       << std::numeric_limits<double>::quiet_NaN() << 0x11 << DigitCodes{M, M, M, M} << -1 << "A" << false << "AC";
    QTest::newRow("0x48: minus bar, DC, unit kept")       << 42.0 << 0x48 << DigitCodes{B, B, 4, 2} << -1 << "" << true << "DC";
    QTest::newRow("unit bits 11 leave the unit")          << 50.0 << 0x32 << DigitCodes{B, 0, 5, 0} << 1 << "" << false << "AC";
    // 0xA6 reads as 0x22 once the 0x04 and 0x80 bits are set aside: two places, mA, AC.
    QTest::newRow("bits 0x04 and 0x80 play no part")      << 50.0 << 0xA6 << DigitCodes{B, 0, 5, 0} << 1 << "mA" << false << "AC";
    // clang-format on
}

// unitText must be present exactly when the row names a unit, and it is compared only then.
void TestDisplayLogic::readoutPlan() {
    QFETCH(double, value);
    QFETCH(int, status);
    QFETCH(DigitCodes, digits);
    QFETCH(int, point);
    QFETCH(QString, unit);
    QFETCH(bool, minus);
    QFETCH(QString, acdc);

    const ReadoutPlan plan = planReadout(value, status);
    QCOMPARE(plan.digitCodes, digits);
    QCOMPARE(plan.litPoint, point);
    QCOMPARE(plan.unitText.has_value(), !unit.isEmpty());
    if (plan.unitText) {
        QCOMPARE(*plan.unitText, unit);
    }
    QCOMPARE(plan.minusVisible, minus);
    QCOMPARE(plan.acdcText, acdc);
}

// Each row pins both the byte segmentMask gives and the bars litSegments reads back from it, so
// the two tables cannot drift apart.
void TestDisplayLogic::segmentTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("segments");  // letters of the lit bars, lcd_a .. lcd_g

    QTest::newRow("0") << 0 << 0x5F << "abcdef";
    QTest::newRow("1") << 1 << 0x0C << "bc";
    QTest::newRow("2") << 2 << 0xCB << "abdeg";
    QTest::newRow("3") << 3 << 0x8F << "abcdg";
    QTest::newRow("4") << 4 << 0x9C << "bcfg";
    QTest::newRow("5") << 5 << 0x97 << "acdfg";
    QTest::newRow("6") << 6 << 0xD7 << "acdefg";
    QTest::newRow("7") << 7 << 0x0D << "abc";
    QTest::newRow("8") << 8 << 0xDF << "abcdefg";
    QTest::newRow("9") << 9 << 0x9F << "abcdfg";
    QTest::newRow("10 blank") << 10 << 0x00 << "";
    QTest::newRow("11 minus") << 11 << 0x80 << "g";
    QTest::newRow("12 letter L") << 12 << 0x52 << "def";
}

// The loop relies on SegA to SegG running 0 to 6, because the segment number indexes both the
// letters abcdefg and the seven lit flags.
void TestDisplayLogic::segmentTable() {
    QFETCH(int, code);
    QFETCH(int, mask);
    QFETCH(QString, segments);

    const std::optional<std::uint8_t> found = segmentMask(code);
    QVERIFY(found.has_value());
    QCOMPARE(int{*found}, mask);

    const std::array<bool, 7> lit = litSegments(*found);
    const QString names = QStringLiteral("abcdefg");
    for (int segment = SegA; segment <= SegG; ++segment) {
        const QChar name = names.at(segment);
        QVERIFY2(lit[static_cast<std::size_t>(segment)] == segments.contains(name),
                 qPrintable(QStringLiteral("segment %1").arg(name)));
    }
}

// A code just past 12, a negative code and a byte-sized code each give an empty optional instead
// of a mask.
void TestDisplayLogic::segmentMaskRejectsUnknownCodes_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("13") << 13;
    QTest::newRow("-1") << -1;
    QTest::newRow("255") << 255;
}

void TestDisplayLogic::segmentMaskRejectsUnknownCodes() {
    QFETCH(int, code);
    QVERIFY(!segmentMask(code).has_value());
}

// A mask holding only the 0x20 bit must light none of the seven bars.
void TestDisplayLogic::unusedBitLightsNothing() {
    const std::array<bool, 7> lit = litSegments(0x20);
    QVERIFY(std::none_of(lit.begin(), lit.end(), [](bool on) { return on; }));
}

void TestDisplayLogic::curveSampleScale_data() {
    QTest::addColumn<double>("reading");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("amperes");

    QTest::newRow("A, no places") << 5.0 << 0x10 << int(CurvePoint::Value) << 5.0;
    QTest::newRow("A, one place: 300 is 30 A") << 300.0 << 0x11 << int(CurvePoint::Value) << 30.0;
    QTest::newRow("A, two places") << 123.0 << 0x12 << int(CurvePoint::Value) << 1.23;
    QTest::newRow("A, three places") << 1234.0 << 0x13 << int(CurvePoint::Value) << 1.234;
    QTest::newRow("mA, no places") << 1500.0 << 0x20 << int(CurvePoint::Value) << 1.5;
    QTest::newRow("mA, one place: 1234 is 0.1234 A")
        << 1234.0 << 0x21 << int(CurvePoint::Value) << 0.1234;
    QTest::newRow("mA, two places") << 17.0 << 0x22 << int(CurvePoint::Value) << 0.00017;
    QTest::newRow("mA, three places") << 1234.0 << 0x23 << int(CurvePoint::Value) << 0.001234;
    QTest::newRow("minus flag plots negative") << 300.0 << 0x19 << int(CurvePoint::Value) << -30.0;
    QTest::newRow("minus flag on mA") << 1234.0 << 0x29 << int(CurvePoint::Value) << -0.1234;
    QTest::newRow("AC/DC bit plays no part") << 300.0 << 0x51 << int(CurvePoint::Value) << 30.0;
    QTest::newRow("no unit bits plot 0") << 500.0 << 0x01 << int(CurvePoint::Value) << 0.0;
    QTest::newRow("unit bits 11 plot 0") << 500.0 << 0x32 << int(CurvePoint::Value) << 0.0;
    QTest::newRow("above overload: the digits cannot hold it, a gap")
        << 12345.0 << 0x10 << int(CurvePoint::Unreadable) << 0.0;
    // 0x1A is A with two places and minus, which is how 65535 would come to -655.35 A; the count
    // is Unreadable instead.
    QTest::newRow("65535 with minus is no reading at -655.35 A")
        << 65535.0 << 0x1A << int(CurvePoint::Unreadable) << 0.0;
    QTest::newRow("overload in A is a gap") << 10000.0 << 0x11 << int(CurvePoint::Gap) << 0.0;
    QTest::newRow("overload in mA with minus is a gap")
        << 10000.0 << 0x2A << int(CurvePoint::Gap) << 0.0;
    QTest::newRow("overload without unit is a gap")
        << 10000.0 << 0x00 << int(CurvePoint::Gap) << 0.0;
}

// The amount is compared only for Value points; Gap and Unreadable rows pin only the kind.
void TestDisplayLogic::curveSampleScale() {
    QFETCH(double, reading);
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(double, amperes);

    const CurvePoint sample = curveSample(reading, status);
    QCOMPARE(int(sample.kind), kind);
    if (kind == CurvePoint::Value) {
        QCOMPARE(sample.value, amperes);
    }
}

void TestDisplayLogic::curveSampleNeverNegativeZero() {
    // A zero reading with the minus flag must not title itself "-0".
    QVERIFY(!std::signbit(curveSample(0, 0x18).value));
    // With no unit bits the value is 0, and the minus flag must not turn that into -0 either.
    QVERIFY(!std::signbit(curveSample(500, 0x08).value));
}

// emptyNewest empties the 20 places from index 0 and leaves indices 20 to 50 untouched, values and
// gaps alike.
void TestDisplayLogic::openingEmptiesTwentyNewestAndKeepsOlder() {
    CurveSamples samples = emptySamples();
    emptyNewest(samples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        QCOMPARE(samples[i].kind, CurvePoint::Empty);
    }

    // Reopening after samples were taken: the older 31, gaps among them, stay as they were.
    for (int i = 1; i <= 51; ++i) {
        // With the newest at index 0, after 51 pushes the k-th pushed point sits at index 51 - k,
        // so the gap pushed 30th lands among the older 31.
        pushSample(samples, i == 30 ? CurvePoint{CurvePoint::Gap, 0} : value(i));
    }
    const CurveSamples before = samples;
    emptyNewest(samples);
    for (std::size_t i = 0; i < 20; ++i) {
        QCOMPARE(samples[i].kind, CurvePoint::Empty);
    }
    for (std::size_t i = 20; i < samples.size(); ++i) {
        QCOMPARE(samples[i].kind, before[i].kind);
        QCOMPARE(samples[i].value, before[i].value);
    }
    QCOMPARE(samples[21].kind, CurvePoint::Gap);  // pushed 30th of 51, so now at index 21
}

// pushSample moves each point one index toward the end, puts the new one at index 0 and drops
// whatever held index 50.
void TestDisplayLogic::pushKeepsEmptyPlacesAndGaps() {
    CurveSamples samples = emptySamples();
    emptyNewest(samples);

    // A place never read is no reading of 0 A: it stays empty as it moves along.
    pushSample(samples, curveSample(300, 0x11));
    QCOMPARE(samples[0].kind, CurvePoint::Value);
    QCOMPARE(samples[0].value, 30.0);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        QCOMPARE(samples[i].kind, CurvePoint::Empty);
    }

    // A count of exactly 10000 in A is an overload, so curveSample gives a Gap that now leads the
    // list, with 30 A one index behind it.
    pushSample(samples, curveSample(10000, 0x11));
    QCOMPARE(samples[0].kind, CurvePoint::Gap);
    QCOMPARE(samples[1].value, 30.0);

    // The gap keeps being a gap all the way to the last index, then drops off.
    for (std::size_t moves = 1; moves <= 50; ++moves) {
        pushSample(samples, value(1));
        QCOMPARE(samples[moves].kind, CurvePoint::Gap);
    }
    // This is the 51st push after the gap, so the gap moves from index 50 off the list.
    pushSample(samples, value(1));
    QVERIFY(std::none_of(samples.begin(), samples.end(),
                         [](const CurvePoint& point) { return point.kind == CurvePoint::Gap; }));
}

// Pushing 1 to 51 leaves index i holding 51 - i, newest first.
void TestDisplayLogic::listHoldsTheFiftyOneNewest() {
    CurveSamples samples = emptySamples();
    for (int i = 1; i <= 51; ++i) {
        pushSample(samples, value(i));
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        QCOMPARE(samples[i].value, 51.0 - static_cast<double>(i));
    }

    pushSample(samples, value(52));
    QCOMPARE(samples[0].value, 52.0);
    QCOMPARE(samples[50].value, 2.0);  // the first sample taken has left the list
}

// The value axis: the samples' values (nan: a gap), the rest of the 51 never filled.
void TestDisplayLogic::valueRangeEndsOnRoundSteps_data() {
    // An empty list, all zeros and only gaps fall back to 0 to 1 by 0.2. Otherwise the ends land
    // on multiples of a round step: values up to 4.69 give 0 to 5 by 1, and 0.0123 to 0.0456 give
    // 0.01 to 0.05 by 0.01. A single repeated value gets a band around it, so 30 gives 26 to 34 by
    // 2.
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("step");
    const double gap = std::nan("");
    QTest::newRow("nothing yet") << QList<double>{} << 0.0 << 1.0 << 0.2;
    QTest::newRow("all zero") << QList<double>{0, 0, 0} << 0.0 << 1.0 << 0.2;
    QTest::newRow("only gaps") << QList<double>{gap, gap} << 0.0 << 1.0 << 0.2;
    QTest::newRow("sine up to 4.69 A") << QList<double>{4.69, 1.7, 0} << 0.0 << 5.0 << 1.0;
    QTest::newRow("a gap is no value") << QList<double>{2, gap, 2.5} << 2.0 << 2.5 << 0.1;
    QTest::newRow("one value repeated: a band around it")
        << QList<double>{30, 30} << 26.0 << 34.0 << 2.0;
    QTest::newRow("negative") << QList<double>{-30, 0} << -30.0 << 0.0 << 10.0;
    QTest::newRow("milliamperes") << QList<double>{0.0123, 0.0456} << 0.01 << 0.05 << 0.01;
}

// Rows fill places from index 0, with NaN becoming a Gap, and the other places keep their default
// state. The lower end is compared after adding 1 because qFuzzyCompare scales its tolerance by
// the operands, so it cannot match a result near but not exactly 0.
void TestDisplayLogic::valueRangeEndsOnRoundSteps() {
    QFETCH(QList<double>, values);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, step);
    CurveSamples samples;
    for (int i = 0; i < values.size(); ++i) {
        samples[std::size_t(i)] = std::isnan(values[i]) ? CurvePoint{CurvePoint::Gap, 0}
                                                        : CurvePoint{CurvePoint::Value, values[i]};
    }
    const CurveValueRange range = curveValueRange(samples);
    QVERIFY2(
        qFuzzyCompare(range.lower + 1, lower + 1) && qFuzzyCompare(range.upper, upper) &&
            qFuzzyCompare(range.step, step),
        qPrintable(
            QStringLiteral("%1 to %2 by %3").arg(range.lower).arg(range.upper).arg(range.step)));
}

// formatSampleShort writes fixed notation with no exponent, at most 15 significant digits and no
// trailing zeros, and prints -0 as 0. 0.1 + 0.2, stored as 0.30000000000000004, rounds to 0.3 at
// 15 digits, while 1/3 keeps fifteen 3s.
void TestDisplayLogic::formatSampleShort_data() {
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("whole") << 30.0 << "30";
    QTest::newRow("largest count") << 65535.0 << "65535";
    QTest::newRow("two places") << 1.23 << "1.23";
    QTest::newRow("below one") << 0.1234 << "0.1234";
    QTest::newRow("negative") << -0.5 << "-0.5";
    QTest::newRow("smallest sample, no exponent") << 0.00001 << "0.00001";
    QTest::newRow("micro-ampere") << 0.000001 << "0.000001";
    QTest::newRow("rounding noise hidden") << 0.1 + 0.2 << "0.3";
    QTest::newRow("fifteen significant digits") << 1.0 / 3.0 << "0.333333333333333";
    QTest::newRow("large with fraction") << 1234.5 << "1234.5";
}

void TestDisplayLogic::formatSampleShort() {
    QFETCH(double, number);
    QFETCH(QString, text);
    QCOMPARE(::formatSampleShort(number), text);
}

// The title shows curveSample's amperes in short form ahead of fixed axis text. For example, 1
// with 0x22 is 0.01 mA, so 0.00001 A. A Gap shows OL, an Unreadable point shows ----, and a point
// without unit bits shows 0.
void TestDisplayLogic::curveTitles_data() {
    QTest::addColumn<double>("reading");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");

    QTest::newRow("1.23 A") << 123.0 << 0x12 << "I = 1.23A            Y:(单位)A        X:0.5S";
    QTest::newRow("30 A") << 300.0 << 0x11 << "I = 30A            Y:(单位)A        X:0.5S";
    QTest::newRow("0.1234 A") << 1234.0 << 0x21 << "I = 0.1234A            Y:(单位)A        X:0.5S";
    QTest::newRow("0.00001 A") << 1.0 << 0x22 << "I = 0.00001A            Y:(单位)A        X:0.5S";
    QTest::newRow("overload") << 10000.0 << 0x11 << "I = OLA            Y:(单位)A        X:0.5S";
    QTest::newRow("beyond the digits")
        << 12345.0 << 0x11 << "I = ----A            Y:(单位)A        X:0.5S";
    QTest::newRow("negative") << 300.0 << 0x19 << "I = -30A            Y:(单位)A        X:0.5S";
    QTest::newRow("no unit") << 300.0 << 0x31 << "I = 0A            Y:(单位)A        X:0.5S";
}

void TestDisplayLogic::curveTitles() {
    QFETCH(double, reading);
    QFETCH(int, status);
    QFETCH(QString, title);
    QCOMPARE(curveTitle(curveSample(reading, status)), title);
}

// Before any reading the title is fixed text in mA, unlike the curveTitle rows, which are all in
// A.
void TestDisplayLogic::openingTitle() {
    QCOMPARE(curveOpeningTitle(), QStringLiteral("I = 0.00mA            Y:mA        X:0.5S"));
}

// hexText reads decimal text and writes uppercase hex without padding, so 13 becomes D. Text that
// is not a number, a negative number or an empty string gives an empty result.
void TestDisplayLogic::hexText_data() {
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("hex");

    QTest::newRow("0") << "0"
                       << "0";
    QTest::newRow("13") << "13"
                        << "D";
    QTest::newRow("16") << "16"
                        << "10";
    QTest::newRow("240") << "240"
                         << "F0";
    QTest::newRow("255") << "255"
                         << "FF";
    QTest::newRow("not a number") << "AA"
                                  << "";
    QTest::newRow("negative") << "-1"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDisplayLogic::hexText() {
    QFETCH(QString, decimal);
    QFETCH(QString, hex);
    QCOMPARE(::hexText(decimal), hex);
}

// Each byte becomes two uppercase hex digits and a space, so 13 is 0D. Only the first length
// entries are written: the 0x55 past the frame in the 401-entry buffer never shows, a length of 0
// or below gives nothing, and a length past the data stops at its end.
void TestDisplayLogic::echoText_data() {
    QTest::addColumn<std::vector<int>>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("echo");

    const std::vector<int> live{0xAA, 0xF3, 0x05, 0x01, 0x2C, 0x11, 0x00, 0x00, 0x00, 0x0D};
    std::vector<int> received(401, 0);
    std::copy(live.begin(), live.end(), received.begin());
    received[10] = 0x55;  // left over past the frame's end

    QTest::newRow("10-byte live frame") << live << 10 << "AA F3 05 01 2C 11 00 00 00 0D ";
    QTest::newRow("frame in the 401-element buffer")
        << received << 10 << "AA F3 05 01 2C 11 00 00 00 0D ";
    QTest::newRow("two digits for small bytes")
        << std::vector<int>{0, 13, 16, 240} << 4 << "00 0D 10 F0 ";
    QTest::newRow("nothing asked") << live << 0 << "";
    QTest::newRow("negative length") << live << -3 << "";
    QTest::newRow("length past the data") << std::vector<int>{0xAA, 0xF2} << 9 << "AA F2 ";
}

void TestDisplayLogic::echoText() {
    QFETCH(std::vector<int>, bytes);
    QFETCH(int, length);
    QFETCH(QString, echo);
    QCOMPARE(::echoText(bytes, length), echo);
}

// The model decodes places, sign and unit before the text is spoken. For example, 452 with 0x12 is
// two places in A, giving 4.52 A AC, and 30 with 0x6A is minus, mA and DC with two places, giving
// -0.30 mA DC. A fractional count keeps only its whole digits, so 452.9 still reads 4.52. Without
// a named unit the shown label is spoken, or nothing when it is empty. 10000 speaks the overload
// text; larger, negative or NaN counts speak the out-of-range text.
void TestDisplayLogic::spokenReadout_data() {
    QTest::addColumn<double>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("unitShown");  // the unit label as the display shows it
    QTest::addColumn<QString>("spoken");     // source language: no translator is installed
    // Status bits: 0-1 decimal places, 3 minus, 4-5 unit (1 = A, 2 = mA), 6 DC.
    QTest::newRow("two places, A, AC") << 452.0 << 0x12 << "A"
                                       << "4.52 A AC";
    QTest::newRow("minus, mA, DC, leading zero kept") << 30.0 << 0x6A << "mA"
                                                      << "-0.30 mA DC";
    QTest::newRow("one place") << 1234.0 << 0x11 << "A"
                               << "123.4 A AC";
    QTest::newRow("three places") << 5.0 << 0x23 << "mA"
                                  << "0.005 mA AC";
    QTest::newRow("no places, leading blanks left out") << 7.0 << 0x50 << "A"
                                                        << "7 A DC";
    QTest::newRow("start-up zero") << 0.0 << 0x22 << "mA"
                                   << "0.00 mA AC";
    QTest::newRow("fraction of a count shows its whole digits") << 452.9 << 0x12 << "A"
                                                                << "4.52 A AC";
    QTest::newRow("no unit named: the label keeps its unit") << 45.0 << 0x02 << "mA"
                                                             << "0.45 mA AC";
    QTest::newRow("no unit named, none shown yet") << 45.0 << 0x32 << ""
                                                   << "0.45 AC";
    QTest::newRow("overload") << 10000.0 << 0x11 << "A"
                              << "过载";
    QTest::newRow("overload with the minus bit") << 10000.0 << 0x59 << "A"
                                                 << "过载";
    QTest::newRow("count above the overload") << 10001.0 << 0x11 << "A"
                                              << "超出量程";
    QTest::newRow("largest wire count") << 65535.0 << 0x22 << "mA"
                                        << "超出量程";
    QTest::newRow("negative count") << -1.0 << 0x11 << "A"
                                    << "超出量程";
    QTest::newRow("not a number") << std::nan("") << 0x11 << "A"
                                  << "超出量程";
}

// decodeReading turns the raw count and status into a reading, which spokenReadout joins with the
// unit label the display shows.
void TestDisplayLogic::spokenReadout() {
    QFETCH(double, count);
    QFETCH(int, status);
    QFETCH(QString, unitShown);
    QFETCH(QString, spoken);
    QCOMPARE(::spokenReadout(clampMeterModel().decodeReading(count, status), unitShown), spoken);
}

// --- the trend's time window, read-out, statistics and cursors --------------------------------

namespace {

// 1 A at 100.0 s, 2 A at 100.5 s, an overload at 101.0 s, a reading without a value at 101.5 s,
// then nothing until 5 A at 110.0 s and 4 A at 110.5 s.
[[nodiscard]] TrendSeries sampleSeries() {
    TrendSeries series;
    series.append(100.0, 1.0);
    series.append(100.5, 2.0);
    // The third argument marks this NaN as an overload; the next NaN, without it, is a reading
    // that carried no value.
    series.append(101.0, std::numeric_limits<double>::quiet_NaN(), true);
    series.append(101.5, std::numeric_limits<double>::quiet_NaN());
    series.append(110.0, 5.0);
    series.append(110.5, 4.0);
    return series;
}

}  // namespace

// windowRange ends each fixed span at the newest reading and reaches back its full length whatever
// the first reading is, so one minute from 1000 s gives 940 to 1000. All runs from the first
// reading to the newest, and when the two coincide it widens by 0.5 s each way, giving 999.5 to
// 1000.5.
void TestDisplayLogic::trendWindowEndsAtTheNewestReading_data() {
    QTest::addColumn<TrendSpan>("span");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("newest");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("1 min") << TrendSpan::OneMinute << 0.0 << 1000.0 << 940.0 << 1000.0;
    QTest::newRow("10 min") << TrendSpan::TenMinutes << 0.0 << 1000.0 << 400.0 << 1000.0;
    QTest::newRow("1 h") << TrendSpan::OneHour << 0.0 << 7200.0 << 3600.0 << 7200.0;
    QTest::newRow("8 h") << TrendSpan::EightHours << 0.0 << 28800.0 << 0.0 << 28800.0;
    // Fewer readings than the window: the whole span, the line growing from the right.
    QTest::newRow("24 h of 10 s") << TrendSpan::OneDay << 990.0 << 1000.0 << -85400.0 << 1000.0;
    QTest::newRow("all") << TrendSpan::All << 10.0 << 1000.0 << 10.0 << 1000.0;
    QTest::newRow("all of one reading") << TrendSpan::All << 1000.0 << 1000.0 << 999.5 << 1000.5;
}

void TestDisplayLogic::trendWindowEndsAtTheNewestReading() {
    QFETCH(TrendSpan, span);
    QFETCH(double, first);
    QFETCH(double, newest);
    QFETCH(double, from);
    QFETCH(double, to);
    const TimeRange range = windowRange(span, first, newest);
    QCOMPARE(range.from, from);
    QCOMPARE(range.to, to);
}

void TestDisplayLogic::readOutUnderTheMouse_data() {
    QTest::addColumn<double>("at");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("amperes");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("before the first reading") << 99.9 << false << 0.0 << 0.0;
    QTest::newRow("on a reading") << 100.5 << true << 100.5 << 2.0;
    QTest::newRow("between two readings: the earlier") << 100.2 << true << 100.0 << 1.0;
    QTest::newRow("an overload") << 101.2 << true << 101.0 << inf;
    QTest::newRow("a reading without a value") << 101.7 << false << 0.0 << 0.0;
    QTest::newRow("after a value, before an overload") << 100.8 << true << 100.5 << 2.0;
    QTest::newRow("in a gap") << 105.0 << false << 0.0 << 0.0;
    QTest::newRow("after the gap") << 110.2 << true << 110.0 << 5.0;
    QTest::newRow("just after the newest") << 110.9 << true << 110.5 << 4.0;
    QTest::newRow("long after the newest") << 120.0 << false << 0.0 << 0.0;
}

void TestDisplayLogic::readOutUnderTheMouse() {
    QFETCH(double, at);
    QFETCH(bool, shown);
    QFETCH(double, time);
    QFETCH(double, amperes);
    const std::optional<ValueAt> value = valueAt(sampleSeries(), at);
    QCOMPARE(value.has_value(), shown);
    if (!value) return;
    QCOMPARE(value->timeS, time);
    QCOMPARE(value->amperes, amperes);
}

// readings counts readings with a value inside the range, ends included; unmeasured counts the
// overload and the reading without a value. Minimum, maximum and mean come from the values alone
// and are empty when there are none. Over everything, the values 1, 2, 5 and 4 give 1, 5 and a
// mean of 3. The range 100.0 to 100.5 holds both ends, giving 2 readings with a mean of 1.5.
void TestDisplayLogic::statisticsCoverTheRangeShown_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<qint64>("readings");
    QTest::addColumn<qint64>("unmeasured");
    QTest::addColumn<double>("minimum");  // NaN: none
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("mean");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("everything") << 0.0 << 200.0 << qint64(4) << qint64(2) << 1.0 << 5.0 << 3.0;
    QTest::newRow("the first two") << 100.0 << 100.5 << qint64(2) << qint64(0) << 1.0 << 2.0 << 1.5;
    QTest::newRow("the overload and the empty reading")
        << 100.8 << 109.0 << qint64(0) << qint64(2) << none << none << none;
    QTest::newRow("the gap alone")
        << 102.0 << 109.0 << qint64(0) << qint64(0) << none << none << none;
}

void TestDisplayLogic::statisticsCoverTheRangeShown() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(qint64, readings);
    QFETCH(qint64, unmeasured);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, mean);
    const RangeStatistics statistics = rangeStatistics(sampleSeries(), {from, to});
    QVERIFY(statistics.range == (TimeRange{from, to}));  // it says which range it covers
    QCOMPARE(statistics.readings, readings);
    QCOMPARE(statistics.unmeasured, unmeasured);
    // The table's NaN maps onto an empty optional, since NaN never compares equal; any other value
    // must match exactly.
    const auto same = [](std::optional<double> got, double want) {
        return std::isnan(want) ? !got.has_value() : got == std::optional<double>(want);
    };
    QVERIFY(same(statistics.minimum, minimum));
    QVERIFY(same(statistics.maximum, maximum));
    QVERIFY(same(statistics.mean, mean));
}

// deltaS is the second cursor's time minus the first's, and deltaAmperes is the difference of the
// values valueAt reads there. At 100.2 it reads 1 A and at 110.2 it reads 5 A, giving 4 A over
// 10.0 s; swapping the cursors flips both signs. The mean covers readings between the cursors, 2 A
// and 5 A making 3.5, and does not change when they swap. A cursor in the gap or on the overload
// has no value, so ΔI shows a dash.
void TestDisplayLogic::cursorsMeasureBetweenThem_data() {
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<double>("deltaS");
    QTest::addColumn<double>("deltaAmperes");  // NaN: none
    QTest::addColumn<double>("mean");
    QTest::addColumn<QString>("text");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("across the gap")
        << 100.2 << 110.2 << 10.0 << 4.0 << 3.5 << "Δt 10.0 s  ΔI 4 A  平均 3.5 A";
    QTest::newRow("the other way round")
        << 110.2 << 100.2 << -10.0 << -4.0 << 3.5 << "Δt 10.0 s  ΔI -4 A  平均 3.5 A";
    QTest::newRow("one cursor in the gap")
        << 100.0 << 105.0 << 5.0 << none << 1.5 << "Δt 5.0 s  ΔI —  平均 1.5 A";
    QTest::newRow("one cursor on the overload")
        << 100.0 << 101.0 << 1.0 << none << 1.5 << "Δt 1.0 s  ΔI —  平均 1.5 A";
}

// Every row expects a mean between the cursors. The text gives Δt with one decimal, 10.0 s, while
// ΔI and the mean drop needless zeros, 4 A and 3.5 A.
void TestDisplayLogic::cursorsMeasureBetweenThem() {
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(double, deltaS);
    QFETCH(double, deltaAmperes);
    QFETCH(double, mean);
    QFETCH(QString, text);
    const CursorFigures figures = cursorFigures(sampleSeries(), first, second);
    QCOMPARE(figures.deltaS, deltaS);
    if (std::isnan(deltaAmperes)) {
        QVERIFY(!figures.deltaAmperes);
    } else {
        QVERIFY(figures.deltaAmperes);
        QCOMPARE(*figures.deltaAmperes, deltaAmperes);
    }
    QVERIFY(figures.between.mean);
    QCOMPARE(*figures.between.mean, mean);
    QCOMPARE(cursorFiguresText(figures), text);
}

// QTEST_APPLESS_MAIN creates no application object, so everything here runs without a Qt event
// loop or window system.
QTEST_APPLESS_MAIN(TestDisplayLogic)
#include "test_display_logic.moc"
