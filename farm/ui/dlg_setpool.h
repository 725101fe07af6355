#pragma once
// The pool dialog (`CDlgSetpool`, "设置矿池"): four pool rows with their worker suffix, the
// status line, Start/Stop and Quit. The rows and the run are the core's PoolRunner.
#include <QDialog>
#include <array>
#include <memory>
#include <vector>

#include "farm/ops/pool_assignment.h"
#include "farm/ui/dlg_operation.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace farm_ui {

class CDlgSetpool : public QDialog {
    Q_OBJECT
public:
    // The run covers env.selected, or every row when none is selected.
    explicit CDlgSetpool(const DialogEnv& env);
    ~CDlgSetpool() override;

    farm_ops::PoolRunner& runner() { return *runner_; }

    // The Start/Stop button: saves the rows and starts while idle, stops while running.
    void OnStart();
    // Quit, Escape and the window's close do nothing while a run goes on.
    void reject() override;

private:
    class Observer;
    struct RowControls {
        QCheckBox* enabled = nullptr;
        QLineEdit* url = nullptr;
        QLineEdit* worker = nullptr;
        QLineEdit* password = nullptr;
        QButtonGroup* suffix = nullptr;  // ids are the WorkerSuffix values
    };

    void BuildControls();
    void ShowRows(const farm_ops::PoolRows& rows);
    farm_ops::PoolRows ReadRows() const;
    void PushRows();
    void Refresh();
    QString Tr(common::BiText text) const;

    common::Lang lang_;
    std::vector<int> selected_;
    std::unique_ptr<common_ui::WindowPrompter> prompter_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<farm_ops::PoolRunner> runner_;

    std::array<RowControls, farm::kPoolRows> rows_{};
    QLabel* status_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
};

// Menu command "配置矿池": the guard box on an empty list, else the dialog, modal.
void OpenPoolDialog(const DialogEnv& env);

}  // namespace farm_ui
