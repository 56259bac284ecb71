#pragma once
// FIFOs and device nodes for tests of what the program does with paths that are not files. The
// device nodes are the test's own copies (made in its temporary folder), so a program that went
// wrong and replaced one would harm only that copy, never the machine's /dev/full.

#include <QFile>
#include <QString>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

enum class SpecialFile { Fifo, DevNull, DevFull };

// Makes it at path; false when this machine does not let us (a device node needs root).
inline bool makeSpecialFile(SpecialFile kind, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
        case SpecialFile::Fifo:
            return ::mkfifo(name.constData(), 0600) == 0;
        case SpecialFile::DevNull:
            return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case SpecialFile::DevFull:
            return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    }
    return false;
}

// "@fifo", "@null", "@full" in a test table: which special file to make.
inline std::optional<SpecialFile> specialFileNamed(const QString& placeholder) {
    if (placeholder == QLatin1String("@fifo")) return SpecialFile::Fifo;
    if (placeholder == QLatin1String("@null")) return SpecialFile::DevNull;
    if (placeholder == QLatin1String("@full")) return SpecialFile::DevFull;
    return std::nullopt;
}

// A regular file or nothing at all: what a special file must never be turned into.
inline bool isStillSpecial(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode);
}
