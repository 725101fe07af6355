#pragma once
// The batch operation dialog (`CDlgOperation`, "设备操作"): the confirmation line, the inputs of
// its mode, Start/Stop and Quit. The run itself is the core's OperationRunner; this class only
// shows its state and hands it the operator's inputs and presses.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/net_ports.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "farm/ops/operation_env.h"
#include "farm/ops/operation_kind.h"
#include "farm/ops/operation_runner.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace farm_ui {

class CRigvaneDlg;
class QtPrompter;

// What the operation dialogs work with. Each dialog asks its questions through a prompter of
// its own, so that its boxes sit over it and are answered "no" once it goes away.
struct DialogEnv {
    farm::DeviceTable& table;
    farm::ConfigStore& config;
    common::LogSink& log;
    common::NetPorts ports;
    std::string logFolder;  // fetched logs; empty = beside the executable

    farm_ops::OperationEnv With(common::Prompter& prompter) const {
        return {table, config, log, prompter, ports, logFolder};
    }
    static DialogEnv Of(CRigvaneDlg& window);
};

// The caption of boxes the program raises without naming one.
inline constexpr const char* kProgramCaption = "Rigvane";

class CDlgOperation : public QDialog {
    Q_OBJECT
public:
    // `selected`: the device list's selected rows when the dialog opens (empty = every row).
    CDlgOperation(farm_ops::OperationKind kind, const DialogEnv& env, std::vector<int> selected,
                  QWidget* parent = nullptr);
    ~CDlgOperation() override;

    farm_ops::OperationKind kind() const { return runner_->kind(); }
    // The inspection hangs its sweep and mail here.
    farm_ops::OperationRunner& runner() { return *runner_; }
    int targetCount() const { return targetCount_; }

    // Button 1: Start while idle, Stop while running.
    void OnStart();
    // The inspection's sweep and mail; the confirmation line then counts its known devices.
    void SetInspectionHooks(farm_ops::InspectionHooks hooks);
    // Control 1045, from the dialog's thread.
    void SetProgress(const QString& text) { ShowProgress(text); }
    // Button 2, Escape and the window's close: refused with a box while a run goes on.
    void reject() override;

signals:
    // Button 1 was pressed (or a countdown pressed it).
    void startPressed();

private:
    class Observer;

    void BuildControls();
    void PushInputs();
    void Refresh();
    void ShowProgress(const QString& text);
    QString Tr(common::BiText text) const;

    common::Lang lang_;
    std::vector<int> selected_;
    int targetCount_ = 0;
    std::unique_ptr<QtPrompter> prompter_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<farm_ops::OperationRunner> runner_;

    QPushButton* startButton_ = nullptr;     // 1
    QPushButton* quitButton_ = nullptr;      // 2
    QLabel* confirmation_ = nullptr;         // 1044
    QLabel* progress_ = nullptr;             // 1045
    QLabel* voltageLabel_ = nullptr;         // 1048
    QLineEdit* voltage_ = nullptr;           // 1018
    QLabel* temperatureLabel_ = nullptr;     // 1050
    QLineEdit* lowTemperature_ = nullptr;    // 1020
    QLabel* temperatureTilde_ = nullptr;     // 1049
    QLineEdit* highTemperature_ = nullptr;   // 1046
    QLabel* systemLabel_ = nullptr;          // 1052
    QLineEdit* systemCommand_ = nullptr;     // 1051
    QLabel* minerLabel_ = nullptr;           // 1056
    QLineEdit* minerCommand_ = nullptr;      // 1053
    QLabel* argumentLabel_ = nullptr;        // 1055
    QLineEdit* minerArgument_ = nullptr;     // 1054
};

// A menu command of the operation menu: the dialog in its mode, modal over the window.
void OpenOperationDialog(CRigvaneDlg& window, farm_ops::OperationKind kind);

}  // namespace farm_ui
