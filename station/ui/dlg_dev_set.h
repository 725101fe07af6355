#pragma once
// The address dialog (`CDlgDevSet`, "Modify Setting"): a static address with mask, gateway and
// DNS, or DHCP, for the board of one list row. Accept hands back what the operator set; the
// window sends it through the session.
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include "station/core/address_setting.h"
#include "station/core/datagram_listing.h"
#include "station/core/list_sort.h"

namespace station_ui {

class CDlgDevSet : public QDialog {
    Q_OBJECT
public:
    // Starts from the row's address, mask and gateway (an empty cell leaves its field empty)
    // and its MAC. `lang` words the refusal of an address that is not a dotted quad.
    CDlgDevSet(const station::ListRow& row, common::Lang lang, QWidget* parent = nullptr);

    station::AddressSetting setting() const;

    QLineEdit* ipField() const { return ip_; }
    QLineEdit* maskField() const { return mask_; }
    QLineEdit* gatewayField() const { return gateway_; }
    QLineEdit* dnsField() const { return dns_; }
    QLineEdit* macField() const { return mac_; }
    QRadioButton* staticButton() const { return static_; }
    QRadioButton* dhcpButton() const { return dhcp_; }

private:
    void FollowMode();

    QLineEdit* ip_;
    QLineEdit* mask_;
    QLineEdit* gateway_;
    QLineEdit* mac_;
    QLineEdit* dns_;
    QLineEdit* user_;
    QLineEdit* password_;
    QRadioButton* static_;
    QRadioButton* dhcp_;
    common::Lang lang_;
};

}  // namespace station_ui
