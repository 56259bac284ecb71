#pragma once

#include "ui/window_dialogs.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// 发布到 MQTT: on or off, the broker's URL, the topic prefix, the user and password, the CA
// file for mqtts, and a voltage and power factor for each meter's demand and energy. It only asks:
// what is kept and what is started is the window's business. A broker URL or a topic prefix that
// cannot be used is said under the fields and the dialog stays open.
class PublishDialog : public QDialog {
    Q_OBJECT
  public:
    PublishDialog(const PublishSettings& current, bool passwordKept, QWidget* parent = nullptr);

    [[nodiscard]] WindowDialogs::PublishAnswer answer() const;

    QCheckBox* enabledBox = nullptr;
    QLineEdit* brokerEdit = nullptr;
    QLineEdit* topicEdit = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* caFileEdit = nullptr;
    QCheckBox* haDiscoveryBox = nullptr;  // Home Assistant discovery, as the reader's
    QLineEdit* voltageEdit = nullptr;  // empty: no demand or energy published
    QLineEdit* pfEdit = nullptr;
    QLabel* problemLabel = nullptr;

    void accept() override;

  private:
    bool passwordKept_ = false;
};
