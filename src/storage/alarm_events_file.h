#pragma once

#include "storage/alarm_events.h"

#include <QString>
#include <memory>

// The alarm events beside a recording (NAME.events.csv next to NAME.csv, the reader's or the
// window's), kept the way the recording is: only a regular file (never a device or a FIFO, refused
// without blocking), appended to (O_APPEND), its header written once when the file is new or
// empty, each row leaving in a single write() so a row is whole or absent. An existing file that
// does not start with the header is some other file and is refused. A new file has the elapsed_s
// column (alarmEventsFileHeader); one begun without it goes on without it.
class AlarmEventsFile {
  public:
    ~AlarmEventsFile();
    AlarmEventsFile(const AlarmEventsFile&) = delete;
    AlarmEventsFile& operator=(const AlarmEventsFile&) = delete;

    // Null, with the reason in error, when the file cannot be used.
    [[nodiscard]] static std::unique_ptr<AlarmEventsFile> openToAppend(const QString& path,
                                                                       QString* error);
    // False, with the reason in error, when the row could not be written whole; the file is then
    // cut back to its last whole row.
    bool append(const AlarmEventRow& row, QString* error);
    // The steady milliseconds at which the recording's elapsed_s is 0: each event's elapsed_s is
    // its time on that clock from there (0 until set).
    void setRecordingOriginMs(qint64 originMs) { originMs_ = originMs; }

    [[nodiscard]] const QString& path() const { return path_; }

  private:
    AlarmEventsFile(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool writeWhole(const QByteArray& bytes, QString* error);

    QString path_;
    int fd_ = -1;
    bool withElapsed_ = true;
    qint64 originMs_ = 0;
};
