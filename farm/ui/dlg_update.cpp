/*
 * Shows the upgrade targets, the package path and a Start/Stop button over the core's upgrade
 * campaign. The constructor registers an Observer with the campaign; its callbacks arrive on the
 * campaign's thread and post the work onto the dialog's thread as queued calls, where a state
 * change rewrites the button text and a device line fills the device label. Choosing a package and
 * pressing Start hand the path to the upgrade service. Closing asks the campaign first, and the
 * destructor waits for the campaign thread before it unregisters the observer.
 */
#include "farm/ui/dlg_update.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "common_ui/window_prompter.h"

namespace farm_ui {

namespace {
// The path is limited to 1023 characters twice, by the edit's maximum length and by
// ChoosePackage's left().
constexpr int kPathMaxChars = 1023;
constexpr common::BiText kSelectFile{"选择升级包", "SELECT FILE"};
constexpr common::BiText kQuit{"退出", "QUIT"};

// The label shows one line; the campaign's text ends in a line break.
QString OneLine(const std::string& text) {
    // Only trailing breaks are removed: "dev 3\r\n" becomes "dev 3", and line breaks inside the
    // text stay.
    QString line = QString::fromStdString(text);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return line;
}
}  // namespace

// The campaign's news come from its thread; the dialog takes them on its own. Once the
// dialog is gone, queued news are dropped with it.
class CDlgUpdate::Observer : public farm::UpgradeObserver {
public:
    explicit Observer(CDlgUpdate& dialog) : dialog_(dialog) {}
    void OnStateChanged() override {
        // With the dialog as context and a queued connection, Refresh runs on the dialog's thread
        // and not on the campaign's.
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_] { d->Refresh(); }, Qt::QueuedConnection);
    }
    void OnDeviceLabel(const std::string& text) override {
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_, t = OneLine(text)] { d->device_->setText(t); }, Qt::QueuedConnection);
    }

private:
    CDlgUpdate& dialog_;
};

CDlgUpdate::CDlgUpdate(const DialogEnv& env)
    : QDialog(env.parent),
      upgrades_(env.session.upgrades()),
      config_(env.session.config()),
      selected_(env.selected),
      lang_(env.lang()) {
    setObjectName(QStringLiteral("CDlgUpdate"));
    // The prompter is what the campaign uses to ask questions (it is passed to Press and
    // RequestClose); the destructor closes it.
    prompter_ =
        std::make_unique<common_ui::WindowPrompter>(this, common_ui::BoxLooks(QString::fromUtf8(kProgramCaption)));
    observer_ = std::make_unique<Observer>(*this);
    // The observer is registered before the widgets exist. This is safe because any notification
    // queued now runs only once control returns to the event loop, after the constructor has
    // finished.
    upgrades_.campaign().SetObserver(observer_.get());
    BuildControls();
    Refresh();
}

// Wait comes before SetObserver(nullptr) so a thread that is still leaving can report through the
// observer. observer_ itself is destroyed only after this body.
CDlgUpdate::~CDlgUpdate() {
    // The dialog never closes under a campaign; the thread may still be leaving, though.
    upgrades_.campaign().Wait();
    upgrades_.campaign().SetObserver(nullptr);
    prompter_->Close();
}

QString CDlgUpdate::Tr(common::BiText text) const { return QString::fromUtf8(text.in(lang_)); }

void CDlgUpdate::BuildControls() {
    setWindowTitle(Tr(farm::kUpgradeCaption));
    targets_ = new QLabel(QString::fromStdString(upgrades_.campaign().TargetsLabel(selected_)), this);
    targets_->setObjectName(QStringLiteral("label1022"));
    selectButton_ = new QPushButton(Tr(kSelectFile), this);
    selectButton_->setObjectName(QStringLiteral("button1021"));
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("edit1018"));
    path_->setReadOnly(true);
    path_->setMaxLength(kPathMaxChars);
    path_->setText(QString::fromStdString(config_.ReadUpdateFile()));
    path_->setMinimumWidth(420);
    startButton_ = new QPushButton(this);
    startButton_->setObjectName(QStringLiteral("button1023"));
    // Start is enabled only when a stored update file gives a non-empty path.
    startButton_->setEnabled(!path_->text().isEmpty());
    device_ = new QLabel(this);
    device_->setObjectName(QStringLiteral("label1024"));
    // Both buttons carry the quit text and both lead to reject, so both are subject to the
    // campaign's close check.
    okButton_ = new QPushButton(Tr(kQuit), this);
    okButton_->setObjectName(QStringLiteral("button1"));
    quitButton_ = new QPushButton(Tr(kQuit), this);
    quitButton_->setObjectName(QStringLiteral("button2"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(targets_);
    auto* file = new QHBoxLayout;
    file->addWidget(selectButton_);
    file->addWidget(path_, 1);
    layout->addLayout(file);
    layout->addWidget(startButton_);
    layout->addWidget(device_);
    auto* quit = new QHBoxLayout;
    quit->addStretch(1);
    quit->addWidget(okButton_);
    quit->addWidget(quitButton_);
    layout->addLayout(quit);

    connect(selectButton_, &QPushButton::clicked, this, &CDlgUpdate::OnSelectFile);
    connect(startButton_, &QPushButton::clicked, this, &CDlgUpdate::OnStart);
    connect(okButton_, &QPushButton::clicked, this, &CDlgUpdate::reject);
    connect(quitButton_, &QPushButton::clicked, this, &CDlgUpdate::reject);
}

void CDlgUpdate::Refresh() {
    startButton_->setText(Tr(upgrades_.campaign().running() ? farm::kUpgradeStop : farm::kUpgradeStart));
}

void CDlgUpdate::OnSelectFile() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), path_->text(),
                                                      QStringLiteral("update files (*.tar.gz);;All Files (*)"));
    if (!path.isEmpty()) ChoosePackage(path);
}

void CDlgUpdate::ChoosePackage(const QString& path) {
    // The path is clipped first and then read back from the edit, so the service receives exactly
    // the text that is shown.
    path_->setText(path.left(kPathMaxChars));
    startButton_->setEnabled(true);
    upgrades_.ChoosePackage(path_->text().toStdString());
}

void CDlgUpdate::OnStart() {
    // Press receives the path, the selected rows and the prompter. The button text is refreshed
    // right away, and again whenever the observer reports a state change.
    upgrades_.campaign().Press(path_->text().toStdString(), selected_, prompter_.get());
    Refresh();
}

void CDlgUpdate::reject() {
    // When the campaign refuses the close, the dialog stays open.
    if (!upgrades_.campaign().RequestClose(prompter_.get())) return;
    QDialog::reject();
}

}  // namespace farm_ui
