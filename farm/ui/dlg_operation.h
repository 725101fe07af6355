#pragma once
// The batch operation dialog (`CDlgOperation`, "设备操作"): the confirmation line, the inputs of
// its mode, Start/Stop and Quit. The run itself is the core's OperationRunner; this class only
// shows its state and hands it the operator's inputs and presses.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "farm/ops/operation_kind.h"
#include "farm/ops/operation_runner.h"
#include "farm/ui/dialog_env.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace common_ui {
class WindowPrompter;
}

namespace farm_ui {

class CDlgOperation : public QDialog {
    Q_OBJECT
public:
    // The run covers env.selected, or every row when none is selected.
    CDlgOperation(farm_ops::OperationKind kind, const DialogEnv& env);
    ~CDlgOperation() override;

    farm_ops::OperationKind kind() const { return runner_->kind(); }
    // The inspection hangs its sweep and mail here.
    farm_ops::OperationRunner& runner() { return *runner_; }
    int targetCount() const { return targetCount_; }

    // The Start/Stop button: Start while idle, Stop while running.
    void OnStart();
    // The inspection's sweep and mail; the confirmation line then counts its known devices.
    void SetInspectionHooks(farm_ops::InspectionHooks hooks);
    // The progress line, from the dialog's thread.
    void SetProgress(const QString& text) { ShowProgress(text); }
    // Quit, Escape and the window's close: refused with a box while a run goes on.
    void reject() override;

signals:
    // Start was pressed (or a countdown pressed it).
    void startPressed();

private:
    class Observer;

    void BuildControls();
    void PushInputs();
    void Refresh();
    void ShowProgress(const QString& text);
    void ShowThreadFailure();
    QString Tr(common::BiText text) const;

    common::Lang lang_;
    std::vector<int> selected_;
    int targetCount_ = 0;
    std::unique_ptr<common_ui::WindowPrompter> prompter_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<farm_ops::OperationRunner> runner_;

    QPushButton* startButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QLabel* confirmation_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* voltageLabel_ = nullptr;
    QLineEdit* voltage_ = nullptr;
    QLabel* temperatureLabel_ = nullptr;
    QLineEdit* lowTemperature_ = nullptr;
    QLabel* temperatureTilde_ = nullptr;
    QLineEdit* highTemperature_ = nullptr;
    QLabel* systemLabel_ = nullptr;
    QLineEdit* systemCommand_ = nullptr;
    QLabel* minerLabel_ = nullptr;
    QLineEdit* minerCommand_ = nullptr;
    QLabel* argumentLabel_ = nullptr;
    QLineEdit* minerArgument_ = nullptr;
};

// A menu command of the operation menu: the dialog in its mode, modal over the window.
void OpenOperationDialog(const DialogEnv& env, farm_ops::OperationKind kind);

}  // namespace farm_ui
