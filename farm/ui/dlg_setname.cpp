/*
 * Runs the device naming dialog, in which a NamingSession does the work and the dialog forwards
 * the device type and index edits and lists what the session reports. The session and its
 * NamingPrompter share one NamingParts block owned through a shared_ptr with a custom deleter, and
 * that pointer is also handed to the window's NamingSlot, so the session can outlive the dialog.
 * The nested Observer queues each piece of session news onto the dialog's thread. Finish is
 * reached from done and again from the destructor but acts once. It closes the session, empties
 * the slot, detaches the observer and closes the prompter. NameFilters turns a pipe-separated
 * filter text into Qt's filter list for Export.
 */
#include "farm/ui/dlg_setname.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common_ui/window_prompter.h"
#include "farm/ui/dlg_operation.h"
#include "link/datagram_station.h"

namespace farm_ui {

namespace {
QString Qs(const std::string& s) { return QString::fromStdString(s); }
QColor ToColor(farm::Rgb c) { return QColor(c.r, c.g, c.b); }

constexpr common::BiText kSaveAsCaption{"另存为", "Save As"};
}  // namespace

// Example: "CSV (*.csv)|*.csv|All|*.*||" splits into six parts; the first text already ends in
// "(*.csv)" and is kept, the second becomes "All (*.*)", and the empty fifth part stops the loop,
// giving two filters.
QStringList NameFilters(const char* filterText) {
    const QStringList parts = QString::fromUtf8(filterText).split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in text/pattern pairs; a final text with no pattern after it is dropped by
    // the bound.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& text = parts[i];
        const QString& pattern = parts[i + 1];
        if (text.isEmpty()) break;  // the closing "||"
        // Qt reads the patterns from the text's last parentheses; a text that names its own
        // patterns keeps its exact wording.
        const QString own = QStringLiteral("(") + pattern + QStringLiteral(")");
        filters << (text.endsWith(own) ? text : text + QStringLiteral(" ") + own);
    }
    return filters;
}

// The session's boxes, each under its caption: the confirmation "Set Miner Name", the success
// box "设置标识", the rest under the program's name. The session may still be asking on the
// dispatcher's thread after the dialog has gone, so the prompter lives as long as the session
// and is deleted on the window thread.
class NamingPrompter : public common_ui::WindowPrompter {
public:
    explicit NamingPrompter(QWidget* dialog)
        : WindowPrompter(dialog,
                         common_ui::BoxLooks(QString::fromUtf8(kProgramCaption))
                             .Set(common::BoxPurpose::OkCancel, QString::fromUtf8(farm_ops::kConfirmNameCaption))
                             .Set(common::BoxPurpose::Success, QString::fromUtf8(farm_ops::kNameSetCaption))) {}
};

namespace {
struct NamingParts {
    std::unique_ptr<NamingPrompter> prompter;
    std::unique_ptr<farm_ops::NamingSession> session;
};

// The session is destroyed first, while the prompter it was built with still exists. The prompter
// is then taken out of the block and closed, and it is deleted at once if it belongs to this
// thread; otherwise deleteLater queues its deletion to its own thread's event loop.
void DeleteNamingParts(NamingParts* parts) {
    parts->session.reset();
    NamingPrompter* prompter = parts->prompter.release();
    delete parts;
    // The block may hold no prompter, in which case only the block itself is freed.
    if (!prompter) return;
    prompter->Close();
    if (prompter->thread() == QThread::currentThread()) {
        delete prompter;
    } else {
        prompter->deleteLater();
    }
}
}  // namespace

// The session's news arrive on the dispatcher's thread and are shown on the dialog's.
class CDlgSetname::Observer : public farm_ops::NamingObserver {
public:
    explicit Observer(CDlgSetname& dialog) : dialog_(dialog) {}
    // The number is captured by value, since the queued call runs after this one returns.
    void OnIndexChanged(int number) override {
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_, number] { d->deviceIndex_->setText(QString::number(number)); },
            Qt::QueuedConnection);
    }
    // The device and the optional colours are copied into the lambda, so the queued call does not
    // depend on the session's objects staying alive.
    void OnRowAdded(int row, const farm_ops::NamedDevice& device,
                    const std::optional<farm_ops::TEXT_BK>& colours) override {
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_, row, device, colours] { d->AddRow(row, device, colours); }, Qt::QueuedConnection);
    }
    void OnFocusList() override {
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_] { d->list_->setFocus(); }, Qt::QueuedConnection);
    }

private:
    CDlgSetname& dialog_;
};

CDlgSetname::CDlgSetname(farm::ConfigStore& config, devlink::DatagramSender& sender, common::LogSink& log,
                         farm_ops::NamingSlot& slot, const common::Clock& clock, std::string folder, QWidget* parent)
    : QDialog(parent), lang_(config.Language()), slot_(slot), clock_(clock), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("CDlgSetname"));
    BuildControls();
    // The observer is created before the session because the session is built with its address.
    observer_ = std::make_unique<Observer>(*this);

    // The custom deleter replaces a plain delete of the block, so DeleteNamingParts controls the
    // order in which the session and the prompter go.
    std::shared_ptr<NamingParts> parts(new NamingParts, DeleteNamingParts);
    parts->prompter = std::make_unique<NamingPrompter>(this);
    parts->session = std::make_unique<farm_ops::NamingSession>(config, sender, log, *parts->prompter, observer_.get());
    prompter_ = parts->prompter.get();
    // Aliasing constructor: session_ points at the session but shares ownership of the whole
    // block, so whichever holder lets go last runs DeleteNamingParts.
    session_ = std::shared_ptr<farm_ops::NamingSession>(parts, parts->session.get());

    // The fields are seeded before the textChanged connections exist, so the seeding does not echo
    // back into the session.
    deviceType_->setText(Qs(session_->DeviceType()));
    deviceIndex_->setText(Qs(session_->IndexText()));
    connect(deviceType_, &QLineEdit::textChanged, this,
            [this](const QString& text) { session_->SetDeviceType(text.toStdString()); });
    connect(deviceIndex_, &QLineEdit::textChanged, this,
            [this](const QString& text) { session_->SetIndexText(text.toStdString()); });
    // The session is handed to the slot only after it and the dialog are fully wired.
    slot_.Open(session_);
}

