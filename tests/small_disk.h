#pragma once
// A tmpfs of a few KiB mounted for one test, to meet a full disk for real. Mounting needs root
// (or the right to mount); where it is not allowed the test says so and skips.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

class SmallDisk {
  public:
    SmallDisk(const QString& path, int kib) : path_(path) {
        QDir().mkpath(path_);
        mounted_ = QProcess::execute(
                       QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=%1k").arg(kib), QStringLiteral("tmpfs"), path_}) == 0;
    }
    ~SmallDisk() {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {path_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    // Fills the disk but for about `leaveBytes`.
    bool fillLeaving(qint64 leaveBytes) const {
        QFile filler(path_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        // Free what was asked for again (tmpfs counts whole pages).
        return filler.resize(std::max<qint64>(0, filler.size() - leaveBytes));
    }

  private:
    QString path_;
    bool mounted_ = false;
};
