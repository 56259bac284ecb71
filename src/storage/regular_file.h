#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

class QFile;

// Files the program reads or writes must be ordinary files on a disk. A FIFO blocks open() until
// some other program opens its far end (the window would freeze, a signal would not end the
// reader), a device such as /dev/zero reads for ever while its size says 0, and a save renamed
// over /dev/full would replace the device node. These helpers look at what a path names without
// blocking, and say in words what it is when it is not a file.

// Reading a whole file of at most maxBytes.
struct RegularFileRead {
    enum class Problem { None, CannotOpen, NotRegular, TooLarge };
    Problem problem = Problem::None;
    QString detail;  // the system's reason, or what the path names ("a FIFO", "a device", ...)
    QByteArray bytes;
    [[nodiscard]] bool ok() const { return problem == Problem::None; }
};

// Whether a path that is a symbolic link is opened (the link followed) or refused as one: a file
// kept where anyone might plant a link (a password) is read only when it is the file itself.
enum class SymbolicLinks { Follow, Refuse };

// Opens the path without blocking, checks that the opened thing is a regular file, and reads it
// whole, refusing one larger than maxBytes before reading it (and one that grows past it while
// being read).
[[nodiscard]] RegularFileRead readRegularFile(const QString& path, qint64 maxBytes,
                                              SymbolicLinks links = SymbolicLinks::Follow);

// The words for an open() that failed with this errno when it was told not to follow a link
// (O_NOFOLLOW): "a symbolic link, not a file" for ELOOP, the system's reason otherwise.
[[nodiscard]] QString noFollowOpenError(int error);

// "a FIFO", "a device", "a directory", "a socket" when the path names an existing thing that is
// not a regular file (symbolic links followed); nothing when it is a regular file or does not
// exist. For writers, before they create, replace or append to the path.
[[nodiscard]] std::optional<QString> notARegularFile(const QString& path);

#ifndef Q_OS_WIN
// What an fstat/stat mode names when it is not a regular file; nothing for a regular file.
[[nodiscard]] std::optional<QString> kindOfNonRegular(unsigned mode);
#endif

// A regular file opened for reading piece by piece (a recording too large to hold twice): the same
// checks as readRegularFile, without reading anything yet.
class RegularFileReader {
  public:
    enum class Problem { None, CannotOpen, NotRegular };
    explicit RegularFileReader(const QString& path);
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    [[nodiscard]] Problem problem() const { return problem_; }
    [[nodiscard]] const QString& detail() const { return detail_; }
    // The size when it was opened.
    [[nodiscard]] qint64 size() const { return size_; }
    // Appends at most maxBytes to into; the bytes added, 0 at the end, -1 on an error (detail()).
    qint64 readSome(QByteArray& into, qint64 maxBytes);

  private:
    Problem problem_ = Problem::None;
    QString detail_;
    qint64 size_ = 0;
#ifdef Q_OS_WIN
    QFile* file_ = nullptr;
#else
    int fd_ = -1;
#endif
};
