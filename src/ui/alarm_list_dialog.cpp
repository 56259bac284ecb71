/*
 * Shows the alarm entries of a WindowAlarms in a read-only table and passes the user's
 * acknowledgements and exports back to it. The constructor builds the widgets and wires the
 * buttons straight to WindowAlarms. refresh runs on each entriesChanged signal and rebuilds every
 * row from entries(), so the table keeps nothing of its own but the selection. retranslate sets
 * the texts and then calls refresh, so a language change also redraws the rows.
 * acknowledgeSelected hands over table row numbers, which relies on the rows standing in the order
 * of entries().
 */
#include "ui/alarm_list_dialog.h"

#include "ui/window_alarms.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

// alarms_ is a reference: the WindowAlarms must outlive this dialog and its connections.
AlarmListDialog::AlarmListDialog(WindowAlarms& alarms, QWidget* parent)
    : QDialog(parent), alarms_(alarms) {
    setObjectName(QStringLiteral("alarmList"));
    table = new QTableWidget(this);
    // The column count comes from the same list that retranslate later sets as the header labels.
    table->setColumnCount(int(WindowAlarms::columnTitles().size()));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    summaryLabel = new QLabel(this);
    acknowledgeButton = new QPushButton(this);
    acknowledgeAllButton = new QPushButton(this);
    exportButton = new QPushButton(this);
    closeButton = new QPushButton(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledgeButton);
    buttons->addWidget(acknowledgeAllButton);
    buttons->addWidget(exportButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(summaryLabel);
    layout->addLayout(buttons);

    connect(acknowledgeButton, &QPushButton::clicked, this, &AlarmListDialog::acknowledgeSelected);
    connect(acknowledgeAllButton, &QPushButton::clicked, &alarms_, &WindowAlarms::acknowledgeAll);
    connect(exportButton, &QPushButton::clicked, this, [this] { (void)alarms_.exportCsv(); });
    // Closing only hides the dialog, so it stays connected to entriesChanged and is current when
    // shown again.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::hide);
    connect(&alarms_, &WindowAlarms::entriesChanged, this, &AlarmListDialog::refresh);
    // retranslate ends with refresh, so the table is filled here without a separate call.
    retranslate();
    resize(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 80, fontMetrics().height() * 20);
}

void AlarmListDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QDialog::changeEvent(event);
}

void AlarmListDialog::retranslate() {
    setWindowTitle(tr("报警列表"));
    acknowledgeButton->setText(tr("确认(&A)"));
    acknowledgeAllButton->setText(tr("全部确认"));
    exportButton->setText(tr("导出 CSV..."));
    closeButton->setText(tr("关闭"));
    table->setHorizontalHeaderLabels(WindowAlarms::columnTitles());
    refresh();
}

void AlarmListDialog::refresh() {
    const std::vector<AlarmListEntry>& entries = alarms_.entries();
    // The selection is kept by row: rows are only ever added at the end.
    std::set<int> selected;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
        selected.insert(index.row());
    }
    // Rows beyond the new count are dropped; each cell below is replaced by setItem, which deletes
    // the item it replaces.
    table->setRowCount(int(entries.size()));
    int open = 0;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const AlarmListEntry& entry = entries[row];
        // open counts the unacknowledged entries; it drives the summary and whether the two
        // acknowledge buttons work.
        if (!entry.acknowledged) ++open;
        const QStringList texts = WindowAlarms::entryTexts(entry);
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (!entry.acknowledged) {
                item->setForeground(QColor(0xc0, 0x00, 0x00));
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            table->setItem(int(row), column, item);
        }
    }
    // The saved rows are selected again after the rebuild; a row past the end, after the list
    // shrank, is skipped.
    table->clearSelection();
    for (const int row : selected) {
        if (row >= table->rowCount()) continue;
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    table->resizeColumnsToContents();
    // With 2 entries of which 1 is open this reads "2 次报警，1 次未确认".
    summaryLabel->setText(tr("%1 次报警，%2 次未确认").arg(entries.size()).arg(open));
    acknowledgeButton->setEnabled(open > 0);
    acknowledgeAllButton->setEnabled(open > 0);
    // Export depends on events(), not on entries(), so the two lists can differ in whether they
    // are empty.
    exportButton->setEnabled(!alarms_.events().empty());
}

void AlarmListDialog::acknowledgeSelected() {
    // With nothing selected an empty list is passed on.
    std::vector<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    alarms_.acknowledge(rows);
}
