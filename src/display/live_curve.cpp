// The curve view: the newest 51 live readings in amperes, newest at the left end.

#include "app/form1.h"
#include "display/curve_chart.h"
#include "display/curve_math.h"

namespace {

// Only Value points keep a number; Gap and Empty become nullopt, which the chart leaves undrawn so
// the line breaks there.
std::vector<std::optional<double>> chartData(const CurveSamples& samples) {
    std::vector<std::optional<double>> data;
    data.reserve(samples.size());
    for (const CurvePoint& p : samples) {
        if (p.kind == CurvePoint::Value) {
            data.emplace_back(p.value);
        } else {
            data.emplace_back(std::nullopt);
        }
    }
    return data;
}

// Blanks every one of the 51 point labels, which the chart counts from 1.
void clearPointLabels(CurveChart* chart) {
    for (int point = 1; point <= 51; ++point) chart->setPointLabel(point, QString());
}

}  // namespace

void Form1::Command2_Click() {
    Command4->setEnabled(false);
    Command5->setEnabled(false);
    Command6->setEnabled(false);
    HideAllPanels();
    state.viewActive = true;
    // The newest 20 samples are zeroed only on the first opening; later openings show the curve as
    // it stands.
    if (!state.curveReady) {
        state.curveReady = true;
        resetNewestToZero(state.curveValues);
    }
    MSChart1->show();
    MSChart1->twips.setHeight(8295);
    MSChart1->twips.setLeft(120);
    MSChart1->twips.setTop(240);
    MSChart1->twips.setWidth(9375);
    MSChart1->setLegendVisible(true);
    MSChart1->setLineChart();
    MSChart1->setData(chartData(state.curveValues));
    clearPointLabels(MSChart1);
    MSChart1->setLegendVisible(false);
    MSChart1->setTitle(curveOpeningTitle());
}

// Called for each live reading once the curve view has been opened.
void Form1::UpdateCurve(double reading) {
    const CurvePoint sample = curveSample(reading, state.statusByte);
    // The new sample goes in at the left end, older ones move right and the oldest drops off.
    pushSample(state.curveValues, sample);
    MSChart1->setLegendVisible(false);
    MSChart1->setTitle(curveTitle(sample));
    MSChart1->setData(chartData(state.curveValues));
    clearPointLabels(MSChart1);
}
