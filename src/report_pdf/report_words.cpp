/*
 * Builds the report's fixed text in two languages. english() and chinese() each fill a ReportWords
 * with font families, headings, table headers and templates with %-placeholders, which
 * ReportPainter fills in with arg(). reportWords() builds both once, in function-local statics,
 * and returns a reference that stays valid for the life of the program. The placeholders' count
 * and order, and the length of each header list, have to match what the painter supplies and
 * indexes. For example, the painter rewrites studyHeader[2] and cyclesHeader[5] and aligns tables
 * of ten, eight and nine columns.
 */
#include "report_pdf/report_words.h"

namespace {

// The faces of the window's Chinese text first; DejaVu for Latin text where no CJK face is.
const QStringList kChineseFaces = {
    QStringLiteral("AR PL UMing CN"),    QStringLiteral("AR PL UMing TW"),
    QStringLiteral("Noto Sans CJK SC"),  QStringLiteral("Noto Serif CJK SC"),
    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("SimSun"),
    QStringLiteral("DejaVu Sans")};

// English wording. Figures come in through placeholders and are formatted by the painter.
ReportWords english() {
    ReportWords w;
    w.families = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                  QStringLiteral("Arial")};
    // The CJK faces follow the Latin ones, so Chinese meter or circuit names still find glyphs in
    // an English report.
    w.families += kChineseFaces;  // a meter's or a circuit's name may be Chinese
    w.defaultTitle = QStringLiteral("Analysis of a recording");
    w.recording = QStringLiteral("Recording");
    w.circuit = QStringLiteral("Circuit");
    w.file = QStringLiteral("File");
    w.sha256 = QStringLiteral("SHA-256");
    w.rows = QStringLiteral("Rows");
    w.meters = QStringLiteral("Meters");
    // %1 receives the meter names joined by ", ".
    w.metersNote = QStringLiteral(
        "%1 (as the recording names them; it does not say which device each was on)");
    w.span = QStringLiteral("Span");
    w.spanText = QStringLiteral("%1 to %2");
    w.noReadings = QStringLiteral("no readings");
    w.coverageHeading = QStringLiteral("Days and gaps covered");
    // Seven headings, one per cell of each coverage row.
    w.coverageHeader = {QStringLiteral("meter"),        QStringLiteral("first reading"),
                        QStringLiteral("last reading"), QStringLiteral("days"),
                        QStringLiteral("covered"),      QStringLiteral("gaps"),
                        QStringLiteral("time in gaps")};
    w.coverageNote = QStringLiteral(
        "Days: those with a complete interval. A gap is more than 1.02 s (two of the meter's "
        "periods) without a reading; gaps are never filled in.");
    w.trendHeading = QStringLiteral("Trend: the lowest and highest reading");
    w.trendNote = QStringLiteral(
        "Each thin column is a stretch of the recording drawn from its lowest to its highest "
        "reading; a blank is a gap, a red mark at the top an overload (0L).");
    w.demandHeading = QStringLiteral("Demand: %1-minute averages");
    // %1 is the interval in minutes, %2 the minimum coverage already formatted as a percent.
    w.demandNote = QStringLiteral(
        "Averages of the %1-minute intervals on the clock of the recording's stamps (for 15 "
        "minutes :00, :15, :30 and :45). An interval whose readings cover under %2 of it is left "
        "out of the figures. In an interval over range the meter showed an overload (0L): its "
        "average is a lower bound.");
    w.demandChartNote = QStringLiteral(
        "A bar for each interval's average; grey: left out for too little coverage; orange: over "
        "range. The red mark is the peak, the dashed line the rating.");
    // Starts with a space because it is appended directly to the peak figure.
    w.orMore = QStringLiteral(" or more");
    // %1 is the peak in amps, %2 its start time, which is empty when there is no peak.
    w.peakLabel = QStringLiteral("peak %1 A, %2");
    w.ratingLabel = QStringLiteral("rating %1 A");
    // Ten headings to match the ten cells of each demand row; "at" is the column the painter
    // left-aligns.
    w.demandHeader = {QStringLiteral("meter"),      QStringLiteral("peak A"),
                      QStringLiteral("at"),         QStringLiteral("95th percentile A"),
                      QStringLiteral("mean A"),     QStringLiteral("days"),
                      QStringLiteral("intervals"),  QStringLiteral("left out"),
                      QStringLiteral("over range"), QStringLiteral("covered")};
    w.dayPeaksHeading = QStringLiteral("Each day's peak demand, A");
    w.day = QStringLiteral("day");
    w.studyHeading = QStringLiteral("Load study");
    w.studyNote = QStringLiteral(
        "A calculation from the measured peaks and the inputs below, not a certificate of "
        "compliance.");
    w.studyRating = QStringLiteral("Rating");
    w.studyNewLoad = QStringLiteral("New load");
    w.studyNewLoadKva = QStringLiteral("%1 A (%2 kVA at %3 V)");
    w.studyFactor = QStringLiteral("Factor on the measured peak");
    w.studyInterval = QStringLiteral("Demand interval");
    w.minutes = QStringLiteral("%1 min");
    // "x %1" is filled with the factor. Eight columns, with the verdict last.
    w.studyHeader = {QStringLiteral("meter"),        QStringLiteral("peak A"),
                     QStringLiteral("x %1"),         QStringLiteral("+ new load"),
                     QStringLiteral("= required A"), QStringLiteral("margin A"),
                     QStringLiteral("margin"),       QStringLiteral("verdict")};
    w.fits = QStringLiteral("fits");
    w.doesNotFit = QStringLiteral("does not fit");
    w.noCompleteInterval = QStringLiteral("no complete interval");
    // Seven placeholders, in order: meter, peak, factor, new load, required, rating, verdict.
    w.studyVerdict =
        QStringLiteral("On the most loaded, %1: %2 A x %3 + %4 A = %5 A needed of %6 A: %7.");
    w.peakOverRange =
        QStringLiteral("Its peak interval holds an overload: the real peak is higher.");
    w.noVerdict = QStringLiteral("No meter has a complete interval: no verdict.");
    w.oneDay = QStringLiteral("1 day");
    w.manyDays = QStringLiteral("%1 days");
    // %1 receives oneDay or manyDays as text; %2 receives the study's minimum day count.
    w.fewDays = QStringLiteral("Warning: %1 covered; a load study wants %2 days or more.");
    w.manyGaps = QStringLiteral("Warning: gaps take %1 of the recording (over %2).");
    w.energyHeading = QStringLiteral("Energy: an estimate from the current alone");
    // %1 phase voltage, %2 line-to-line voltage, %3 a single power factor or pfRange.
    w.energyAssumed = QStringLiteral(
        "Assumed: %1 V phase to neutral (%2 V line to line), power factor %3; counted over the "
        "time the readings cover only, gaps not filled in.");
    w.pfRange = QStringLiteral("%1 to %2");
    w.total = QStringLiteral("total");
    w.overloadsNotCounted = QStringLiteral(
        "(*) %1: %2 readings over range are not counted: its energy is a lower bound.");
    w.energyDaysHeading = QStringLiteral("Energy per day, kWh");
    w.energyHeader = {QStringLiteral("meter"), QStringLiteral("kWh"), QStringLiteral("kVAh"),
                      QStringLiteral("covered"), QStringLiteral("hours covered")};
    w.phasesHeading = QStringLiteral("Three phases");
    // %1 to %3 are filled in one call with the three phase names, then %4 with the interval count.
    w.phasesOn =
        QStringLiteral("%1 on L1, %2 on L2, %3 on L3; %4 intervals complete on all three.");
    w.imbalance = QStringLiteral(
        "Highest imbalance: %1 at %2 (the largest deviation from the three averages' mean, over "
        "the mean).");
    w.neutral = QStringLiteral(
        "Neutral current, estimated: at most %1 A at %2. An estimate of a 4-wire wye from the "
        "magnitudes alone, assuming the phases 120° apart with equal power factors; harmonics "
        "add to it.");
    w.cyclesHeading = QStringLiteral("Cycles");
    // Four placeholders, filled in order: minimum run, minimum pause, short-run minutes, starts
    // per hour.
    w.cyclesRule = QStringLiteral(
        "A run lasts %1 s or more; a pause under %2 s belongs to the run around it. Short "
        "cycling: runs under %3 min, or more than %4 starts in a clock hour.");
    w.noClusters = QStringLiteral("no two clusters of readings");
    w.shortCycling = QStringLiteral("short cycling");
    w.overRange = QStringLiteral("over range");
    w.thresholdFound = QStringLiteral(
        "%1: on at %2 A, found between the readings' two clusters at %3 A and %4 A.");
    w.thresholdGiven = QStringLiteral("%1: on at %2 A, as given.");
    w.inrush =
        QStringLiteral("Readings come every 0.51 s: an inrush shorter than that is not seen.");
    w.dutyHeading = QStringLiteral("Duty cycle per day (run time over the time covered)");
    // Nine headings. The sixth takes the start window in seconds, and the empty last one heads the
    // short-cycling column.
    w.cyclesHeader = {QStringLiteral("meter"),
                      QStringLiteral("on at A"),
                      QStringLiteral("starts"),
                      QStringLiteral("busiest hour"),
                      QStringLiteral("run time h"),
                      QStringLiteral("highest in first %1 s, A"),
                      QStringLiteral("short runs"),
                      QStringLiteral("busy hours"),
                      QString()};
    // %1 title, %2 file name, %3 version.
    w.footer = QStringLiteral("%1 · %2 · clampmeter %3");
    return w;
}

