#pragma once
// The upgrade dialog (`CDlgUpdate`, "升级设备"): how many devices will be upgraded, the package
// chooser, Start/Stop and the device in hand. The campaign and the file server are the core's;
// the dialog shows their state and hands them the operator's choices.
#include <QDialog>
#include <memory>
#include <vector>

#include "common/language.h"
#include "farm/core/upgrade_service.h"
#include "farm/ui/dialog_env.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace common_ui {
class WindowPrompter;
}

namespace farm_ui {

class CDlgUpdate : public QDialog {
    Q_OBJECT
public:
    // The session's upgrades and settings; the selected rows when it opens (empty = every row).
    explicit CDlgUpdate(const DialogEnv& env);
    ~CDlgUpdate() override;

    // The select-file button: the file-open dialog, then ChoosePackage.
    void OnSelectFile();
    // What choosing a file does: shows it, enables the start button, serves it and stores
    // UPDATEFILE.
    void ChoosePackage(const QString& path);
    // The start button.
    void OnStart();
    // OK and Cancel, Escape and the window's close: refused while a campaign thread lives.
    void reject() override;

    QPushButton* startButton() const { return startButton_; }
    QLabel* targetsLabel() const { return targets_; }
    QLabel* deviceLabel() const { return device_; }
    QLineEdit* pathEdit() const { return path_; }

private:
    class Observer;

    void BuildControls();
    void Refresh();
    QString Tr(common::BiText text) const;

    farm::UpgradeService& upgrades_;
    farm::ConfigStore& config_;
    std::vector<int> selected_;
    common::Lang lang_;
    std::unique_ptr<common_ui::WindowPrompter> prompter_;
    std::unique_ptr<Observer> observer_;

    QLabel* targets_ = nullptr;  // the devices the campaign will reach
    QPushButton* selectButton_ = nullptr;
    QLineEdit* path_ = nullptr;  // the package chosen
    QPushButton* startButton_ = nullptr;
    QLabel* device_ = nullptr;           // the device under way
    QPushButton* okButton_ = nullptr;    // 1
    QPushButton* quitButton_ = nullptr;  // 2
};

}  // namespace farm_ui
