/*
 * Hosts a batch operation in a modal dialog, while an OperationRunner does the run itself. The
 * dialog builds the widgets, hands the runner the field texts and the Start/Quit presses, and
 * redraws its buttons from what the runner answers. The constructor creates the prompter, then the
 * observer, then the runner, because the runner is built with the first two. The destructor closes
 * the prompter before it destroys the runner. The nested Observer queues each piece of runner news
 * onto the dialog's thread, and only there do Refresh, ShowProgress and ShowThreadFailure touch
 * widgets.
 */
#include "farm/ui/dlg_operation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "common_ui/window_prompter.h"
#include "farm/ui/device_list_view.h"

namespace farm_ui {

using farm_ops::OperationInput;

namespace {
// fromStdString reads the bytes as UTF-8.
QString Qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The runner's news arrive on its worker (and on the window thread for a press); the dialog
// takes them on its own thread. Once the dialog is gone, queued news are dropped with it.
class CDlgOperation::Observer : public farm_ops::OperationObserver {
public:
    explicit Observer(CDlgOperation& dialog) : dialog_(dialog) {}
    void OnStateChanged() override {
        // The dialog is the context object, so the lambda runs in the dialog's event loop whatever
        // thread the runner calls from.
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_] { d->Refresh(); }, Qt::QueuedConnection);
    }
    void OnProgress(const std::string& text) override {
        // The text is converted here, on the caller's thread, so the queued lambda owns its own
        // QString and keeps no reference to the runner's string after this call returns.
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_, t = Qs(text)] { d->ShowProgress(t); }, Qt::QueuedConnection);
    }
    void OnThreadFailed() override {
        QMetaObject::invokeMethod(
            &dialog_, [d = &dialog_] { d->ShowThreadFailure(); }, Qt::QueuedConnection);
    }

private:
    CDlgOperation& dialog_;
};

CDlgOperation::CDlgOperation(farm_ops::OperationKind kind, const DialogEnv& env)
    : QDialog(env.parent), lang_(env.lang()), selected_(env.selected) {
    setObjectName(QStringLiteral("CDlgOperation"));
    prompter_ =
        std::make_unique<common_ui::WindowPrompter>(this, common_ui::BoxLooks(QString::fromUtf8(kProgramCaption)));
    observer_ = std::make_unique<Observer>(*this);
    // The runner is built with the prompter (through env.With) and the observer pointer; both
    // members are declared before runner_, so they are destroyed after it.
    runner_ = std::make_unique<farm_ops::OperationRunner>(kind, env.With(*prompter_), observer_.get());
    // BuildControls must come after the runner exists, because it calls kind(), which dereferences
    // runner_.
    BuildControls();

    // The configuration seeds only the two command fields; voltage, temperatures and the argument
    // start empty.
    const farm_ops::OperationInputs initial = farm_ops::OperationRunner::InitialInputs(env.session.config());
    systemCommand_->setText(Qs(initial.systemCommand));
    minerCommand_->setText(Qs(initial.minerCommand));
    // The textChanged connections are made only below, so the setText calls above fired no
    // handler; this single push is what gives the runner the seeded commands.
    PushInputs();
    for (QLineEdit* edit :
         {voltage_, lowTemperature_, highTemperature_, systemCommand_, minerCommand_, minerArgument_}) {
        // A run reads the fields again for each device, so edits reach the devices not yet handled.
        connect(edit, &QLineEdit::textChanged, this, &CDlgOperation::PushInputs);
    }

    // The count is cached and passed to every Refresh; only SetInspectionHooks recomputes it.
    targetCount_ = runner_->TargetCount(selected_);
    confirmation_->setText(Qs(runner_->ConfirmationText(selected_)));
    Refresh();
}

CDlgOperation::~CDlgOperation() {
    // A worker waiting on a box is answered first, so that the join below cannot hang.
    prompter_->Close();
    // Reset here, inside the destructor body, so the runner is gone before the observer member and
    // the child widgets it reports to are destroyed.
    runner_.reset();
}

// The language is read once at construction, so texts built later follow that language, not a
// later change.
QString CDlgOperation::Tr(common::BiText text) const { return QString::fromUtf8(text.in(lang_)); }