// Chinese wording. It must keep the same placeholders and header lengths as english(), because the
// painter indexes and fills them the same way.
ReportWords chinese() {
    ReportWords w;
    // Only the CJK list, which ends in a Latin face for Latin text.
    w.families = kChineseFaces;
    w.defaultTitle = QStringLiteral("记录分析报告");
    w.recording = QStringLiteral("记录");
    w.circuit = QStringLiteral("回路");
    w.file = QStringLiteral("文件");
    w.sha256 = QStringLiteral("SHA-256");
    w.rows = QStringLiteral("行数");
    w.meters = QStringLiteral("表计");
    w.metersNote = QStringLiteral("%1（记录中的名称；记录未写明各表接在哪个设备上）");
    w.span = QStringLiteral("时间范围");
    w.spanText = QStringLiteral("%1 至 %2");
    w.noReadings = QStringLiteral("无读数");
    w.coverageHeading = QStringLiteral("覆盖的天数与中断");
    w.coverageHeader = {QStringLiteral("表计"),     QStringLiteral("首个读数"),
                        QStringLiteral("末个读数"), QStringLiteral("天数"),
                        QStringLiteral("覆盖率"),   QStringLiteral("中断次数"),
                        QStringLiteral("中断时长")};
    w.coverageNote = QStringLiteral(
        "天数：有完整区间的日子。中断：超过 1.02 s（表计的两个周期）没有读数；中断从不补值。");
    w.trendHeading = QStringLiteral("趋势：读数的最低与最高值");
    w.trendNote = QStringLiteral(
        "每一细列是记录中的一段，从其中最低读数画到最高读数；空白为中断，顶部红色标记为超量程 "
        "(0L)。");
    w.demandHeading = QStringLiteral("需量：%1 分钟平均值");
    w.demandNote = QStringLiteral(
        "按记录时间戳的时钟对齐的 %1 分钟区间平均值（15 分钟时为 :00、:15、:30、:45）。读数覆盖"
        "不足 %2 的区间不计入各项数字。超量程区间内表计显示过载 (0L)：其平均值只是下限。");
    w.demandChartNote = QStringLiteral(
        "每个区间的平均值一根柱；灰色：覆盖不足而剔除；橙色：超量程。红色标记为峰值，虚线为额定"
        "电流。");
    w.orMore = QStringLiteral(" 或更高");
    w.peakLabel = QStringLiteral("峰值 %1 A，%2");
    w.ratingLabel = QStringLiteral("额定 %1 A");
    w.demandHeader = {QStringLiteral("表计"),   QStringLiteral("峰值 A"),
                      QStringLiteral("时间"),   QStringLiteral("第 95 百分位 A"),
                      QStringLiteral("平均 A"), QStringLiteral("天数"),
                      QStringLiteral("区间数"), QStringLiteral("剔除"),
                      QStringLiteral("超量程"), QStringLiteral("覆盖率")};
    w.dayPeaksHeading = QStringLiteral("每日峰值需量，A");
    w.day = QStringLiteral("日期");
    w.studyHeading = QStringLiteral("负荷校核");
    w.studyNote = QStringLiteral("根据实测峰值与下列输入所做的计算，不是合规证明。");
    w.studyRating = QStringLiteral("额定电流");
    w.studyNewLoad = QStringLiteral("新增负荷");
    w.studyNewLoadKva = QStringLiteral("%1 A（%2 kVA，%3 V）");
    w.studyFactor = QStringLiteral("实测峰值的系数");
    w.studyInterval = QStringLiteral("需量区间");
    w.minutes = QStringLiteral("%1 分钟");
    w.studyHeader = {QStringLiteral("表计"),     QStringLiteral("峰值 A"),
                     QStringLiteral("x %1"),     QStringLiteral("+ 新增负荷"),
                     QStringLiteral("= 所需 A"), QStringLiteral("裕量 A"),
                     QStringLiteral("裕量"),     QStringLiteral("结论")};
    w.fits = QStringLiteral("可容纳");
    w.doesNotFit = QStringLiteral("不可容纳");
    w.noCompleteInterval = QStringLiteral("无完整区间");
    // Same seven placeholders in the same order as the English verdict.
    w.studyVerdict = QStringLiteral("负荷最大的 %1：%2 A x %3 + %4 A = 所需 %5 A，额定 %6 A：%7。");
    w.peakOverRange = QStringLiteral("其峰值区间含过载：实际峰值更高。");
    w.noVerdict = QStringLiteral("没有表计有完整区间：无结论。");
    w.oneDay = QStringLiteral("1 天");
    w.manyDays = QStringLiteral("%1 天");
    w.fewDays = QStringLiteral("警告：只覆盖 %1；负荷校核需要 %2 天或更长。");
    w.manyGaps = QStringLiteral("警告：中断占记录的 %1（超过 %2）。");
    w.energyHeading = QStringLiteral("电能：仅由电流估算");
    w.energyAssumed = QStringLiteral(
        "假设：相电压 %1 V（线电压 %2 V），功率因数 %3；只计读数覆盖的时间，中断不补。");
    w.pfRange = QStringLiteral("%1 至 %2");
    w.total = QStringLiteral("合计");
    w.overloadsNotCounted = QStringLiteral("(*) %1：%2 个超量程读数未计入：其电能只是下限。");
    w.energyDaysHeading = QStringLiteral("每日电能，kWh");
    w.energyHeader = {QStringLiteral("表计"), QStringLiteral("kWh"), QStringLiteral("kVAh"),
                      QStringLiteral("覆盖率"), QStringLiteral("覆盖小时")};
    w.phasesHeading = QStringLiteral("三相");
    // The phase names fill %1 to %3 here too, each after its phase label.
    w.phasesOn = QStringLiteral("L1：%1，L2：%2，L3：%3；三相都完整的区间 %4 个。");
    w.imbalance =
        QStringLiteral("最大不平衡度：%1，于 %2（三相平均值与其均值的最大偏差，除以均值）。");
    w.neutral = QStringLiteral(
        "中性线电流（估算）：最高 %1 A，于 %2。这是仅由幅值对四线星形接法所做的估算，假设三相"
        "相差 120° 且功率因数相同；谐波会使其更大。");
    w.cyclesHeading = QStringLiteral("启停周期");
    w.cyclesRule = QStringLiteral(
        "一次运行至少持续 %1 s；短于 %2 s 的停顿算作其所在的运行。频繁启停：运行短于 %3 分钟，"
        "或一个整点小时内启动超过 %4 次。");
    w.noClusters = QStringLiteral("读数没有分成两簇");
    w.shortCycling = QStringLiteral("频繁启停");
    w.overRange = QStringLiteral("超量程");
    w.thresholdFound = QStringLiteral("%1：开启阈值 %2 A，取自读数两簇 %3 A 与 %4 A 之间。");
    w.thresholdGiven = QStringLiteral("%1：开启阈值 %2 A（给定）。");
    w.inrush = QStringLiteral("读数每 0.51 s 一个：短于此的启动冲击电流看不到。");
    w.dutyHeading = QStringLiteral("每日占空比（运行时间 / 覆盖时间）");
    w.cyclesHeader = {QStringLiteral("表计"),
                      QStringLiteral("开启阈值 A"),
                      QStringLiteral("启动次数"),
                      QStringLiteral("最繁忙小时"),
                      QStringLiteral("运行时间 h"),
                      QStringLiteral("启动后 %1 s 内最高 A"),
                      QStringLiteral("短运行"),
                      QStringLiteral("繁忙小时"),
                      QString()};
    w.footer = QStringLiteral("%1 · %2 · clampmeter %3");
    return w;
}

}  // namespace

// Both sets are built on the first call; the statics' initialisation is thread-safe by the
// language's rules. Any language other than Chinese gets English.
const ReportWords& reportWords(ReportLanguage language) {
    static const ReportWords en = english();
    static const ReportWords zh = chinese();
    return language == ReportLanguage::Chinese ? zh : en;
}
