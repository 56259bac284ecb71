/*
 * Edits the MQTT publishing settings, checks them on OK and hands them back as an answer. The
 * constructor fills each field from the current settings, except the password, which is never
 * shown and only hinted at when one is kept. accept() checks the broker URL and topic prefix only
 * while publishing is ticked, then always the voltage and power factor; the first problem found is
 * written under the form, that field takes the focus and the dialog stays open. answer() reads the
 * fields back, trimmed, and decides what becomes of the kept password.
 */
#include "ui/publish_dialog.h"

#include "publish/broker_url.h"
#include "publish/topics.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSysInfo>
#include <QVBoxLayout>
#include <cmath>

// passwordKept_ lets answer() tell an empty password field (keep the stored one) from a cleared
// user (drop it).
PublishDialog::PublishDialog(const PublishSettings& current, bool passwordKept, QWidget* parent)
    : QDialog(parent), passwordKept_(passwordKept) {
    setWindowTitle(tr("发布到 MQTT"));
    enabledBox = new QCheckBox(tr("把读数发布到 MQTT 服务器(&P)"), this);
    enabledBox->setChecked(current.enabled);
    brokerEdit = new QLineEdit(current.brokerUrl, this);
    brokerEdit->setPlaceholderText(QStringLiteral("mqtt://host:1883, mqtts://host:8883"));
    topicEdit = new QLineEdit(current.topicPrefix, this);
    // The reader's default: the host, then the meter's port (or name, with several meters).
    topicEdit->setPlaceholderText(defaultTopicPrefix(QSysInfo::machineHostName()) +
                                  QStringLiteral("/…"));
    userEdit = new QLineEdit(current.username, this);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    if (passwordKept) passwordEdit->setPlaceholderText(tr("已保存；留空则不变"));
    caFileEdit = new QLineEdit(current.caFile, this);
    caFileEdit->setPlaceholderText(tr("mqtts：留空则信任系统的证书"));
    // A voltage of 0 or below is shown as an empty field, the same as answer() reads back: 0 shows
    // blank, 230 shows "230".
    voltageEdit =
        new QLineEdit(current.voltage > 0 ? QString::number(current.voltage) : QString(), this);
    voltageEdit->setPlaceholderText(tr("留空则不发布需量和电能"));
    // The power factor is always shown as a number (the default 1 shows "1"), since accept()
    // refuses an empty one.
    pfEdit = new QLineEdit(QString::number(current.powerFactor), this);
    // Wide enough for a broker's URL with its port, and the hints, without scrolling.
    const int fieldWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("mqtts://broker.example.lan:8883 "));
    for (QLineEdit* field :
         {brokerEdit, topicEdit, userEdit, passwordEdit, caFileEdit, voltageEdit, pfEdit}) {
        field->setMinimumWidth(fieldWidth);
    }
    haDiscoveryBox = new QCheckBox(tr("让 Home Assistant 自动发现仪表(&H)"), this);
    haDiscoveryBox->setChecked(current.haDiscovery);
    problemLabel = new QLabel(this);
    problemLabel->setWordWrap(true);
    problemLabel->hide();

    auto* form = new QFormLayout;
    form->addRow(enabledBox);
    form->addRow(tr("服务器地址(&B)："), brokerEdit);
    form->addRow(tr("主题前缀(&T)："), topicEdit);
    form->addRow(tr("用户名(&U)："), userEdit);
    form->addRow(tr("密码(&W)："), passwordEdit);
    form->addRow(tr("CA 证书文件(&C)："), caFileEdit);
    form->addRow(haDiscoveryBox);
    form->addRow(tr("电压 V(&V)："), voltageEdit);
    form->addRow(tr("功率因数(&F)："), pfEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PublishDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PublishDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);
}

void PublishDialog::accept() {
    if (enabledBox->isChecked()) {
        QString problem;
        // Checks run in field order and stop at the first failure, so later fields are not checked
        // until the earlier ones pass.
        if (!parseBrokerUrl(brokerEdit->text().trimmed(), &problem)) {
            problemLabel->setText(tr("服务器地址有误：%1").arg(problem));
            problemLabel->show();
            brokerEdit->setFocus();
            return;
        }
        // The reader's rule: a prefix it would refuse publishes nothing, or to another topic.
        const QString topic = topicEdit->text().trimmed();
        // An empty prefix is allowed and not checked: the reader's default shown in the
        // placeholder is used instead.
        if (!topic.isEmpty()) {
            problem = topicPrefixProblem(topic);
            if (!problem.isEmpty()) {
                problemLabel->setText(tr("主题前缀有误：%1").arg(problem));
                problemLabel->show();
                topicEdit->setFocus();
                return;
            }
        }
    }
    // The energy's inputs, as the reader's --voltage and --pf take them.
    bool ok = true;
    const QString voltage = voltageEdit->text().trimmed();
    // An empty voltage stands in as 1 only to pass this check; answer() reads the same empty text
    // as 0. "abc" fails on ok, "-5" and "0" fail the comparison, which written negated also
    // rejects NaN; isfinite rejects infinity.
    const double volts = voltage.isEmpty() ? 1 : voltage.toDouble(&ok);
    if (!ok || !(volts > 0) || !std::isfinite(volts)) {
        problemLabel->setText(tr("电压有误：应为大于 0 的伏数，或留空"));
        problemLabel->show();
        voltageEdit->setFocus();
        return;
    }
    const double pf = pfEdit->text().trimmed().toDouble(&ok);
    if (!ok || !(pf > 0 && pf <= 1)) {
        problemLabel->setText(tr("功率因数有误：应大于 0，至多 1"));
        problemLabel->show();
        pfEdit->setFocus();
        return;
    }
    QDialog::accept();
}

// Text fields are trimmed, but the password is taken exactly as typed, spaces included.
WindowDialogs::PublishAnswer PublishDialog::answer() const {
    WindowDialogs::PublishAnswer answer;
    answer.settings.enabled = enabledBox->isChecked();
    answer.settings.brokerUrl = brokerEdit->text().trimmed();
    answer.settings.topicPrefix = topicEdit->text().trimmed();
    answer.settings.username = userEdit->text().trimmed();
    answer.settings.caFile = caFileEdit->text().trimmed();
    answer.settings.haDiscovery = haDiscoveryBox->isChecked();
    answer.settings.voltage = voltageEdit->text().trimmed().toDouble();
    answer.settings.powerFactor = pfEdit->text().trimmed().toDouble();
    // Repeats accept()'s range so the answer holds a usable factor even when read without
    // accept(); "1.5" becomes 1.
    if (!(answer.settings.powerFactor > 0 && answer.settings.powerFactor <= 1))
        answer.settings.powerFactor = 1;
    // Three outcomes: no user with a kept password sets newPassword to an empty array; a user with
    // typed text sets it to that text's UTF-8 bytes; otherwise newPassword is not touched, so an
    // empty field leaves the stored password as it is.
    if (answer.settings.username.isEmpty()) {
        // No user, no password: none is kept any more.
        if (passwordKept_) answer.newPassword = QByteArray();
    } else if (!passwordEdit->text().isEmpty()) {
        answer.newPassword = passwordEdit->text().toUtf8();
    }
    return answer;
}
