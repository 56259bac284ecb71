#pragma once

#include "storage/recording_row.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A recording of live readings on disk, appended to one row at a time. Each row leaves in a single
// write() with no buffer of our own, so whatever the program has shown is in the file even if the
// program dies the next moment, and a row is either whole or absent. A background thread syncs
// the file to disk every few seconds on its own descriptor, so a power cut loses at most those
// seconds and the caller's thread never waits for the disk. A failed write (disk full, device
// gone) cuts the file back to its last whole row and ends the recording; so does a file that is
// removed or replaced behind its back. Only a regular file is recorded into (never a device or a
// FIFO), and only by one recording at a time: an advisory lock (flock) is held on it while it is
// open. Rows are appended (O_APPEND); a file emptied behind its back gets its header again before
// the next row; one cut short to a size that ends within a row loses the piece of that row (or,
// when no whole row is left, everything and gets its header again), so the next row starts a line
// of its own. restarts() counts how often a file shrank, lastRestart() says what was done.
class RecordingFile {
  public:
    // SeveralMetersCsv: the CSV columns and the meter's name last (recordings of several meters).
    enum class Format { Csv, JsonLines, SeveralMetersCsv };

    // How long at most rows stay unsynced (5 s, as the README and the reader's --help say).
    static constexpr int kSyncIntervalMs = 5000;

    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // A path that is a symbolic link records into the file the link points to (resolved once, so
    // path() names that file); a link to nothing is refused, and a link planted in the file's place
    // later ends the recording as a replaced file would.
    //
    // Creates (or empties) the file and writes the CSV header. Null, with the reason in error,
    // when the file cannot be created or written, is not a regular file, or another recording
    // holds it; a file it created is then removed again.
    [[nodiscard]] static std::unique_ptr<RecordingFile> create(
        const QString& path, Format format, QString* error, int syncIntervalMs = kSyncIntervalMs);

    // Opens a CSV recording to add rows at its end (the headless reader's --output): a new or
    // empty file gets the header, an existing one must start with it, so readings never land in
    // some other file. Null, with the reason in error, otherwise.
    [[nodiscard]] static std::unique_ptr<RecordingFile> openToAppend(
        const QString& path, QString* error, int syncIntervalMs = kSyncIntervalMs);
    // The same for a CSV format of choice; a recording of one meter and one of several never
    // take each other's rows.
    [[nodiscard]] static std::unique_ptr<RecordingFile> openToAppend(
        const QString& path, Format format, QString* error, int syncIntervalMs = kSyncIntervalMs);
    // Appends one row. False, with the reason in error, when it could not be written whole; the
    // file then ends with the last whole row and takes no more rows.
    bool append(const RecordingRow& row, QString* error);
    // The same with the meter's name, which a recording of several meters writes with the row.
    bool append(const RecordingRow& row, const QString& meter, QString* error);

    // Syncs what was written and closes the file; later appends fail. Called by the destructor.
    void close();

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] qint64 rowCount() const { return rows_; }
    [[nodiscard]] Format format() const { return format_; }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    // True once a write found the file removed or replaced: the rows written are not at path.
    [[nodiscard]] bool wasRemoved() const { return removed_; }
    // How many times the file was found emptied by someone else and started again with its header.
    [[nodiscard]] int restarts() const { return restarts_; }
    // What was found and done the last time the file shrank, to follow its path in a message:
    // "was emptied by another program; its header was written again".
    [[nodiscard]] const QString& lastRestart() const { return lastRestart_; }

  private:
    class Syncer;
    RecordingFile(QString path, Format format, int fd);
    [[nodiscard]] static std::unique_ptr<RecordingFile> start(const QString& path, Format format,
                                                              bool truncate, QString* error,
                                                              int syncIntervalMs);
    bool writeWhole(const QByteArray& bytes, QString* error);
    bool mendShrunkFile(qint64 size, QString* error);
    [[nodiscard]] bool stillOurFile() const;

    QString path_;
    Format format_ = Format::Csv;
    int fd_ = -1;
    qint64 goodSize_ = 0;  // bytes of whole rows (and the header) written so far
    qint64 rows_ = 0;
    bool removed_ = false;
    int restarts_ = 0;
    QString lastRestart_;
    std::unique_ptr<Syncer> syncer_;
};
