// The analysis view's export: the report as the PDF `clampmeter-cli report --pdf` writes, in the
// window's language, with the title and circuit the user typed.

#include "report_pdf/report_pdf.h"
#include "storage/atomic_file.h"
#include "ui/analysis_view.h"
#include "ui/window_dialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrent>

namespace {

// The SHA-256 of a file's bytes in hex; empty when it cannot be read.
[[nodiscard]] QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

bool AnalysisView::exportReport(WindowDialogs& dialogs, QWidget* window) {
    if (!result_ || exporting_) return false;
    const QString folder = result_->live
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : QFileInfo(result_->path).absolutePath();
    const QString base = result_->live ? QStringLiteral("clampmeter-live")
                                       : QFileInfo(result_->path).completeBaseName();
    const std::optional<WindowDialogs::ReportExportAnswer> answer = dialogs.askReportExport(
        window, QDir(folder).filePath(base + QStringLiteral("-report.pdf")));
    if (!answer) return false;
    exporting_ = std::make_unique<PendingExport>(
        PendingExport{result_, answer->path, answer->title, answer->circuit, &dialogs, window});
    // A month's gigabyte takes seconds to hash: away from the window's thread.
    const QString recording = result_->live ? QString() : result_->path;
    connect(&sha256_, &QFutureWatcherBase::finished, this, &AnalysisView::finishExport,
            Qt::UniqueConnection);
    sha256_.setFuture(QtConcurrent::run(
        [recording] { return recording.isEmpty() ? QString() : sha256Of(recording); }));
    return true;
}

void AnalysisView::finishExport() {
    const std::unique_ptr<PendingExport> pending = std::move(exporting_);
    if (!pending) return;
    // The recording may have been closed meanwhile: its readings are gone with it.
    if (pending->result != result_) {
        pending->dialogs->showError(pending->window, tr("导出报告"),
                                    tr("所分析的记录已关闭，请重新分析后再导出。"));
        Q_EMIT exportFinished(false);
        return;
    }
    const AnalysisResult& result = *pending->result;
    PdfSource source;
    source.fileName = result.live ? tr("实时读数（自启动起）") : result.path;
    source.sha256 = result.live ? QStringLiteral("-") : sha256_.result();
    source.rows = result.rows;
    source.title = pending->title;
    source.circuit = pending->circuit;
    source.language = reportLanguage();
    const FileWriteFailure failure =
        writeFileAtomically(pending->path, reportPdf(result.report, result.readings, source));
    if (failure.failed()) {
        pending->dialogs->showError(pending->window, tr("导出报告"),
                                    tr("无法写入“%1”：%2").arg(pending->path, failure.detail));
        Q_EMIT exportFinished(false);
        return;
    }
    Q_EMIT exportFinished(true);
}