void CDlgOperation::BuildControls() {
    setWindowTitle(Tr(farm_ops::kOperationCaption));

    confirmation_ = new QLabel(this);
    confirmation_->setObjectName(QStringLiteral("confirmationLabel"));
    confirmation_->setWordWrap(true);
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("progressLabel"));

    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    voltageLabel_ = label("voltageLabel", Tr(farm_ops::kVoltageCaption));
    voltage_ = edit("voltageEdit");
    temperatureLabel_ = label("temperatureLabel", Tr(farm_ops::kTemperatureCaption));
    lowTemperature_ = edit("lowTemperatureEdit");
    temperatureTilde_ = label("temperatureTilde", QString::fromLatin1(farm_ops::kTemperatureSeparator));
    highTemperature_ = edit("highTemperatureEdit");
    systemLabel_ = label("systemCommandLabel", Tr(farm_ops::kSystemCommandCaption));
    systemCommand_ = edit("systemCommandEdit");
    minerLabel_ = label("minerCommandLabel", Tr(farm_ops::kMinerCommandCaption));
    minerCommand_ = edit("minerCommandEdit");
    argumentLabel_ = label("argumentLabel", Tr(farm_ops::kArgumentCaption));
    minerArgument_ = edit("argumentEdit");
    systemCommand_->setMinimumWidth(320);

    // The grid has four columns: labels in column 0; single-field rows span columns 1 to 3, while
    // the temperature row puts low, separator and high in columns 1, 2 and 3.
    auto* inputs = new QGridLayout;
    inputs->addWidget(voltageLabel_, 0, 0);
    inputs->addWidget(voltage_, 0, 1, 1, 3);
    inputs->addWidget(temperatureLabel_, 1, 0);
    inputs->addWidget(lowTemperature_, 1, 1);
    inputs->addWidget(temperatureTilde_, 1, 2);
    inputs->addWidget(highTemperature_, 1, 3);
    inputs->addWidget(systemLabel_, 2, 0);
    inputs->addWidget(systemCommand_, 2, 1, 1, 3);
    inputs->addWidget(minerLabel_, 3, 0);
    inputs->addWidget(minerCommand_, 3, 1, 1, 3);
    inputs->addWidget(argumentLabel_, 4, 0);
    inputs->addWidget(minerArgument_, 4, 1, 1, 3);

    const farm_ops::OperationKind mode = kind();
    // Each label and its fields are shown or hidden as one group; a hidden field is still read by
    // PushInputs and passed to the runner.
    const auto show = [mode](OperationInput input, std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets) w->setVisible(farm_ops::ShowsInput(mode, input));
    };
    show(OperationInput::Voltage, {voltageLabel_, voltage_});
    show(OperationInput::Temperatures, {temperatureLabel_, lowTemperature_, temperatureTilde_, highTemperature_});
    show(OperationInput::SystemCommand, {systemLabel_, systemCommand_});
    show(OperationInput::MinerCommand, {minerLabel_, minerCommand_, argumentLabel_, minerArgument_});
    // For kinds that hide it, ShowThreadFailure can still make the line visible later.
    progress_->setVisible(farm_ops::ProgressLineVisible(mode));

    startButton_ = new QPushButton(this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    // As the default button, Start is pressed by Enter in any of the line edits.
    startButton_->setDefault(true);
    quitButton_ = new QPushButton(this);
    quitButton_->setObjectName(QStringLiteral("quitButton"));
    connect(startButton_, &QPushButton::clicked, this, &CDlgOperation::OnStart);
    // Quit goes through the reject override, the same path Escape and the window's close take, so
    // RequestQuit decides every way out.
    connect(quitButton_, &QPushButton::clicked, this, &CDlgOperation::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(startButton_);
    buttons->addWidget(quitButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(confirmation_);
    layout->addWidget(progress_);
    layout->addLayout(inputs);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(460);
}

// Builds a complete inputs value from all six fields on every keystroke and replaces the runner's
// copy, so the runner never sees a partial update.
void CDlgOperation::PushInputs() {
    farm_ops::OperationInputs in;
    in.voltage = voltage_->text().toStdString();
    in.lowTemperature = lowTemperature_->text().toStdString();
    in.highTemperature = highTemperature_->text().toStdString();
    in.systemCommand = systemCommand_->text().toStdString();
    in.minerCommand = minerCommand_->text().toStdString();
    in.minerArgument = minerArgument_->text().toStdString();
    runner_->SetInputs(in);
}

// Texts and enabled states come entirely from the runner, so the dialog keeps no idle/running
// state of its own.
void CDlgOperation::Refresh() {
    const farm_ops::DialogButtons b = runner_->Buttons(targetCount_);
    startButton_->setText(Qs(b.startText));
    startButton_->setEnabled(b.startEnabled);
    quitButton_->setText(Qs(b.quitText));
    quitButton_->setEnabled(b.quitEnabled);
}

void CDlgOperation::ShowProgress(const QString& text) { progress_->setText(text); }

void CDlgOperation::ShowThreadFailure() {
    progress_->setText(QString::fromUtf8(farm_ops::kThreadFailedText));
    // A worker that could not start must be seen even in the modes that keep the line hidden.
    progress_->setVisible(true);
}

// startPressed is emitted before Toggle, so slots connected directly run before the run starts or
// stops; Refresh follows at once because the runner's own state news arrive queued, later.
void CDlgOperation::OnStart() {
    emit startPressed();
    runner_->Toggle(selected_);
    Refresh();
}

// The hooks change which devices the runner counts, so the target count and the confirmation line
// are recomputed and the buttons redrawn with the new count.
void CDlgOperation::SetInspectionHooks(farm_ops::InspectionHooks hooks) {
    runner_->SetInspectionHooks(std::move(hooks));
    targetCount_ = runner_->TargetCount(selected_);
    confirmation_->setText(Qs(runner_->ConfirmationText(selected_)));
    Refresh();
}

void CDlgOperation::reject() {
    // While RequestQuit returns false the dialog stays open and QDialog::reject is never reached.
    if (!runner_->RequestQuit()) return;
    QDialog::reject();
}

// The dialog lives on the stack: exec blocks until it closes, and the destructor then closes the
// prompter and tears down the runner before this function returns.
void OpenOperationDialog(const DialogEnv& env, farm_ops::OperationKind kind) {
    CDlgOperation dialog(kind, env);
    dialog.exec();
}

}  // namespace farm_ui
