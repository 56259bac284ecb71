/*
 * Turns text or raw bytes into a file that is either fully replaced or left alone, with every
 * failure reported as one user-facing sentence. saveListingFile encodes strictly and adds a CR LF,
 * while saveFileBytes writes bytes unchanged. Both refuse an empty path or a folder, then go
 * through writeWhole, which checks for a non-regular file and hands the bytes to
 * writeFileAtomically. FileWriteFailure becomes a sentence through failureReason and saveFailure.
 */
#include "storage/listing_file.h"

#include "storage/atomic_file.h"
#include "storage/regular_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <optional>

namespace {

// The messages speak the window's language; the file's bytes never change with it.
struct ListingFile {
    Q_DECLARE_TR_FUNCTIONS(ListingFile)
};

// Windows uses the system code page and every other platform uses GBK, so a listing saved on
// either side reads back the same there.
[[nodiscard]] QStringEncoder ansiEncoder() {
#ifdef Q_OS_WIN
    return QStringEncoder(QStringEncoder::System);
#else
    return QStringEncoder("GBK");
#endif
}

// nullopt when the code page is missing or cannot hold every character: a file full of '?' is
// not a saved listing.
[[nodiscard]] std::optional<QByteArray> encodeAnsiStrictly(const QString& text) {
    QStringEncoder encoder = ansiEncoder();
    if (!encoder.isValid()) return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    // Any character the code page cannot hold sets hasError, and the whole save is then refused.
    if (encoder.hasError()) return std::nullopt;
    return bytes;
}

// The error kind picks the sentence, and the system's detail follows in brackets unless it is
// empty or only Qt's unknown-error text.
[[nodiscard]] QString failureReason(const FileWriteFailure& failure) {
    QString reason;
    switch (failure.error) {
        case QFileDevice::PermissionsError:
            reason = ListingFile::tr("没有写入权限");
            break;
        case QFileDevice::OpenError:
            reason = ListingFile::tr("无法在该位置创建文件");
            break;
        case QFileDevice::WriteError:
            reason = ListingFile::tr("写入失败");
            break;
        case QFileDevice::ResourceError:
            reason = ListingFile::tr("磁盘空间或系统资源不足");
            break;
        case QFileDevice::RenameError:
            reason = ListingFile::tr("无法用新内容替换该文件");
            break;
        default:
            reason = ListingFile::tr("无法写入该文件");
            break;
    }
    const QString& detail = failure.detail;
    // Qt's own "Unknown error" adds nothing; a device that never failed gives it in the language
    // Qt's messages are in at the moment.
    const bool unknown =
        detail == QFile().errorString() || detail == QLatin1String("Unknown error");
    if (!detail.isEmpty() && !unknown) {
        reason += ListingFile::tr("（%1）").arg(detail);
    }
    return reason;
}

[[nodiscard]] OutputResult saveFailure(const QString& path, const QString& reason,
                                       bool earlierFileExisted) {
    QString message = ListingFile::tr("无法保存文件“%1”：%2。").arg(path, reason);
    // Added only when a file stood at the path before the attempt, since only then is there
    // something left unchanged to mention.
    if (earlierFileExisted) message += ListingFile::tr("原有文件保持不变。");
    return {false, message};
}

[[nodiscard]] OutputResult writeWhole(const QString& path, const QByteArray& bytes,
                                      bool earlierFileExisted) {
    // Its own message names the kind of file, and it passes false so that no "unchanged" sentence
    // is added.
    if (const std::optional<QString> kind = notARegularFile(path)) {
        return saveFailure(path, ListingFile::tr("它不是普通文件，不会被替换（%1）").arg(*kind),
                           false);
    }
    const FileWriteFailure failure = writeFileAtomically(path, bytes);
    if (failure.failed()) return saveFailure(path, failureReason(failure), earlierFileExisted);
    return {true, {}};
}

}  // namespace

// Unlike encodeAnsiStrictly, it neither checks isValid nor hasError, so it always returns whatever
// the encoder produced.
QByteArray encodeAnsi(const QString& text) {
    QStringEncoder encoder = ansiEncoder();
    return encoder.encode(text);
}

OutputResult saveListingFile(const QString& path, const QString& listing) {
    if (path.isEmpty()) return {false, ListingFile::tr("没有文件名，数据没有保存。")};

    const QFileInfo target(path);
    if (target.isDir()) return saveFailure(path, ListingFile::tr("这是一个文件夹"), false);
    // Taken before any write, so the message reflects the file as it was.
    const bool earlierFileExisted = target.exists();
    const std::optional<QByteArray> bytes = encodeAnsiStrictly(listing + QStringLiteral("\r\n"));
    if (!bytes) {
        return saveFailure(path, ListingFile::tr("数据中有系统代码页无法表示的字符"),
                           earlierFileExisted);
    }

    return writeWhole(path, *bytes, earlierFileExisted);
}

OutputResult saveFileBytes(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return {false, QStringLiteral("没有文件名，数据没有保存。")};
    const QFileInfo target(path);
    if (target.isDir()) return saveFailure(path, QStringLiteral("这是一个文件夹"), false);
    // Same checks as saveListingFile with no encoding step, so any bytes are accepted.
    return writeWhole(path, bytes, target.exists());
}