// Covers a dialog destroyed without passing through done; after done, finished_ makes this call do
// nothing.
CDlgSetname::~CDlgSetname() { Finish(); }

QString CDlgSetname::Tr(common::BiText text) const { return QString::fromUtf8(text.in(lang_)); }

void CDlgSetname::BuildControls() {
    setWindowTitle(Tr(farm_ops::kNamingCaption));
    auto* typeLabel = new QLabel(Tr(farm_ops::kDeviceTypeLabel), this);
    typeLabel->setObjectName(QStringLiteral("deviceTypeLabel"));
    deviceType_ = new QLineEdit(this);
    deviceType_->setObjectName(QStringLiteral("deviceTypeEdit"));
    auto* indexLabel = new QLabel(Tr(farm_ops::kDeviceIndexLabel), this);
    indexLabel->setObjectName(QStringLiteral("deviceIndexLabel"));
    deviceIndex_ = new QLineEdit(this);
    deviceIndex_->setObjectName(QStringLiteral("deviceIndexEdit"));
    auto* hint = new QLabel(Tr(farm_ops::kNamingHint), this);
    hint->setObjectName(QStringLiteral("hintLabel"));
    hint->setWordWrap(true);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("namedList"));
    list_->setColumnCount(4);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const common::BiText& column : farm_ops::kNamingColumns) headers << Tr(column);
    list_->setHeaderLabels(headers);
    // The list has four columns, so only the first four widths are read.
    for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, farm_ops::kNamingColumnWidths[c]);
    list_->setMinimumSize(520, 240);

    exportButton_ = new QPushButton(Tr(farm_ops::kExportText), this);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    startButton_ = new QPushButton(QString::fromUtf8(common::BiText{"开始", "START"}.in(lang_)), this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->hide();
    quitButton_ = new QPushButton(Tr(farm_ops::kNamingQuitText), this);
    quitButton_->setObjectName(QStringLiteral("quitButton"));
    // Enter in a field must not close the dialog: naming goes on until Quit.
    for (QPushButton* b : {exportButton_, startButton_, quitButton_}) b->setAutoDefault(false);
    connect(exportButton_, &QPushButton::clicked, this, &CDlgSetname::OnExport);
    connect(quitButton_, &QPushButton::clicked, this, &CDlgSetname::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(typeLabel, 0, 0);
    fields->addWidget(deviceType_, 0, 1);
    fields->addWidget(indexLabel, 1, 0);
    fields->addWidget(deviceIndex_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportButton_);
    buttons->addStretch(1);
    buttons->addWidget(startButton_);
    buttons->addWidget(quitButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(hint);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
}

void CDlgSetname::AddRow(int row, const farm_ops::NamedDevice& device,
                         const std::optional<farm_ops::TEXT_BK>& colours) {
    // Columns in order: index, IP, MAC, name. Without colours the row keeps the list's default
    // colours; with them all four cells get the same foreground and background.
    auto* item = new QTreeWidgetItem({Qs(device.index), Qs(device.ip), Qs(device.mac), Qs(device.name)});
    if (colours) {
        for (int c = 0; c < 4; ++c) {
            item->setForeground(c, ToColor(colours->text));
            item->setBackground(c, ToColor(colours->background));
        }
    }
    // Rows come in the session's order; a late one still lands at its own index.
    list_->insertTopLevelItem(std::min(row, list_->topLevelItemCount()), item);
}

void CDlgSetname::OnExport() {
    QFileDialog dialog(this, Tr(kSaveAsCaption), QString(), QString());
    dialog.setObjectName(QStringLiteral("exportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(farm_ops::kExportFilter));
    // A typed name without a suffix gets ".csv" appended.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QString::fromUtf8(farm_ops::kExportInitialName));
    // A cancelled dialog, or one that returns no file, writes nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return;
    session_->Export(files.front().toStdString());
}

// accept, reject and Quit all end in done, so Finish runs while the dialog still exists, before
// QDialog closes it.
void CDlgSetname::done(int result) {
    Finish();
    QDialog::done(result);
}

// finished_ is set before any step, so a second call from the destructor returns at once.
void CDlgSetname::Finish() {
    if (finished_) return;
    finished_ = true;
    // The session gets the clock and the folder given at construction; OpenNamingDialog passes
    // ".".
    session_->Close(clock_, folder_);
    slot_.Close();
    // Detach even when the slot was given another session meanwhile.
    session_->DetachObserver();
    // Closing the prompter last answers any box the session still has open on the dispatcher's
    // thread.
    prompter_->Close();
}

void OpenNamingDialog(const DialogEnv& env) {
    farm_app::RigvaneSession& session = env.session;
    devlink::DatagramStation* station = session.station();
    // Without a station no sender exists, so nothing opens.
    if (!station) return;
    CDlgSetname dialog(session.config(), station->sender(), session.log(), session.namingSlot(), session.clock(), ".",
                       env.parent);
    dialog.exec();
}

}  // namespace farm_ui
