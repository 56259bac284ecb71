/*
 * Builds a modal dialog asking for a report title, a circuit label and a PDF path, with a browse
 * button that fills the path from a save dialog. The answer comes back trimmed; cancelling or
 * leaving the path blank gives nullopt, while title and circuit may be empty.
 */
#include "ui/window_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

// The export's question: the title and the circuit's label, and the file, in one dialog.
std::optional<WindowDialogs::ReportExportAnswer> QtWindowDialogs::askReportExport(
    QWidget* parent, const QString& suggestedPath) {
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("导出报告"));
    auto* title = new QLineEdit(&dialog);
    title->setObjectName(QStringLiteral("reportTitleEdit"));
    auto* circuit = new QLineEdit(&dialog);
    circuit->setObjectName(QStringLiteral("reportCircuitEdit"));
    auto* path = new QLineEdit(suggestedPath, &dialog);
    path->setObjectName(QStringLiteral("reportPathEdit"));
    auto* browse = new QPushButton(tr("浏览(&B)..."), &dialog);
    // The lambda holds the stack dialog by reference; it can only run while exec() runs inside
    // this function.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path] {
        const QString chosen = QFileDialog::getSaveFileName(&dialog, tr("导出报告"), path->text(),
                                                            tr("PDF 文件 (*.pdf)"));
        // A cancelled file dialog returns empty text, which leaves the typed path in place.
        if (!chosen.isEmpty()) path->setText(chosen);
    });
    auto* fileLine = new QHBoxLayout;
    fileLine->addWidget(path, 1);
    fileLine->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(tr("标题(&T)"), title);
    form->addRow(tr("回路(&C)"), circuit);
    form->addRow(tr("文件(&F)"), fileLine);
    form->addRow(buttons);
    // Fixed width of 480, height from the layout's hint.
    dialog.resize(480, dialog.sizeHint().height());
    // A path of only spaces counts the same as cancelling.
    if (dialog.exec() != QDialog::Accepted || path->text().trimmed().isEmpty()) return std::nullopt;
    return ReportExportAnswer{title->text().trimmed(), circuit->text().trimmed(),
                              path->text().trimmed()};
}
