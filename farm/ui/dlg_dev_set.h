#pragma once
// The static address dialog (`CDlgDevSet`, "IP Setting "): address, mask, gateway and DNS of
// one miner, its MAC for identification. The caller fills the values before showing it and
// reads them back after "修改".
#include <QDialog>
#include <array>
#include <optional>

#include "common/language.h"
#include "farm/ops/address_setting.h"
#include "farm/ui/dialog_env.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace farm_ui {

class CDlgDevSet : public QDialog {
    Q_OBJECT
public:
    explicit CDlgDevSet(common::Lang lang, QWidget* parent = nullptr);

    void SetValues(const farm_ops::StaticIpValues& values);
    farm_ops::StaticIpValues Values() const { return values_; }

    // "修改": the four fields back into the values; a field that holds no dotted address keeps
    // the dialog open, since whatever it held would go into the miner's network script.
    void accept() override;

private:
    QLineEdit* AddressField(const char* name);

    common::Lang lang_;
    farm_ops::StaticIpValues values_;
    // Address, mask, gateway, DNS.
    std::array<QLineEdit*, 4> fields_{};
    QLineEdit* mac_ = nullptr;
    QRadioButton* staticRadio_ = nullptr;  // hidden
    QRadioButton* dhcpRadio_ = nullptr;    // hidden
    QPushButton* applyButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

// Menu command "设置固定IP": the first selected row's proposal in the dialog, then the
// command to the row's listed address, on the window thread. Returns the row the command went
// to, for the list to show it selected again.
std::optional<int> OpenStaticIpDialog(const DialogEnv& env);

}  // namespace farm_ui
