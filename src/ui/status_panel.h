#pragma once

#include "ui/controls.h"

// The status frame "信息显示" under the buttons: whether a meter is linked (a caption and a
// blinking lamp), how a read of stored records goes, and the last frame as hexadecimal text.
class StatusPanel : public FrameControl {
    Q_OBJECT
  public:
    explicit StatusPanel(QWidget* parent);

    void showLinked(bool linked);
    // The meter in use by its name and device, as the frame's tip: "ttyUSB0 (/dev/ttyUSB0)";
    // an empty device: none is linked.
    void showMeter(const QString& name, const QString& device);
    // "ttyUSB0 (/dev/ttyUSB0)", or empty for no device.
    [[nodiscard]] static QString meterText(const QString& name, const QString& device);
    [[nodiscard]] bool showsLinked() const;
    // One blink of the lamp at a period end: black while searching, green while linked.
    void blinkLamp();
    void showEcho(const QString& hexText);
    void showReadProgress(int recordsRead);
    void clearReadState();
    // The link went while records came in: what arrived is listed.
    void showReadInterrupted(int recordsRead);
    // The history button with no meter linked: the records held stay.
    void showNoMeterToRead();
    // The listing shows fewer records than were read (a slot missing in the meter's store).
    void showListingShort(int listed, int recordsRead);
    // The read ended and the meter's store held no record.
    void showNoRecords();

    // A recording, running or the last one that ran: its rows and file on the recording line,
    // its full path, how often someone emptied it and what its statistics say in the tip.
    struct RecordingShown {
        bool running = false;
        QString path;
        qint64 rows = 0;
        int restarts = 0;  // times the file was found emptied and started again
        QString details;   // the statistics, for the tip
        qint64 elapsedMs = 0;  // since it started (running only)
    };
    void showRecording(const RecordingShown& recording);
    // The recording's file failed after rows rows: the recording line says it was cut short.
    void showRecordingInterrupted(qint64 rows);
    // The recorded meter went and another one answered after rows rows: the recording ended.
    void showRecordingEndedByMeterChange(qint64 rows);
    // The viewed meter's rolling demand, as WindowDemand words it; empty: none.
    void showDemand(const QString& text);

    // How publishing to MQTT goes, as a lamp on the frame's caption line and a word on a line of
    // its own (seen once the window has grown); detail, the whole state, is their tip.
    enum class Publishing { Off, Connecting, Publishing, Retrying, Refused, Unusable, Waiting };
    void showPublishing(Publishing state, const QString& detail);
    // "REC 1:02:03" for a recording that has run that long: minutes and seconds under an hour.
    [[nodiscard]] static QString recordingMarkText(qint64 elapsedMs);

    LabelControl* linkCaption = nullptr;  // "连接情况:"
    LabelControl* linkLabel = nullptr;    // "已连接" / "未连接"
    OvalShape* linkLamp = nullptr;
    LabelControl* readStateLabel = nullptr;  // "正在读取...." during a read
    LabelControl* readCountLabel = nullptr;  // "已读:N组"
    LabelControl* echoLabel = nullptr;       // the last frame in hexadecimal
    // Whether a recording runs, how many rows it has and its file; its statistics as the tip
    // (showRecording).
    LabelControl* recordingLabel = nullptr;
    LabelControl* demandLabel = nullptr;  // the rolling 15-minute demand (showDemand)
    // On the caption line while a recording runs: "● REC 12:34", the file and rows in its tip.
    LabelControl* recordingMark = nullptr;
    // On the caption line while publishing is on: green publishing, amber (re)trying, red refused.
    OvalShape* publishLamp = nullptr;
    // "MQTT：发布中", under the recording line (seen once the window has grown).
    LabelControl* publishLabel = nullptr;

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The captions, the link state and the read's progress in the current language.
    void retranslate();

    // What the read-state line says, kept so it can be said again in another language.
    enum class ReadState { None, Reading, Interrupted, NoMeter, ListingShort, NoRecords };
    void showReadState(ReadState state, int recordsRead = 0, int listed = 0);

    bool linked_ = false;
    QString meterName_;
    QString meterDevice_;
    void showPublishingState();

    ReadState readState_ = ReadState::None;
    Publishing publishing_ = Publishing::Off;
    QString publishingDetail_;
    int recordsRead_ = 0;
    int listed_ = 0;
};
