/*
 * Shows the pool dialog. A PoolRunner holds the pool rows and does the run, while the dialog only
 * mirrors those rows in widgets. Each of the farm::kPoolRows rows is a check box, three line edits
 * and a three-button radio group. ShowRows copies the runner's rows into the widgets once; after
 * that every edit calls PushRows, which reads all rows back and hands them to the runner. The
 * nested Observer queues state and status news onto the dialog's thread. As in the operation
 * dialog, the prompter and observer are built before the runner, and the destructor closes the
 * prompter before resetting the runner.
 */
#include "farm/ui/dlg_setpool.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common_ui/window_prompter.h"
#include "farm/ui/device_list_view.h"

namespace farm_ui {

namespace {
QString Qs(const std::string& s) { return QString::fromStdString(s); }

// The status texts end in a line break, which a one-line label would show as an empty line.
QString StatusLine(const std::string& text) {
    // Trims any mix of trailing CR and LF, so "Done\r\n" becomes "Done"; line breaks inside the
    // text stay.
    QString line = Qs(text);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return line;
}
}  // namespace

// News from SetPoolThread, taken on the dialog's thread.
class CDlgSetpool::Observer : public farm_ops::PoolObserver {
public:
    explicit Observer(CDlgSetpool& dialog) : dialog_(dialog) {}
    void OnStateChanged() override {
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_] { d->Refresh(); }, Qt::QueuedConnection);
    }
    void OnStatus(const std::string& text) override {
        // The trimming and conversion happen on the caller's thread, so the lambda holds a
        // finished QString.
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_, t = StatusLine(text)] { d->status_->setText(t); }, Qt::QueuedConnection);
    }

private:
    CDlgSetpool& dialog_;
};

CDlgSetpool::CDlgSetpool(const DialogEnv& env) : QDialog(env.parent), lang_(env.lang()), selected_(env.selected) {
    setObjectName(QStringLiteral("CDlgSetpool"));
    prompter_ =
        std::make_unique<common_ui::WindowPrompter>(this, common_ui::BoxLooks(QString::fromUtf8(kProgramCaption)));
    observer_ = std::make_unique<Observer>(*this);
    runner_ = std::make_unique<farm_ops::PoolRunner>(env.With(*prompter_), observer_.get());
    BuildControls();
    // The rows are filled before any signal is connected, so loading them does not fire PushRows
    // once per field.
    ShowRows(runner_->Rows());
    for (const RowControls& row : rows_) {
        // A run builds each device's JSON from the rows as they are when it gets there.
        connect(row.enabled, &QCheckBox::toggled, this, &CDlgSetpool::PushRows);
        for (QLineEdit* edit : {row.url, row.worker, row.password}) {
            connect(edit, &QLineEdit::textChanged, this, &CDlgSetpool::PushRows);
        }
        // idToggled fires for the radio turned off as well as the one turned on, so one switch
        // pushes twice; each push reads every row in full, so the result is the same.
        connect(row.suffix, &QButtonGroup::idToggled, this, &CDlgSetpool::PushRows);
    }
    // The opening status depends on the selection, which the runner is given.
    status_->setText(StatusLine(runner_->OpeningStatus(selected_)));
    Refresh();
}

CDlgSetpool::~CDlgSetpool() {
    prompter_->Close();
    runner_.reset();
}

QString CDlgSetpool::Tr(common::BiText text) const { return QString::fromUtf8(text.in(lang_)); }

