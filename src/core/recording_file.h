#pragma once

#include "core/recording_row.h"

#include <QString>
#include <chrono>
#include <memory>

// A recording on disk: the CSV of recording_row.h appended one whole line per reading, so that a
// crash or a power cut leaves at most the last line missing, never a torn one in the middle.
//
// Each line goes to the file in a single write() with nothing held back in user space; the data
// is forced to the disk (fdatasync) at most once per sync interval, on a thread of its own so the
// caller's event loop never waits for the disk. A failed write or sync is reported by the next
// call that can report it; nothing fails in silence.
class RecordingFile {
  public:
    explicit RecordingFile(std::chrono::milliseconds syncInterval = std::chrono::seconds(10));
    ~RecordingFile();  // syncs and closes
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Opens path for appending, creating it if need be. A new or empty file gets the header; an
    // existing one must start with it (so readings never land in some other file). Returns an
    // empty string, or why the file cannot be recorded to.
    [[nodiscard]] QString open(const QString& path);
    // One row as one line. Returns an empty string, or why the row (or an earlier sync) failed;
    // a row that fails leaves no part of itself in the file.
    [[nodiscard]] QString append(const RecordingRow& row);
    // Syncs and closes; returns why a last sync failed, if it did.
    QString close();

    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] QString path() const { return path_; }

  private:
    struct Syncer;
    [[nodiscard]] QString writeWhole(const QByteArray& bytes);

    std::chrono::milliseconds syncInterval_;
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;  // the file's length after the last whole line
    std::unique_ptr<Syncer> syncer_;
};
