#pragma once
// The naming dialog (`CDlgSetname`, "设置设备标识"): device type and next position number, the
// list of the miners named since it opened, Export and Quit. Announcements and results reach
// its NamingSession on the dispatcher's thread through the window's NamingSlot; the dialog
// shows what the session tells it.
#include <QDialog>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/log_sink.h"
#include "farm/core/config_store.h"
#include "farm/ops/device_naming.h"
#include "farm/ui/dialog_env.h"
#include "link/datagram_sender.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace farm_ui {

class NamingPrompter;

// The export dialog's filters from a filter text of the "text|pattern|...||" form.
QStringList NameFilters(const char* filterText);

class CDlgSetname : public QDialog {
    Q_OBJECT
public:
    // Opens the session into `slot`; `folder` receives the automatic list when the dialog closes.
    CDlgSetname(farm::ConfigStore& config, devlink::DatagramSender& sender, common::LogSink& log,
                farm_ops::NamingSlot& slot, const common::Clock& clock, std::string folder = ".",
                QWidget* parent = nullptr);
    ~CDlgSetname() override;

    farm_ops::NamingSession& session() { return *session_; }
    QTreeWidget* list() { return list_; }

    // Export: asks for a file and writes the list there (a file that cannot be written is
    // passed over in silence).
    void OnExport();
    // Every way of closing: the automatic list and the two settings, then the session leaves
    // the window's slot.
    void done(int result) override;

private:
    class Observer;

    void BuildControls();
    void AddRow(int row, const farm_ops::NamedDevice& device, const std::optional<farm_ops::TEXT_BK>& colours);
    void Finish();
    QString Tr(common::BiText text) const;

    common::Lang lang_;
    farm_ops::NamingSlot& slot_;
    const common::Clock& clock_;
    std::string folder_;
    std::unique_ptr<Observer> observer_;
    NamingPrompter* prompter_ = nullptr;  // lives as long as the session
    std::shared_ptr<farm_ops::NamingSession> session_;
    bool finished_ = false;

    QLineEdit* deviceType_ = nullptr;
    QLineEdit* deviceIndex_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* startButton_ = nullptr;  // hidden
    QPushButton* quitButton_ = nullptr;
};

// Menu command "设置设备标识": the dialog, modal; the window's slot holds its session meanwhile.
void OpenNamingDialog(const DialogEnv& env);

}  // namespace farm_ui