void CDlgSetpool::BuildControls() {
    setWindowTitle(QString::fromUtf8(farm_ops::kPoolDialogCaption));
    auto* grid = new QGridLayout;
    const common::BiText headers[] = {farm_ops::kPoolColumnPools, farm_ops::kPoolColumnWorker,
                                      farm_ops::kPoolColumnPassword, farm_ops::kPoolColumnSuffix};
    const char* headerNames[] = {"poolsHeader", "workerHeader", "passwordHeader", "suffixHeader"};
    for (int c = 0; c < 4; ++c) {
        auto* header = new QLabel(Tr(headers[c]), this);
        header->setObjectName(QString::fromLatin1(headerNames[c]));
        grid->addWidget(header, 0, c + 1);
    }
    // Object names count rows from 1: the first row gets "enabled1", "url1", "worker1",
    // "password1" and radios "ip1", "mac1" and "none1".
    for (int r = 0; r < farm::kPoolRows; ++r) {
        RowControls& row = rows_[static_cast<std::size_t>(r)];
        const QString n = QString::number(r + 1);
        row.enabled = new QCheckBox(this);
        row.enabled->setObjectName(QStringLiteral("enabled") + n);
        row.url = new QLineEdit(this);
        row.url->setObjectName(QStringLiteral("url") + n);
        row.url->setMinimumWidth(260);
        row.worker = new QLineEdit(this);
        row.worker->setObjectName(QStringLiteral("worker") + n);
        row.password = new QLineEdit(this);
        row.password->setObjectName(QStringLiteral("password") + n);
        row.password->setMaximumWidth(90);
        row.suffix = new QButtonGroup(this);
        auto* radios = new QHBoxLayout;
        const char* radioNames[] = {"ip", "mac", "none"};
        for (int id = 0; id < 3; ++id) {
            auto* radio = new QRadioButton(QString::fromUtf8(farm_ops::kSuffixRadioTexts[id]), this);
            radio->setObjectName(QString::fromLatin1(radioNames[id]) + n);
            // The radio's index 0 to 2 becomes its group id, which ReadRows casts back to
            // WorkerSuffix.
            row.suffix->addButton(radio, id);
            radios->addWidget(radio);
        }
        grid->addWidget(row.enabled, r + 1, 0);
        grid->addWidget(row.url, r + 1, 1);
        grid->addWidget(row.worker, r + 1, 2);
        grid->addWidget(row.password, r + 1, 3);
        grid->addLayout(radios, r + 1, 4);
    }
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 2);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLabel"));
    startButton_ = new QPushButton(this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setDefault(true);
    quitButton_ = new QPushButton(this);
    quitButton_->setObjectName(QStringLiteral("quitButton"));
    connect(startButton_, &QPushButton::clicked, this, &CDlgSetpool::OnStart);
    connect(quitButton_, &QPushButton::clicked, this, &CDlgSetpool::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(startButton_);
    buttons->addWidget(quitButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(status_);
    layout->addLayout(buttons);
}

void CDlgSetpool::ShowRows(const farm_ops::PoolRows& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const farm::PoolRow& pool = rows[r];
        RowControls& row = rows_[r];
        row.enabled->setChecked(pool.enabled);
        row.url->setText(Qs(pool.url));
        row.worker->setText(Qs(pool.worker));
        row.password->setText(Qs(pool.password));
        // SuffixMode turns the stored type into the id of the radio to check.
        row.suffix->button(static_cast<int>(farm_ops::SuffixMode(pool.type)))->setChecked(true);
    }
}

farm_ops::PoolRows CDlgSetpool::ReadRows() const {
    // Starts value-initialised and overwrites every field of every row from the widgets.
    farm_ops::PoolRows rows{};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowControls& row = rows_[r];
        farm::PoolRow& pool = rows[r];
        pool.enabled = row.enabled->isChecked();
        pool.url = row.url->text().toStdString();
        pool.worker = row.worker->text().toStdString();
        pool.password = row.password->text().toStdString();
        // checkedId is -1 when no radio in the group is checked; that case reaches StoredType as
        // nullopt instead of being cast.
        const int checked = row.suffix->checkedId();
        pool.type =
            farm_ops::StoredType(checked < 0 ? std::nullopt : std::optional(static_cast<farm::WorkerSuffix>(checked)));
    }
    return rows;
}

void CDlgSetpool::PushRows() { runner_->SetRows(ReadRows()); }

void CDlgSetpool::Refresh() {
    const farm_ops::DialogButtons b = runner_->Buttons();
    startButton_->setText(Qs(b.startText));
    startButton_->setEnabled(b.startEnabled);
    quitButton_->setText(Qs(b.quitText));
    quitButton_->setEnabled(b.quitEnabled);
}

void CDlgSetpool::OnStart() {
    // One more push right before Toggle, so the run starts from exactly what the widgets show.
    PushRows();
    runner_->Toggle(selected_);
    Refresh();
}

void CDlgSetpool::reject() {
    // While RequestQuit returns false the dialog stays open and QDialog::reject is never reached.
    if (!runner_->RequestQuit()) return;
    QDialog::reject();
}

void OpenPoolDialog(const DialogEnv& env) {
    // With an empty device table the information box is shown and no dialog or runner is built.
    if (env.session.table().RowCount() == 0) {
        QMessageBox::information(env.parent, QString::fromUtf8(farm_ops::kPoolMenuCaption),
                                 QString::fromUtf8(farm_ops::kNoDevicesForPools));
        return;
    }
    CDlgSetpool dialog(env);
    dialog.exec();
}

}  // namespace farm_ui
