/*
 * A dialog that edits one meter's alarm settings. The constructor fills the fields from the
 * current settings. The three figures are free text, so an empty field can mean no figure and its
 * placeholder says what that means. On OK, accept calls settings, which parses the text fields,
 * collects the spin boxes and check boxes, and asks alarmLimitsProblemText for a problem. The
 * dialog closes only when there is none; otherwise the problem shows in red under the form and
 * focus moves to a field.
 */
#include "ui/alarm_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// An absent figure gives an empty field, so the placeholder shows instead.
[[nodiscard]] QString figureField(const std::optional<double>& value) {
    return value ? alarmAmperesText(*value) : QString();
}

// An empty field is no figure; anything else must read as a number ('.' or the locale's mark).
struct FieldFigure {
    bool ok = true;
    std::optional<double> value;
};
// Tries the C locale first, then the system locale. "1.5" reads either way; "1,5" reads only under
// a locale whose decimal mark is a comma. An empty or blank field is valid and has no value.
[[nodiscard]] FieldFigure readFigure(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) return {};
    bool ok = false;
    double value = text.toDouble(&ok);
    if (!ok) value = QLocale().toDouble(text, &ok);
    if (!ok) return {false, std::nullopt};
    return {true, value};
}

}  // namespace

AlarmSettingsDialog::AlarmSettingsDialog(const AlarmSettings& current, QWidget* parent,
                                         const QString& meterName)
    : QDialog(parent) {
    setWindowTitle(meterName.isEmpty() ? tr("报警设置") : tr("报警设置 - %1").arg(meterName));
    const AlarmLimits& limits = current.limits;
    highEdit = new QLineEdit(figureField(limits.high), this);
    highEdit->setPlaceholderText(tr("不设上限"));
    lowEdit = new QLineEdit(figureField(limits.low), this);
    lowEdit->setPlaceholderText(tr("不设下限"));
    holdBox = new QDoubleSpinBox(this);
    holdBox->setRange(0, 3600);
    holdBox->setDecimals(1);
    holdBox->setSuffix(QStringLiteral(" s"));
    holdBox->setValue(limits.holdS);
    hysteresisEdit = new QLineEdit(figureField(limits.hysteresis), this);
    hysteresisEdit->setPlaceholderText(tr("留空则为限值的 1%"));
    soundBox = new QCheckBox(tr("报警时响铃(&S)"), this);
    soundBox->setChecked(current.sound);
    silenceBox = new QCheckBox(tr("无读数时报告(&N)"), this);
    silenceBox->setChecked(limits.reportSilence);
    silenceSecondsBox = new QDoubleSpinBox(this);
    // The silence time cannot go below kShortestSilenceS, whatever the stored settings say.
    silenceSecondsBox->setRange(kShortestSilenceS, 3600);
    silenceSecondsBox->setDecimals(1);
    silenceSecondsBox->setSuffix(QStringLiteral(" s"));
    silenceSecondsBox->setValue(limits.silenceS);
    // The seconds box is usable only while silence reporting is on; the connection below keeps the
    // two in step.
    silenceSecondsBox->setEnabled(limits.reportSilence);
    connect(silenceBox, &QCheckBox::toggled, silenceSecondsBox, &QWidget::setEnabled);
    // Wide enough for the longest placeholder plus four wide letters, so the hint is not cut off.
    const int fieldWidth =
        fontMetrics().horizontalAdvance(tr("留空则为限值的 1%") + QStringLiteral("MMMM"));
    for (QWidget* field : std::initializer_list<QWidget*>{highEdit, lowEdit, hysteresisEdit}) {
        field->setMinimumWidth(fieldWidth);
    }
    problemLabel = new QLabel(this);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    problemLabel->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("上限 (A)(&H)："), highEdit);
    form->addRow(tr("下限 (A)(&L)："), lowEdit);
    form->addRow(tr("持续时间(&D)："), holdBox);
    form->addRow(tr("回差 (A)(&Y)："), hysteresisEdit);
    form->addRow(soundBox);
    form->addRow(silenceBox, silenceSecondsBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AlarmSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AlarmSettingsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);
}

void AlarmSettingsDialog::showProblem(const QString& problem, QWidget* field) {
    problemLabel->setText(problem);
    problemLabel->show();
    if (field) field->setFocus();
}

std::optional<AlarmSettings> AlarmSettingsDialog::settings() {
    AlarmSettings answer;
    // Ties each text field to the optional it fills and to the name used in the message, so one
    // loop handles all three. Parsing stops at the first field that is not a number, in the order
    // high, low, hysteresis.
    const struct {
        QLineEdit* edit;
        std::optional<double>* value;
        QString name;
    } figures[] = {
        {highEdit, &answer.limits.high, tr("上限")},
        {lowEdit, &answer.limits.low, tr("下限")},
        {hysteresisEdit, &answer.limits.hysteresis, tr("回差")},
    };
    for (const auto& figure : figures) {
        const FieldFigure read = readFigure(figure.edit);
        if (!read.ok) {
            showProblem(tr("%1“%2”不是数字。").arg(figure.name, figure.edit->text().trimmed()),
                        figure.edit);
            return std::nullopt;
        }
        *figure.value = read.value;
    }
    // These widgets cannot hold text that fails to parse, so they are read only once the figures
    // have passed.
    answer.limits.holdS = holdBox->value();
    answer.limits.reportSilence = silenceBox->isChecked();
    answer.limits.silenceS = silenceSecondsBox->value();
    answer.sound = soundBox->isChecked();
    if (const std::optional<QString> problem = alarmLimitsProblemText(answer.limits)) {
        // Focus goes to the low field only when a low limit is set without a high one; in every
        // other case it goes to the high field.
        const bool lowNamed = answer.limits.low && !answer.limits.high;
        showProblem(*problem, lowNamed ? lowEdit : highEdit);
        return std::nullopt;
    }
    // Clears a problem left from an earlier OK once the settings pass.
    problemLabel->hide();
    return answer;
}

// Overrides accept so that OK, or Enter, with invalid input leaves the dialog open with its
// problem shown. Cancel still closes it at once.
void AlarmSettingsDialog::accept() {
    if (!settings()) return;
    QDialog::accept();
}
