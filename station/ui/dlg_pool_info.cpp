/*
 * Builds the pool dialog from the session's stored pool rows. Each pool gets one grid row with an
 * enabled box, URL, worker, password and a radio group whose ids are PoolSuffix values. Accept
 * reads the controls back into four PoolRows, keeps them with their enabled flags in table_ and
 * saves them through the session. OnGenerate asks the core to write the miner files from the
 * template and reports the outcome in a notice box.
 */
#include "station/ui/dlg_pool_info.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/strings.h"
#include "station/core/pool_files.h"
#include "station/ui/station_boxes.h"

namespace station_ui {

namespace {

// Both overloads treat their text as UTF-8, so the Chinese labels and the stored strings show as
// written.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

CDlgPoolInfo::CDlgPoolInfo(station::StationSession& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName(QStringLiteral("CDlgPoolInfo"));
    setWindowTitle(Q("矿工设置"));
    auto* grid = new QGridLayout;
    const char* titles[] = {"", "矿池", "矿工", "密码", "后缀"};
    // Column 0 has an empty title because it holds the enabled boxes.
    for (int c = 0; c < 5; ++c) grid->addWidget(new QLabel(Q(titles[c]), this), 0, c);
    const auto& stored = session_.settings().pools;
    for (int i = 0; i < 4; ++i) {
        RowControls& r = rows_[static_cast<std::size_t>(i)];
        const station::PoolRow& row = stored[static_cast<std::size_t>(i)];
        const QString n = QString::number(i + 1);
        r.enabled = new QCheckBox(this);
        r.enabled->setObjectName(QStringLiteral("poolEnabled") + n);
        // Every row starts enabled whatever was saved, because the enabled state is not part of
        // the stored rows.
        r.enabled->setChecked(true);
        r.url = new QLineEdit(Q(row.url), this);
        r.url->setObjectName(QStringLiteral("poolUrl") + n);
        r.url->setMinimumWidth(260);
        r.worker = new QLineEdit(Q(row.worker), this);
        r.worker->setObjectName(QStringLiteral("poolWorker") + n);
        r.password = new QLineEdit(Q(row.password), this);
        r.password->setObjectName(QStringLiteral("poolPassword") + n);
        r.suffix = new QButtonGroup(this);
        auto* suffixes = new QHBoxLayout;
        const std::pair<station::PoolSuffix, const char*> radios[] = {{station::PoolSuffix::Ip, "IP"},
                                                                      {station::PoolSuffix::OwnWorker, "原有矿工"},
                                                                      {station::PoolSuffix::None, "无"}};
        for (const auto& [mode, text] : radios) {
            auto* radio = new QRadioButton(Q(text), this);
            // Each name combines the one-based row number and the suffix id, as
            // "poolSuffix<row>_<id>", so each radio can be found by name.
            radio->setObjectName(QStringLiteral("poolSuffix%1_%2").arg(i + 1).arg(static_cast<int>(mode)));
            r.suffix->addButton(radio, static_cast<int>(mode));
            suffixes->addWidget(radio);
            // Keeping a board's own worker is not offered.
            if (mode == station::PoolSuffix::OwnWorker) radio->hide();
        }
        r.suffix->button(static_cast<int>(station::ShownSuffix(row.type)))->setChecked(true);
        grid->addWidget(r.enabled, i + 1, 0);
        grid->addWidget(r.url, i + 1, 1);
        grid->addWidget(r.worker, i + 1, 2);
        grid->addWidget(r.password, i + 1, 3);
        grid->addLayout(suffixes, i + 1, 4);
    }

    auto* onTop = new QCheckBox(Q("添加完后置顶"), this);
    onTop->setObjectName(QStringLiteral("stayOnTopBox"));
    onTop->setChecked(true);
    onTop->hide();
    auto* generate = new QPushButton(Q("生成配置文件"), this);
    generate->setObjectName(QStringLiteral("generateButton"));
    // Only "配置" is a default button, so pressing Enter in a field accepts the dialog rather than
    // generating files.
    generate->setAutoDefault(false);
    generate->hide();
    auto* ok = new QPushButton(Q("配置"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Q("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CDlgPoolInfo::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgPoolInfo::reject);
    connect(generate, &QPushButton::clicked, this, &CDlgPoolInfo::OnGenerate);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(onTop);
    buttons->addWidget(generate);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void CDlgPoolInfo::accept() {
    std::array<station::PoolRow, 4> rows;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const RowControls& r = rows_[i];
        const int checked = r.suffix->checkedId();
        rows[i] = {r.url->text().toStdString(), r.worker->text().toStdString(), r.password->text().toStdString(),
                   checked < 0 ? static_cast<int>(station::PoolSuffix::None) : checked};
        table_[i] = {r.enabled->isChecked(), rows[i]};
    }
    // The enabled flags are kept only in table_; the saved rows hold the URL, worker, password and
    // suffix.
    session_.SavePoolRows(rows);
    // The dialog closes only after saving, so table() and the stored rows agree once the dialog
    // returns.
    QDialog::accept();
}

void CDlgPoolInfo::OnGenerate() {
    const station::PoolFilesResult r =
        station::GeneratePoolFiles(station::LoadPoolFileSettings(session_.ini()), station::kPoolTemplateName, ".");
    switch (r.outcome) {
        case station::PoolFilesResult::Outcome::NoTemplate:
            ShowBox(this, StationBox::Notice, Q(station::kNoPoolTemplateText));
            return;
        case station::PoolFilesResult::Outcome::TemplateNotText:
            ShowBox(this, StationBox::Notice, Q(station::kPoolTemplateNotText.in(session_.lang())));
            return;
        case station::PoolFilesResult::Outcome::UnsafeText:
            ShowBox(this, StationBox::Notice, Q(station::kPoolFileUnsafeText.in(session_.lang())));
            return;
        case station::PoolFilesResult::Outcome::Written:
            break;
    }
    // An outcome of Written with a count below kPoolFileCount is reported as partial, stating how
    // many files of how many were written into ".".
    if (r.written != station::kPoolFileCount) {
        ShowBox(this, StationBox::Notice,
                Q(common::Format(station::kPoolFilesPartlyWritten.in(session_.lang()), r.written,
                                 station::kPoolFileCount, ".")));
        return;
    }
    ShowBox(this, StationBox::Notice, Q(station::kPoolFilesDoneText));
}

}  // namespace station_ui
